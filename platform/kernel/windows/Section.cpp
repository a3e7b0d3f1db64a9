/*
 * Creates named or unnamed memory blocks, maps them and unmaps them through the system's calls. A
 * block is made or opened as a section handle, and MapViewOfFile turns that handle into an
 * address.
 */
#include "platform/kernel/Section.h"

#include "platform/kernel/windows/ObjectSecurity.h"
#include "platform/system/LastError.h"

namespace platform {

HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD maxSizeHigh, DWORD maxSizeLow,
                          const char16_t* name) {
    // Sections backed by memory only, on every system.
    if (file != INVALID_HANDLE_VALUE || security || (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    kernel_windows::ObjectSecurity access(kernel_windows::ObjectKind::Section);
    // The invalid file handle asks for memory backed by the paging file. The size is split over
    // two halves: high 0 and low 65536 make a block of 64 KiB.
    win32::HANDLE section =
        win32::CreateFileMappingW(win32::kInvalidHandle, access.Attributes(), protect, maxSizeHigh,
                                  maxSizeLow, name && *name ? win32::Wide(name) : nullptr);
    if (!section)
        return nullptr;
    // Restored after the allocation, since ERROR_ALREADY_EXISTS tells the caller that the block
    // was there before and may already hold data.
    const DWORD code = GetLastError();
    HANDLE handle = new win32::SystemHandle(section);
    SetLastError(code);
    return handle;
}

HANDLE OpenFileMappingW(DWORD access, BOOL inheritHandle, const char16_t* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    win32::HANDLE section = win32::OpenFileMappingW(access, inheritHandle, win32::Wide(name));
    return section ? new win32::SystemHandle(section) : nullptr;
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, std::size_t bytes) {
    win32::HANDLE system = win32::SystemHandleOf(mapping);
    return system ? win32::MapViewOfFile(system, access, offsetHigh, offsetLow, bytes) : nullptr;
}

// Takes the address alone: a view stays valid after its section handle is closed.
BOOL UnmapViewOfFile(const void* view) {
    return win32::UnmapViewOfFile(view);
}

} // namespace platform
