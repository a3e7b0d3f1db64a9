// Fast UTF-8 <-> UTF-16 conversions for the DOM's hot paths (element names, values, whole
// documents). They append to caller-owned buffers so that repeated calls reuse one allocation, and
// copy runs of ASCII eight bytes at a time.
#pragma once

#include <string>
#include <string_view>

namespace platform::xml {

// Lone surrogates become U+FFFD; the result tells whether the text came through unchanged.
bool AppendUtf16AsUtf8(std::u16string_view text, std::string& out);

// Invalid sequences become U+FFFD; the result tells whether the text was valid UTF-8.
bool AppendUtf8AsUtf16(std::string_view text, std::u16string& out);

// The number of UTF-16 units that the UTF-8 text converts to (invalid bytes count one unit each).
std::size_t Utf16LengthOfUtf8(std::string_view text);

// Writes the conversion of `text` to `out`, which must hold Utf16LengthOfUtf8(text) units.
void ConvertUtf8ToUtf16(std::string_view text, char16_t* out);

} // namespace platform::xml
