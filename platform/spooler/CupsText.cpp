#include "platform/spooler/CupsText.h"

#include "platform/text/Utf.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Length of the UTF-8 sequence that `lead` starts (0 for a byte that cannot start one).
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// libcups keeps at most this many bytes of a translation string.
constexpr std::size_t kCutLength = 80;

// Whether `text` is UTF-8; `validLength` receives how much of it is. A text of the length libcups
// cuts to may end in the start of a sequence that lost its end; that start is left out.
bool IsUtf8(std::string_view text, std::size_t& validLength) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = SequenceLength(lead);
        if (length == 0)
            return false;
        std::size_t k = 1;
        for (; k < length && i + k < text.size(); ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Overlong forms, surrogates and values above U+10FFFF.
            if (k == 1 && ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
                           (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F)))
                return false;
        }
        if (k < length) { // cut short at the end
            if (text.size() < kCutLength)
                return false;
            validLength = i;
            return true;
        }
        i += length;
    }
    validLength = text.size();
    return true;
}

std::u16string DecodeWithIconv(std::string_view bytes, const std::string& encoding) {
    iconv_t converter = iconv_open("UTF-16LE", encoding.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        converter = iconv_open("UTF-16LE", "WINDOWS-1252");
    std::u16string result;
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        for (char c : bytes)
            result.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : kReplacement);
        return result;
    }
    std::vector<char> in(bytes.begin(), bytes.end());
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    std::vector<char> out(in.size() * 4 + 16);
    while (inLeft > 0) {
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        const std::size_t done = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
        for (const char* p = out.data(); p + 1 < outPtr; p += 2)
            result.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                                   (static_cast<unsigned char>(p[1]) << 8)));
        if (done != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // A byte the encoding cannot read, or a sequence cut short: one replacement, one byte on.
        result.push_back(kReplacement);
        ++inPtr;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return result;
}

bool IsControl(char16_t unit) {
    return unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit <= 0x9F) || unit == 0xFFFE || unit == 0xFFFF;
}

} // namespace

std::string IconvNameOfPpdEncoding(std::string_view languageEncoding) {
    if (languageEncoding == "JIS83-RKSJ")
        return "CP932";
    if (languageEncoding == "ISOLatin2")
        return "ISO-8859-2";
    if (languageEncoding == "ISOLatin5")
        return "ISO-8859-9";
    if (languageEncoding == "MacStandard")
        return "MACINTOSH";
    if (languageEncoding == "UTF-8" || languageEncoding == "UTF8")
        return "UTF-8";
    return "WINDOWS-1252";
}

std::u16string PpdTextToUtf16(std::string_view bytes, std::string_view languageEncoding) {
    std::size_t validLength = 0;
    std::u16string text = IsUtf8(bytes, validLength)
                              ? Utf8ToUtf16(bytes.substr(0, validLength))
                              : DecodeWithIconv(bytes, IconvNameOfPpdEncoding(languageEncoding));
    for (char16_t& unit : text) {
        if (unit == u'\t' || unit == u'\r' || unit == u'\n')
            unit = u' ';
        else if (IsControl(unit))
            unit = kReplacement;
    }
    return text;
}

} // namespace platform
