#include "platform/spooler/cups/CupsText.h"

#include "platform/text/Utf.h"

#include <algorithm>

namespace platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Windows-1252 characters of the bytes 0x80 to 0x9F (U+FFFD where the code page has none).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// The text's characters as bytes when all of them are below U+0100 and some are above U+007F.
bool AsLatin1Bytes(std::u16string_view text, std::string& bytes) {
    bool high = false;
    for (char16_t unit : text) {
        if (unit > 0xFF)
            return false;
        high = high || unit > 0x7F;
        bytes.push_back(static_cast<char>(unit));
    }
    return high;
}

} // namespace

std::u16string PpdTextToUtf16(std::string_view libcupsText) {
    std::u16string text = Utf8ToUtf16(libcupsText); // invalid or cut-short sequences become U+FFFD
    std::string bytes;
    std::u16string again;
    if (AsLatin1Bytes(text, bytes) && Utf8ToUtf16Exact(bytes, again))
        text = std::move(again);
    for (char16_t& unit : text) {
        if (unit >= 0x80 && unit <= 0x9F)
            unit = kWindows1252High[unit - 0x80];
        else if (unit == u'\t' || unit == u'\r' || unit == u'\n')
            unit = u' ';
        else if (unit < 0x20 || unit == 0x7F || unit == 0xFFFE || unit == 0xFFFF)
            unit = kReplacement;
    }
    return text;
}

} // namespace platform
