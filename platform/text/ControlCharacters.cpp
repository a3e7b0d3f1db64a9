/*
 * Replaces control characters with visible \xHH text in one UTF-16 loop, which the UTF-8 overload
 * reaches by converting there and back, so that C1 characters are tested as whole units and not as
 * separate UTF-8 bytes.
 */
#include "platform/text/ControlCharacters.h"

#include "platform/text/Hex.h"
#include "platform/text/Utf.h"

#include <algorithm>

namespace platform {

bool IsControlCharacter(char16_t unit) {
    return (unit < 0x20 && unit != u'\t') || (unit >= 0x7F && unit <= 0x9F);
}

std::u16string EscapeControlCharacters(std::u16string_view text, bool keepFinalLineFeed) {
    // Only the very last line feed is spared: the first of two at the end still becomes \x0A.
    const bool finalLineFeed = keepFinalLineFeed && !text.empty() && text.back() == u'\n';
    std::u16string_view body = finalLineFeed ? text.substr(0, text.size() - 1) : text;
    if (std::none_of(body.begin(), body.end(), IsControlCharacter))
        return std::u16string(text);
    std::u16string escaped;
    escaped.reserve(text.size() + 8);
    for (const char16_t unit : body) {
        if (IsControlCharacter(unit)) {
            escaped += u"\\x";
            // Two digits are enough, because no control character lies above 0x9F.
            escaped.push_back(HexDigit<char16_t>(unit >> 4));
            escaped.push_back(HexDigit<char16_t>(unit));
        } else {
            escaped.push_back(unit);
        }
    }
    if (finalLineFeed)
        escaped.push_back(u'\n');
    return escaped;
}

std::string EscapeControlCharacters(std::string_view utf8, bool keepFinalLineFeed) {
    return Utf16ToUtf8(EscapeControlCharacters(Utf8ToUtf16(utf8), keepFinalLineFeed));
}

} // namespace platform
