// UTF-8 text as the system's wchar_t text and back (the units of platform/text's UTF-16).
#pragma once

#include "platform/text/Utf.h"

#include <string>

namespace testsupport {

inline std::wstring WideText(const std::string& utf8) {
    const std::u16string units = platform::Utf8ToUtf16(utf8);
    return std::wstring(units.begin(), units.end());
}

inline std::string Utf8Text(const wchar_t* wide) {
    std::u16string units;
    for (; wide && *wide; ++wide)
        units.push_back(static_cast<char16_t>(*wide));
    return platform::Utf16ToUtf8(units);
}

} // namespace testsupport
