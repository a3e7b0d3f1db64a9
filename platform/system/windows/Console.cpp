#include "platform/system/Console.h"

#include "platform/system/windows/Win32.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <cstdio>

// The C runtime's switch between text and binary mode of a descriptor (_fileno is <cstdio>'s).
extern "C" int _setmode(int descriptor, int mode);

namespace platform {

namespace {

constexpr int kRuntimeBinaryMode = 0x8000;

bool IsConsole(win32::HANDLE handle) {
    DWORD mode = 0;
    return handle && handle != win32::kInvalidHandle && win32::GetFileType(handle) == win32::kFileTypeChar &&
           win32::GetConsoleMode(handle, &mode);
}

} // namespace

// A console shows UTF-16 text as it is; anything else (a file, a pipe) gets the same UTF-8 bytes as
// on unix, so that redirected output reads the same on both systems.
void WriteConsoleText(std::u16string_view text) {
    win32::HANDLE out = win32::GetStdHandle(win32::kStdOutputHandle);
    if (IsConsole(out)) {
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

void WriteStandardOutput(std::string_view utf8) {
    if (IsConsole(win32::GetStdHandle(win32::kStdOutputHandle))) {
        WriteConsoleText(Utf8ToUtf16(utf8));
        return;
    }
    // Text mode would write each line feed as CR LF, and a CR LF as CR CR LF.
    std::fflush(stdout);
    const int previous = _setmode(_fileno(stdout), kRuntimeBinaryMode);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
    if (previous != -1)
        _setmode(_fileno(stdout), previous);
}

std::optional<int> ConsoleColumns() {
    win32::HANDLE out = win32::GetStdHandle(win32::kStdOutputHandle);
    win32::CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!IsConsole(out) || !win32::GetConsoleScreenBufferInfo(out, &info))
        return std::nullopt;
    const int columns = info.window.right - info.window.left + 1;
    return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

} // namespace platform
