/*
 * Creates, opens and signals events through the system's own calls, wrapping each system handle in
 * a heap-allocated SystemHandle. Setting and resetting unwrap it again and give FALSE when there
 * is no system handle behind the argument.
 */
#include "platform/kernel/Event.h"

#include "platform/kernel/windows/ObjectSecurity.h"
#include "platform/system/LastError.h"

namespace platform {

HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const char16_t* name) {
    if (security) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (manualReset) {
        SetLastError(ERROR_NOT_SUPPORTED); // the same contract on every system
        return nullptr;
    }
    kernel_windows::ObjectSecurity access(kernel_windows::ObjectKind::Event);
    // FALSE asks for an auto-reset event, the one kind let through above. An empty name counts as
    // no name.
    win32::HANDLE event = win32::CreateEventW(access.Attributes(), FALSE, initialState,
                                              name && *name ? win32::Wide(name) : nullptr);
    if (!event)
        return nullptr;
    // Creating a name that already exists succeeds and reports ERROR_ALREADY_EXISTS through the
    // last error. The code is put back after the allocation, which could change it.
    const DWORD code = GetLastError();
    HANDLE handle = new win32::SystemHandle(event);
    SetLastError(code);
    return handle;
}

HANDLE OpenEventW(DWORD access, BOOL inheritHandle, const char16_t* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    win32::HANDLE event = win32::OpenEventW(access, inheritHandle, win32::Wide(name));
    return event ? new win32::SystemHandle(event) : nullptr;
}

BOOL SetEvent(HANDLE event) {
    win32::HANDLE system = win32::SystemHandleOf(event);
    return system ? win32::SetEvent(system) : FALSE;
}

BOOL ResetEvent(HANDLE event) {
    win32::HANDLE system = win32::SystemHandleOf(event);
    return system ? win32::ResetEvent(system) : FALSE;
}

} // namespace platform
