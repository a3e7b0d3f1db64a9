/*
 * Converts the whole text first, then writes it by length, needing no terminating zero.
 */
#include "platform/system/Console.h"

#include "platform/text/Utf.h"

#include <cstdio>

namespace platform {

void WriteConsoleText(std::u16string_view text) {
    const std::string narrow = Utf16ToUtf8(text);
    std::fwrite(narrow.data(), 1, narrow.size(), stdout);
    std::fflush(stdout);
}

} // namespace platform
