/*
 * Converts between UTF-8 and UTF-16 and puts U+FFFD in place of input that does not decode, so a
 * conversion runs to the end of the text. The UTF-8 direction has one decoding loop that hands
 * each unit to a sink; counting, appending and filling a raw buffer differ in the sink alone. A
 * count and a later write of the same text therefore agree unit for unit, which lets callers size
 * a buffer exactly beforehand.
 */
#include "platform/xml/TextConvert.h"

#include "platform/text/Utf.h"

#include <cstdint>
#include <cstring>

namespace platform::xml {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The caller must have eight readable bytes at p; memcpy lets p have any alignment.
bool AllAscii8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ull) == 0;
}

// Decodes one multi-byte UTF-8 sequence at s[i] (s[i] >= 0x80); advances i. Invalid input gives
// kReplacement and consumes one byte.
char32_t DecodeSequence(std::string_view s, std::size_t& i, bool& ok) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(s, i);
    if (!sequence.valid) {
        ok = false;
        ++i;
        return kReplacement;
    }
    i += sequence.length;
    return sequence.codePoint;
}

template <typename Sink> bool DecodeUtf8(std::string_view text, Sink&& sink) {
    bool ok = true;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // The length test has to stand first, because AllAscii8 reads eight bytes whatever is
        // left.
        if (i + 8 <= n && AllAscii8(text.data() + i)) {
            for (int k = 0; k < 8; ++k)
                sink(static_cast<char16_t>(text[i + k]));
            i += 8;
            continue;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            sink(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        const char32_t cp = DecodeSequence(text, i, ok);
        if (cp < 0x10000) {
            sink(static_cast<char16_t>(cp));
        } else {
            // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits, 0x3D, give 0xD83D
            // and the lower ten, 0x200, give 0xDE00.
            sink(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            sink(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return ok;
}

} // namespace

bool AppendUtf16AsUtf8(std::u16string_view text, std::string& out) {
    bool ok = true;
    const std::size_t start = out.size();
    // Three bytes per unit is the worst case, so the loop writes through p without a capacity
    // test; the unused tail is cut off at the end.
    out.resize(start + text.size() * 3);
    char* p = out.data() + start;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = text[i];
        if (cp < 0x80) {
            *p++ = static_cast<char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
                ok = false;
            }
        }
        if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // A pair: two units in, four bytes out, within the three bytes per unit reserved.
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return ok;
}

bool AppendUtf8AsUtf16(std::string_view text, std::u16string& out) {
    const std::size_t start = out.size();
    // The sink below writes unchecked, so this size has to come from the same decoder.
    out.resize(start + Utf16LengthOfUtf8(text));
    char16_t* p = out.data() + start;
    bool ok = DecodeUtf8(text, [&p](char16_t unit) { *p++ = unit; });
    return ok;
}

std::size_t Utf16LengthOfUtf8(std::string_view text) {
    std::size_t count = 0;
    DecodeUtf8(text, [&count](char16_t) { ++count; });
    return count;
}

void ConvertUtf8ToUtf16(std::string_view text, char16_t* out) {
    DecodeUtf8(text, [&out](char16_t unit) { *out++ = unit; });
}

} // namespace platform::xml
