// Globally unique identifiers of classes and interfaces, and their registry string form.
#pragma once

#include "platform/Types.h"

#include <array>
#include <string>
#include <string_view>

namespace platform {

struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    std::array<BYTE, 8> Data4{};

    friend bool operator==(const GUID&, const GUID&) = default;
};

using CLSID = GUID;
using IID = GUID;

inline constexpr GUID IID_NULL{};

// "{2933BF90-7B36-11D2-B20E-00C04F983E60}": braces, upper-case hexadecimal groups (38 units).
std::u16string GuidToString(const GUID& guid);
std::string GuidToStringA(const GUID& guid);

// Reads the braced form written by GuidToString; hexadecimal digits of either case. False, with
// `guid` left unchanged, for anything else.
bool GuidFromString(std::u16string_view text, GUID& guid);

} // namespace platform
