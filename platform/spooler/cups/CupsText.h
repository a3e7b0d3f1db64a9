// Texts from PPD files (and the free texts of CUPS queues) on their way to UTF-16.
//
// libcups hands PPD texts (translation strings of options and choices, model names) over as UTF-8,
// converted from the file's *LanguageEncoding, which is often wrong. What is done with them here:
//   1. A text that is UTF-8 read as ISO 8859-1 (a UTF-8 file labelled ISOLatin1: every character is
//      below U+0100 and their bytes form UTF-8 with at least one multi-byte sequence) is read again
//      as the UTF-8 it is.
//   2. C1 control characters (U+0080 to U+009F) come from Windows-1252 text labelled ISOLatin1 and
//      become the Windows-1252 characters of those bytes.
//   3. Whatever is still not text becomes U+FFFD: bytes that are not UTF-8, a sequence cut short by
//      libcups' 80-byte limit, control characters (tab, carriage return and line feed become
//      spaces), so no text can break an XML document.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string PpdTextToUtf16(std::string_view libcupsText);

} // namespace platform
