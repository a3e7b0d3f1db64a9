/*
 * Identifies and ends the running process through the Windows API, and rebuilds main's arguments
 * as UTF-8 from the UTF-16 command line.
 */
#include "platform/system/Process.h"

#include "platform/system/windows/Win32.h"
#include "platform/text/Utf.h"

#include <cstdlib>
#include <malloc.h>

namespace platform {

DWORD GetCurrentProcessId() {
    return win32::GetCurrentProcessId();
}

std::u16string GetModuleFileNameText() {
    std::u16string path(260, u'\0');
    for (;;) {
        const DWORD length =
            win32::GetModuleFileNameW(nullptr, win32::Wide(path.data()), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer size means the path was cut off, so the buffer doubles from
        // 260 to 520 and so on until it fits.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void KillCurrentProcess() {
    // Ends the process without running destructors or flushing stdio buffers, as a kill from
    // outside would.
    win32::TerminateProcess(win32::GetCurrentProcess(), kKilledExitCode);
    std::abort(); // not reached: TerminateProcess of the process itself does not return
}

void ReleaseFreedMemory() {
    _heapmin();
}

} // namespace platform

namespace platform {
namespace win32 {
extern "C" {
wchar_t* GetCommandLineW();
wchar_t** CommandLineToArgvW(const wchar_t* commandLine, int* count);
}
} // namespace win32

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = win32::CommandLineToArgvW(win32::GetCommandLineW(), &count);
    if (wide && count == argc) {
        for (int i = 0; i < count; ++i)
            m_values.push_back(Utf16ToUtf8(win32::Units(wide[i])));
    } else {
        m_values.assign(argv, argv + argc); // not the program's own command line: keep what main got
    }
    // The pointers and their strings share one block, so a single call frees them, after the
    // conversion.
    if (wide)
        win32::LocalFree(wide);
    // Pointers are taken once m_values is complete, since a growing vector moves its strings.
    for (std::string& value : m_values)
        m_pointers.push_back(value.data());
    m_pointers.push_back(nullptr);
}

} // namespace platform
