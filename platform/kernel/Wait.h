// Waiting for mutexes and events.
#pragma once

#include "platform/Types.h"
#include "platform/system/Handle.h"
#include "platform/system/LastError.h" // WAIT_TIMEOUT

namespace platform {

constexpr DWORD INFINITE = 0xFFFFFFFF;

enum : DWORD {
    WAIT_OBJECT_0 = 0x00000000,
    WAIT_ABANDONED = 0x00000080, // a mutex whose holder ended without releasing it: now the caller's
    WAIT_FAILED = 0xFFFFFFFF,
};

// Waits until the object is signaled (a mutex free or already the caller's, an event set) or the
// time runs out (WAIT_TIMEOUT; 0 tests without waiting, INFINITE never runs out). WAIT_FAILED with
// ERROR_INVALID_HANDLE for a handle that cannot be waited for.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// The same. This platform queues no asynchronous procedure calls, so an alertable wait behaves
// exactly like another one.
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);

} // namespace platform
