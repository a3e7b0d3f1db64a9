/*
 * Converts text between UTF-8, UTF-16 and Latin-1 in single passes that build a new string. The
 * *Exact functions do the work, putting U+FFFD in place of each fault and reporting it in their
 * result; the plain forms call them and drop that result.
 */
#include "platform/text/Utf.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // The 20 bits left after the subtraction are split in two tens: U+1F600 leaves 0xF600,
        // which gives 0xD83D and 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

bool Utf8ToUtf16Exact(std::string_view text, std::u16string& out) {
    out.clear();
    // Enough for any input: a sequence of one to three bytes gives one unit, and one of four gives
    // at most two.
    out.reserve(text.size());
    bool ok = true;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = DecodeUtf8Sequence(text, i);
        AppendUtf16(out, sequence.codePoint);
        // A fault does not end the loop, so `out` still receives the whole text.
        ok = ok && sequence.valid;
        i += sequence.length;
    }
    return ok;
}

bool Utf16ToUtf8Exact(std::u16string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    bool ok = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Undoes the split of AppendUtf16; the extra increment below skips the low surrogate
            // just used.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
            ok = false;
        }
        AppendUtf8(out, cp);
    }
    return ok;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    Utf8ToUtf16Exact(text, out);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    Utf16ToUtf8Exact(text, out);
    return out;
}

std::string Utf16ToLatin1(std::u16string_view text, char fallback) {
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text)
        out.push_back(unit <= 0xFF ? static_cast<char>(unit) : fallback);
    return out;
}

std::size_t WideLength(const char16_t* text) {
    return text ? std::char_traits<char16_t>::length(text) : 0;
}

std::u16string AsciiToWide(std::string_view ascii) {
    // The input must be below 0x80: each char is widened by itself, so a negative one would become
    // 0xFFxx.
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace platform
