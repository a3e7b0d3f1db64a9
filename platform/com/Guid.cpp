/*
 * Converts GUIDs to and from their braced text. Writing formats narrow text first and widens it;
 * reading checks the fixed punctuation, then decodes each group at its known position into a local
 * value that reaches the caller only when every digit was valid.
 */
#include "platform/com/Guid.h"

#include <cstdio>

namespace platform {
namespace {

int HexValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    // No digit has a negative value, so ReadHex can use the sign as its test.
    return -1;
}

// Reads `digits` hexadecimal digits at text[pos]; false when one is not a digit.
bool ReadHex(std::u16string_view text, std::size_t pos, int digits, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text[pos + i]);
        if (digit < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 0x10 | 15 = 0x1F.
        // Eight digits fill the 32-bit value exactly.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

} // namespace

std::string GuidToStringA(const GUID& guid) {
    // The text takes 38 characters and a terminator, 39 bytes in all.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return buffer;
}

std::u16string GuidToString(const GUID& guid) {
    const std::string narrow = GuidToStringA(guid);
    return std::u16string(narrow.begin(), narrow.end());
}

bool GuidFromString(std::u16string_view text, GUID& guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
        text[19] != u'-' || text[24] != u'-')
        return false;
    GUID result;
    std::uint32_t value = 0;
    if (!ReadHex(text, 1, 8, value))
        return false;
    result.Data1 = value;
    if (!ReadHex(text, 10, 4, value))
        return false;
    // Four hexadecimal digits give at most 0xFFFF, so the cast loses nothing.
    result.Data2 = static_cast<WORD>(value);
    if (!ReadHex(text, 15, 4, value))
        return false;
    result.Data3 = static_cast<WORD>(value);
    // The step from 22 to 25 skips the hyphen at 24; the last pair occupies 35 and 36, just before
    // the closing brace.
    static constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePositions[i], 2, value))
            return false;
        result.Data4[i] = static_cast<BYTE>(value);
    }
    guid = result;
    return true;
}

} // namespace platform
