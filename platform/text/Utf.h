// Conversions between UTF-16 (char16_t) and 8-bit text.
//
// The "ANSI code page" is UTF-8 on unix: every narrow text that a Windows program would hold in the
// thread's code page is UTF-8 there (on Windows it is the system's code page, see WideToAnsi).
// Conversions never fail: an invalid UTF-8 sequence or a lone surrogate becomes U+FFFD, so that text
// always reaches the other side visibly. Callers that must know whether a text survives the trip use
// the *Exact forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// One UTF-8 sequence as DecodeUtf8Sequence reads it.
struct Utf8Sequence {
    char32_t codePoint; // U+FFFD when the sequence is not valid
    std::size_t length; // bytes it takes (see DecodeUtf8Sequence)
    bool valid;
};

// Decodes the sequence that starts at text[at] (at < text.size()). Valid is the shortest form of a
// code point up to U+10FFFF that is no surrogate. An invalid one takes its first byte and the
// continuation bytes that were read before the fault showed: a byte that cannot start a sequence
// takes itself, a sequence cut short by a byte that does not continue it (or by the end) ends before
// that byte, and a complete sequence of a wrong value (overlong, a surrogate, above U+10FFFF) takes
// all its bytes. Converters that replace every byte of a fault on its own advance by one instead.
// The one UTF-8 decoder of the program: every conversion and check of UTF-8 goes through it.
inline Utf8Sequence DecodeUtf8Sequence(std::string_view text, std::size_t at) {
    constexpr Utf8Sequence kLoneByte{0xFFFD, 1, false};
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t extra;
    char32_t cp;
    char32_t lowest;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, lowest = 0x10000;
    } else {
        return kLoneByte;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        if (at + k >= text.size() || (static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
            return {0xFFFD, k, false};
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0xFFFD, extra + 1, false};
    return {cp, extra + 1, true};
}

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// False when the input holds an invalid sequence (then `out` holds the replaced form).
bool Utf8ToUtf16Exact(std::string_view text, std::u16string& out);
bool Utf16ToUtf8Exact(std::u16string_view text, std::string& out);

// The thread's ANSI code page: UTF-8 on unix, the system's code page (CP_ACP) on Windows, where a
// character the code page lacks becomes the code page's replacement ('?' or a close match).
std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);

// Latin-1 (one byte per unit, U+0000 to U+00FF) for 8-bit files whose format is byte-per-character.
// A unit above U+00FF becomes `fallback`.
std::string Utf16ToLatin1(std::u16string_view text, char fallback = '?');

// Length of a zero-terminated UTF-16 text (0 for null).
std::size_t WideLength(const char16_t* text);

// UTF-16 literal helpers for code that builds text from ASCII at run time.
std::u16string AsciiToWide(std::string_view ascii);

} // namespace platform
