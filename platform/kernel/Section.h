// Named shared-memory sections and views of them.
//
// A section is a block of memory, zero-filled when made, that every process opening the same name
// shares. Names, lifetime and access follow Mutex.h (`security` must be null); a
// mapped view keeps its section alive after its handle is closed, as on the original platform.
#pragma once

#include "platform/Types.h"
#include "platform/system/Handle.h"

#include <cstddef>

namespace platform {

enum : DWORD {
    PAGE_READONLY = 0x02,
    PAGE_READWRITE = 0x04,
};

enum : DWORD {
    FILE_MAP_WRITE = 0x0002,
    FILE_MAP_READ = 0x0004,
    FILE_MAP_ALL_ACCESS = 0x000F001F,
};

// Creates a section of maxSizeHigh:maxSizeLow bytes, or opens the existing one of that name (then
// the last error is ERROR_ALREADY_EXISTS and its size stays what it was). Only sections backed by
// memory are provided: `file` must be INVALID_HANDLE_VALUE. `protect` is PAGE_READWRITE or
// PAGE_READONLY (a handle that maps for reading only). Null with a last error on failure.
HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD maxSizeHigh, DWORD maxSizeLow,
                          const char16_t* name);

// Opens an existing section: ERROR_FILE_NOT_FOUND when there is none. With FILE_MAP_WRITE (or
// FILE_MAP_ALL_ACCESS) its views may be written, with FILE_MAP_READ only read.
HANDLE OpenFileMappingW(DWORD access, BOOL inheritHandle, const char16_t* name);

// Maps `bytes` of the section from the offset (a multiple of the page size; 0 bytes: to the end).
// FILE_MAP_WRITE on a handle that may only read, or a range beyond the section, fails with
// ERROR_ACCESS_DENIED; a misaligned offset with ERROR_INVALID_PARAMETER.
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, std::size_t bytes);

// Unmaps a view that MapViewOfFile returned (ERROR_INVALID_ADDRESS for any other address).
BOOL UnmapViewOfFile(const void* view);

// A view released with UnmapViewOfFile; null holds nothing.
struct UnmapViewTraits {
    using Handle = void*;
    static void* Empty() { return nullptr; }
    static bool Holds(void* view) { return view != nullptr; }
    static void Close(void* view) { UnmapViewOfFile(view); }
};
using ScopedView = Scoped<UnmapViewTraits>;

} // namespace platform
