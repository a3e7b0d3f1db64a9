// Base64 with the standard alphabet and "=" padding, on one line: the form of bin.base64 values in
// XML and of binary entries in propset's JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The characters the base64 form of `bytes` bytes takes.
constexpr std::size_t Base64Length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

// Writes the base64 form of `bytes` at `out`, which must hold Base64Length(bytes.size())
// characters (char or char16_t); returns the end of what it wrote.
template <class Char> Char* WriteBase64(std::span<const std::uint8_t> bytes, Char* out) {
    const auto digit = [](std::uint32_t value) { return static_cast<Char>(kBase64Alphabet[value & 63]); };
    std::size_t i = 0;
    for (; bytes.size() - i >= 3; i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out[0] = digit(v >> 18);
        out[1] = digit(v >> 12);
        out[2] = digit(v >> 6);
        out[3] = digit(v);
        out += 4;
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2)
            v |= std::uint32_t{bytes[i + 1]} << 8;
        out[0] = digit(v >> 18);
        out[1] = digit(v >> 12);
        out[2] = rest == 2 ? digit(v >> 6) : static_cast<Char>('=');
        out[3] = static_cast<Char>('=');
        out += 4;
    }
    return out;
}

// Appends the base64 form of `bytes` to `out`; EncodeBase64 gives it on its own.
void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out);
std::string EncodeBase64(std::span<const std::uint8_t> bytes);

// Decodes padded base64; white space (space, tab, CR, LF) is ignored anywhere. False for any other
// character, a "=" anywhere but in the third or fourth place of the last group, or a text that is
// not whole groups of four; `bytes` is then unspecified.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes);

} // namespace platform
