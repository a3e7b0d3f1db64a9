#include "platform/system/Process.h"

#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <climits>
#include <csignal>
#include <malloc.h>
#include <unistd.h>

namespace platform {

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

std::u16string GetModuleFileNameText() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length < 0) {
        SetLastErrorFromErrno();
        return {};
    }
    return Utf8ToUtf16(std::string_view(path, static_cast<std::size_t>(length)));
}

void KillCurrentProcess() {
    ::raise(SIGKILL);
    ::_exit(128 + SIGKILL); // not reached: SIGKILL cannot be caught or blocked
}

void ReleaseFreedMemory() {
    ::malloc_trim(0);
}

} // namespace platform

namespace platform {

// unix hands main the bytes of each argument, which are UTF-8 text by convention.
Utf8Arguments::Utf8Arguments(int argc, char** argv) : m_values(argv, argv + argc) {
    for (std::string& value : m_values)
        m_pointers.push_back(value.data());
    m_pointers.push_back(nullptr);
}

} // namespace platform
