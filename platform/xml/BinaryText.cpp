/*
 * Encodes bytes as base64 or hexadecimal text and decodes them again. The encoders grow the output
 * string once and write through a pointer, keeping what the string already held. The decoders
 * clear their output, then collect characters into a group of four or a pair of digits and emit
 * bytes whenever one is complete. A group or pair left open at the end makes them fail.
 */
#include "platform/xml/BinaryText.h"

#include <array>

namespace platform::xml {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// 0-63 for alphabet characters, 64 for '=', 255 for anything else.
constexpr std::array<BYTE, 256> MakeBase64Values() {
    std::array<BYTE, 256> values{};
    values.fill(255);
    // Stops at 64 so that the terminating zero of the alphabet string gets no value.
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<BYTE>(i);
    values[static_cast<unsigned char>('=')] = 64;
    return values;
}

constexpr std::array<BYTE, 256> kBase64Values = MakeBase64Values();

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void AppendBase64(std::span<const BYTE> bytes, std::string& out) {
    const std::size_t start = out.size();
    // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* p = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *p++ = kBase64Alphabet[(v >> 18) & 63];
        *p++ = kBase64Alphabet[(v >> 12) & 63];
        *p++ = kBase64Alphabet[(v >> 6) & 63];
        *p++ = kBase64Alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bytes count as zero. A single byte 4D gives the indexes 19 and 16, hence
        // "TQ==".
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2)
            v |= std::uint32_t{bytes[i + 1]} << 8;
        *p++ = kBase64Alphabet[(v >> 18) & 63];
        *p++ = kBase64Alphabet[(v >> 12) & 63];
        *p++ = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
}

bool DecodeBase64(std::string_view text, std::vector<BYTE>& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int count = 0;   // characters in the current group
    int padding = 0; // '=' seen; only more '=' (and white space) may follow
    for (char c : text) {
        if (IsXmlSpace(c))
            continue;
        // The cast keeps characters above 127 from becoming negative indexes where char is signed.
        const BYTE value = kBase64Values[static_cast<unsigned char>(c)];
        if (value == 255)
            return false;
        if (value == 64) {
            // Padding may fill only the third and fourth place of the last group.
            if (count < 2)
                return false;
            ++padding;
            ++count;
        } else {
            if (padding > 0)
                return false;
            group = (group << 6) | value;
            ++count;
        }
        if (count == 4) {
            // Moves the data to the top of the 24 bits, as if the padding were zeros: "TQ==" holds
            // 1232, and shifted by 12 that is 4D0000, so the first byte is 4D.
            group <<= 6 * padding;
            bytes.push_back(static_cast<BYTE>(group >> 16));
            if (padding < 2)
                bytes.push_back(static_cast<BYTE>(group >> 8));
            if (padding < 1)
                bytes.push_back(static_cast<BYTE>(group));
            group = 0;
            count = 0;
            if (padding > 0)
                padding = 3; // the group with padding must be the last one
        }
    }
    // Empty or all-space text succeeds with no bytes.
    return count == 0;
}

void AppendHex(std::span<const BYTE> bytes, std::string& out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * 2);
    char* p = out.data() + start;
    for (BYTE b : bytes) {
        *p++ = kDigits[b >> 4];
        *p++ = kDigits[b & 15];
    }
}

bool DecodeHex(std::string_view text, std::vector<BYTE>& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 2);
    // The first digit of an open pair, or -1 between pairs. It survives white space, so "4 d"
    // still gives 4D.
    int high = -1;
    for (char c : text) {
        if (IsXmlSpace(c))
            continue;
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<BYTE>((high << 4) | digit));
            high = -1;
        }
    }
    return high < 0;
}

} // namespace platform::xml
