// Text conversions at the DOM boundary of the XML form. Entry names and most texts are ASCII, which
// converts unit for unit without decoding; anything else goes through the platform's conversions.
#pragma once

#include "platform/text/Utf.h"

#include <string>
#include <string_view>

// `out` = the 8-bit (ANSI code page) text as UTF-16.
inline void AnsiToWideInto(std::string_view text, std::u16string& out) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<unsigned char>(text[i]);
        if (unit >= 0x80) {
            out = platform::AnsiToWide(text);
            return;
        }
        out[i] = unit;
    }
}

// `out` = the UTF-16 text as UTF-8.
inline void WideToUtf8Into(std::u16string_view text, std::string& out) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0x80) {
            out = platform::Utf16ToUtf8(text);
            return;
        }
        out[i] = static_cast<char>(text[i]);
    }
}
