#include "platform/text/Base64.h"

#include <array>

namespace platform {
namespace {

constexpr std::uint8_t kInvalid = 255;
constexpr std::uint8_t kPadding = 64;
constexpr std::uint8_t kSpace = 65;

// 0-63 for the alphabet, kPadding for '=', kSpace for white space, kInvalid for anything else.
constexpr std::array<std::uint8_t, 256> MakeValues() {
    std::array<std::uint8_t, 256> values{};
    values.fill(kInvalid);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
    values[static_cast<unsigned char>('=')] = kPadding;
    for (unsigned char blank : {' ', '\t', '\r', '\n'})
        values[blank] = kSpace;
    return values;
}

constexpr std::array<std::uint8_t, 256> kValues = MakeValues();

} // namespace

void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + Base64Length(bytes.size()));
    WriteBase64(bytes, out.data() + start);
}

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    std::string text;
    AppendBase64(bytes, text);
    return text;
}

bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int filled = 0;  // characters of the current group
    int padding = 0; // "=" seen; only more "=" and white space may follow
    for (const char c : text) {
        const std::uint8_t value = kValues[static_cast<unsigned char>(c)];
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
            group = (group << 6) | value;
            ++filled;
        }
        if (filled == 4) {
            group <<= 6 * padding;
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            if (padding < 2)
                bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            if (padding < 1)
                bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            filled = 0;
            if (padding > 0)
                padding = 3; // the group that holds padding is the last one
        }
    }
    return filled == 0;
}

} // namespace platform
