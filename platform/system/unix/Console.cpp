/*
 * Sends text to stdout as UTF-8, flushed after each write, whether or not stdout is a terminal,
 * and asks the terminal for its width.
 */
#include "platform/system/Console.h"

#include "platform/text/Utf.h"

#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

void WriteConsoleText(std::u16string_view text) {
    const std::string narrow = Utf16ToUtf8(text);
    std::fwrite(narrow.data(), 1, narrow.size(), stdout);
    std::fflush(stdout);
}

void WriteStandardOutput(std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

std::optional<int> ConsoleColumns() {
    winsize size{};
    // A terminal that does not know its size reports 0 columns, which counts as no width.
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return std::nullopt;
    return size.ws_col;
}

} // namespace platform
