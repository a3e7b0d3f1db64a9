#include "platform/system/Console.h"

#include "platform/system/windows/Win32.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <cstdio>

namespace platform {

// A console shows UTF-16 text as it is; anything else (a file, a pipe) gets the same UTF-8 bytes as
// on unix, so that redirected output reads the same on both systems.
void WriteConsoleText(std::u16string_view text) {
    win32::HANDLE out = win32::GetStdHandle(win32::kStdOutputHandle);
    DWORD mode = 0;
    if (out && out != win32::kInvalidHandle && win32::GetFileType(out) == win32::kFileTypeChar &&
        win32::GetConsoleMode(out, &mode)) {
        std::fflush(stdout);
        std::size_t done = 0;
        while (done < text.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 16384));
            DWORD written = 0;
            if (!win32::WriteConsoleW(out, text.data() + done, chunk, &written, nullptr) || written == 0)
                break;
            done += written;
        }
        return;
    }
    const std::string narrow = Utf16ToUtf8(text);
    std::fwrite(narrow.data(), 1, narrow.size(), stdout);
    std::fflush(stdout);
}

std::optional<int> ConsoleColumns() {
    win32::HANDLE out = win32::GetStdHandle(win32::kStdOutputHandle);
    win32::CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!out || out == win32::kInvalidHandle || win32::GetFileType(out) != win32::kFileTypeChar ||
        !win32::GetConsoleScreenBufferInfo(out, &info))
        return std::nullopt;
    const int columns = info.window.right - info.window.left + 1;
    return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

} // namespace platform
