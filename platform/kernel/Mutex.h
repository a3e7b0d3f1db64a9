// Named mutexes: one lock shared by every process that opens the same name.
//
// A mutex is owned by one thread at a time and is recursive for it: every successful wait must be
// matched by one ReleaseMutex. When the owner ends (its thread or its whole process) without
// releasing it, the next wait gets it with WAIT_ABANDONED instead of waiting for ever.
//
// Names (the same for events and sections): "Local\NAME", or NAME alone, is a name of the calling
// user's own namespace; "Global\NAME" one of the machine's (the prefixes compare without regard to
// case). A null or empty name makes an object of this process's own. Opening or creating an object
// never waits, whatever another process has put at its name; anything there that is not an object
// of the namespace is refused with ERROR_ACCESS_DENIED, and a name that the system cannot hold is
// refused with ERROR_INVALID_NAME or ERROR_FILENAME_EXCED_RANGE.
//
// Access: no other account can make, take or open a name of the user's namespace. The machine's
// namespace may refuse to make names for accounts without administrative rights, and may let other
// accounts open its objects for reading only (ERROR_ACCESS_DENIED otherwise). `security` must be
// null (ERROR_INVALID_PARAMETER otherwise): there is no other access list.
#pragma once

#include "platform/Types.h"
#include "platform/system/Handle.h"

namespace platform {

enum : DWORD {
    SYNCHRONIZE = 0x00100000,
    MUTEX_MODIFY_STATE = 0x0001,
    MUTEX_ALL_ACCESS = 0x001F0001,
};

// Creates the mutex or opens the existing one of that name (then the last error is
// ERROR_ALREADY_EXISTS, otherwise ERROR_SUCCESS). `initialOwner` takes it at once, only when it is
// new. Null with a last error on failure. Close with CloseHandle.
HANDLE CreateMutexW(void* security, BOOL initialOwner, const char16_t* name);

// Opens an existing mutex: ERROR_FILE_NOT_FOUND when there is none. `access` is not restricted
// further than the owner-only rule above.
HANDLE OpenMutexW(DWORD access, BOOL inheritHandle, const char16_t* name);

// Gives up one level of ownership. ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

} // namespace platform
