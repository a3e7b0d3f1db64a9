#include "platform/system/LastError.h"

#include <cerrno>

#include "platform/system/SystemErrno.h"
#include "platform/system/windows/Win32.h"

namespace platform {

// The thread's last error is the system's own, so that codes set by real calls reach our callers.
DWORD GetLastError() {
    return win32::GetLastError();
}

void SetLastError(DWORD code) {
    win32::SetLastError(code);
}

bool FormatSystemMessage(DWORD code, std::u16string& text) {
    return win32::SystemMessageText(code, text);
}

} // namespace platform

namespace platform {

DWORD ErrorFromSystemErrno(int /*errnoValue*/) {
    return ERROR_GEN_FAILURE;
}

int FolderErrno() {
    return EACCES;
}

} // namespace platform
