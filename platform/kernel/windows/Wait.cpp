/*
 * Waits on the system handle behind a wrapped handle; the plain wait is the extended one with
 * alerts off.
 */
#include "platform/kernel/Wait.h"

#include "platform/system/windows/Win32.h"

namespace platform {

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForSingleObjectEx(handle, milliseconds, FALSE);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
    win32::HANDLE system = win32::SystemHandleOf(handle);
    // Without a system handle no wait takes place.
    return system ? win32::WaitForSingleObjectEx(system, milliseconds, alertable) : WAIT_FAILED;
}

} // namespace platform
