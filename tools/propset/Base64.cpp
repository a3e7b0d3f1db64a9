/*
 * Converts bytes to padded base64 and back, three bytes to four characters at a time. Both
 * directions rest on kAlphabet: the encoder indexes it, and the decoder uses a table built from it
 * at compile time, so the two cannot drift apart.
 */
#include "tools/propset/Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Negative, so that these marks cannot collide with the values 0 to 63.
constexpr int kInvalid = -1;
constexpr int kPadding = -2;
constexpr int kSpace = -3;

constexpr std::array<int, 256> MakeDecodeTable() {
    std::array<int, 256> table{};
    for (int& entry : table)
        entry = kInvalid;
    // Stops at 64 to leave out the string's terminator; a NUL in the input stays invalid.
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    table['='] = kPadding;
    for (unsigned char blank : {' ', '\t', '\r', '\n'})
        table[blank] = kSpace;
    return table;
}

constexpr std::array<int, 256> kDecode = MakeDecodeTable();

} // namespace

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Exact size, with the last group rounded up: 4 bytes give 6 / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits. The single byte 0x4D gives 0x4D0000, whose top two
        // sixes are 19 and 16: "TQ==".
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int filled = 0;  // characters of the current group
    int padding = 0; // "=" seen; only more "=" and white space may follow
    for (const char c : text) {
        const int value = kDecode[static_cast<unsigned char>(c)];
        if (value == kSpace)
            continue;
        if (value == kInvalid)
            return false;
        if (value == kPadding) {
            // Padding fills the third or fourth place of the last group.
            if (filled < 2)
                return false;
            ++padding;
            ++filled;
        } else {
            if (padding > 0)
                return false;
            group = (group << 6) | static_cast<std::uint32_t>(value);
            ++filled;
        }
        if (filled == 4) {
            // Moves a short group up to full 24 bits. "TQ==" holds 19 * 64 + 16 = 0x4D0; shifted
            // by 12 it is 0x4D0000, and only the byte 0x4D is stored.
            group <<= 6 * padding;
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            if (padding < 2)
                bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            if (padding < 1)
                bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            filled = 0;
            // Stays above 0, so a later character is refused; a later "=" already fails because
            // `filled` is 0 again.
            if (padding > 0)
                padding = 3; // the group that holds padding is the last one
        }
    }
    // A group left open, as in "TWF", makes the whole text invalid.
    return filled == 0;
}
