/*
 * Creates, opens and releases mutexes through the system's own calls, with the system handle
 * carried inside a SystemHandle. New mutexes get the descriptor built by ObjectSecurity, which has
 * to live until the create call returns.
 */
#include "platform/kernel/Mutex.h"

#include "platform/kernel/windows/ObjectSecurity.h"
#include "platform/system/LastError.h"

namespace platform {
namespace {

// An empty name becomes null, so the mutex is unnamed.
const wchar_t* SystemName(const char16_t* name) {
    return name && *name ? win32::Wide(name) : nullptr;
}

} // namespace

HANDLE CreateMutexW(void* security, BOOL initialOwner, const char16_t* name) {
    if (security) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    kernel_windows::ObjectSecurity access(kernel_windows::ObjectKind::Mutex);
    win32::HANDLE mutex = win32::CreateMutexW(access.Attributes(), initialOwner, SystemName(name));
    if (!mutex)
        return nullptr;
    // Kept across the allocation so that the caller can still see ERROR_ALREADY_EXISTS, the sign
    // that an existing mutex was opened rather than a new one made.
    const DWORD code = GetLastError();
    HANDLE handle = new win32::SystemHandle(mutex);
    SetLastError(code);
    return handle;
}

HANDLE OpenMutexW(DWORD access, BOOL inheritHandle, const char16_t* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    win32::HANDLE mutex = win32::OpenMutexW(access, inheritHandle, win32::Wide(name));
    return mutex ? new win32::SystemHandle(mutex) : nullptr;
}

BOOL ReleaseMutex(HANDLE mutex) {
    win32::HANDLE system = win32::SystemHandleOf(mutex);
    return system ? win32::ReleaseMutex(system) : FALSE;
}

} // namespace platform
