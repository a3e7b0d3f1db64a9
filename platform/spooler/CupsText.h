// Texts from PPD files on their way to UTF-16.
//
// PPD texts (translation strings of options and choices, model names) are bytes in the file's
// *LanguageEncoding, which is often wrong: many files labelled ISOLatin1 hold UTF-8. libcups also
// cuts translation strings to 80 bytes, sometimes inside a UTF-8 sequence. The rules here:
//   1. Bytes that are valid UTF-8 are UTF-8; in a text of 80 bytes or more, a sequence cut short at
//      the very end is dropped first.
//   2. Otherwise they are read in the declared encoding: ISOLatin1, WindowsANSI, None or anything
//      unknown as Windows-1252; JIS83-RKSJ as Shift-JIS (code page 932); ISOLatin2 and ISOLatin5 as
//      ISO 8859-2 and -9; MacStandard as Mac Roman.
//   3. A byte that the encoding cannot read becomes U+FFFD, and so does every control character
//      (tab, carriage return and line feed become spaces), so no text can break an XML document.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string PpdTextToUtf16(std::string_view bytes, std::string_view languageEncoding);

// The iconv name of a PPD *LanguageEncoding value (never empty).
std::string IconvNameOfPpdEncoding(std::string_view languageEncoding);

} // namespace platform
