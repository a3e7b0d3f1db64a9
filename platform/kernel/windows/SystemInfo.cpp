/*
 * Passes version, processor and environment queries to the system and copies the answers into this
 * program's own records.
 */
#include "platform/kernel/SystemInfo.h"

#include "platform/system/LastError.h"
#include "platform/system/windows/Win32.h"

#include <cstring>

namespace platform {

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The answer is copied as raw bytes below, which needs records of equal size.
    static_assert(sizeof(OSVERSIONINFOW) == sizeof(win32::OSVERSIONINFOW), "the same record on both sides");
    win32::OSVERSIONINFOW system{};
    // The system refuses a record whose size field is not filled in. Using a local record leaves
    // the caller's untouched on failure.
    system.dwOSVersionInfoSize = sizeof system;
    if (!win32::GetVersionExW(&system))
        return FALSE;
    std::memcpy(info, &system, sizeof system);
    return TRUE;
}

void GetNativeSystemInfo(SYSTEM_INFO* info) {
    if (!info)
        return;
    win32::SYSTEM_INFO system{};
    win32::GetNativeSystemInfo(&system);
    info->wProcessorArchitecture = system.wProcessorArchitecture;
    info->dwPageSize = system.dwPageSize;
    info->dwNumberOfProcessors = system.dwNumberOfProcessors;
}

DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Without a destination the size is forced to 0, which makes this a measuring call whatever
    // size was passed. The result counts the terminator.
    return win32::ExpandEnvironmentStringsW(
        win32::Wide(source), destination ? win32::Wide(destination) : nullptr, destination ? size : 0);
}

} // namespace platform
