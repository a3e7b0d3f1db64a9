// Conversions between UTF-16 (char16_t) and 8-bit text.
//
// The "ANSI code page" is UTF-8 on unix: every narrow text that a Windows program would hold in the
// thread's code page is UTF-8 there (on Windows it is the system's code page, see WideToAnsi).
// Conversions never fail: an invalid UTF-8 sequence or a lone surrogate becomes U+FFFD, so that text
// always reaches the other side visibly. Callers that must know whether a text survives the trip use
// the *Exact forms.
#pragma once

#include <string>
#include <string_view>

namespace platform {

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
