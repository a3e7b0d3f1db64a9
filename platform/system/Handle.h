// Handles to system objects: files, named kernel objects (mutexes, events, sections), registry
// transactions, printers and event sources. A handle is owned by whoever opened it and is released
// with CloseHandle.
#pragma once

#include "platform/Types.h"
#include "platform/system/Scoped.h"

#include <cstdint>

namespace platform {

class HandleObject {
public:
    virtual ~HandleObject() = default;
};

using HANDLE = HandleObject*;

inline HANDLE InvalidHandleValue() {
    return reinterpret_cast<HANDLE>(~std::uintptr_t{0});
}
#define INVALID_HANDLE_VALUE (::platform::InvalidHandleValue())

// Releases the handle. False, with ERROR_INVALID_HANDLE, for null or INVALID_HANDLE_VALUE.
BOOL CloseHandle(HANDLE handle);

// A handle released with CloseHandle; null and INVALID_HANDLE_VALUE hold nothing.
struct CloseHandleTraits {
    using Handle = HANDLE;
    static HANDLE Empty() { return nullptr; }
    static bool Holds(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { CloseHandle(handle); }
};
using ScopedHandle = Scoped<CloseHandleTraits>;

} // namespace platform
