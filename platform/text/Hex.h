// Hexadecimal digits: the program's one way to print bytes and numbers in hex and to read them back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class HexCase { Lower, Upper };

// The digit of the low four bits of `value`.
template <class Char = char> constexpr Char HexDigit(unsigned value, HexCase letters = HexCase::Upper) {
    constexpr char kUpper[] = "0123456789ABCDEF";
    constexpr char kLower[] = "0123456789abcdef";
    return static_cast<Char>((letters == HexCase::Upper ? kUpper : kLower)[value & 15]);
}

// The value of a hex digit of either case; -1 for anything else.
constexpr int HexDigitValue(char32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Appends two digits per byte (bin.hex values are lower-case).
void AppendHex(std::span<const std::uint8_t> bytes, std::string& out, HexCase letters = HexCase::Lower);

// Reads digits of either case, two per byte; white space (space, tab, CR, LF) is ignored anywhere.
// False for any other character or an odd number of digits (`bytes` is then unspecified).
bool DecodeHex(std::string_view text, std::vector<std::uint8_t>& bytes);

} // namespace platform
