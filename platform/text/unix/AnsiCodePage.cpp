/*
 * Both conversions use UTF-8 as the narrow encoding on this platform.
 */
#include "platform/text/Utf.h"

namespace platform {

std::string WideToAnsi(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

std::u16string AnsiToWide(std::string_view text) {
    return Utf8ToUtf16(text);
}

} // namespace platform
