/*
 * Writes bytes as hex digits and reads them back, one pass over the input each way, with the digit
 * tables left to HexDigit and HexDigitValue.
 */
#include "platform/text/Hex.h"

namespace platform {

void AppendHex(std::span<const std::uint8_t> bytes, std::string& out, HexCase letters) {
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * 2);
    char* p = out.data() + start;
    for (const std::uint8_t b : bytes) {
        *p++ = HexDigit(b >> 4, letters);
        *p++ = HexDigit(b, letters);
    }
}

bool DecodeHex(std::string_view text, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 2);
    // Holds the first digit of a pair until its partner arrives, -1 when none waits: "4 a" gives
    // 4, then the byte 0x4A.
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const int digit = HexDigitValue(static_cast<unsigned char>(c));
        if (digit < 0)
            return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>((high << 4) | digit));
            high = -1;
        }
    }
    return high < 0;
}

} // namespace platform
