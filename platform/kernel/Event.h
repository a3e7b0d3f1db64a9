// Named events: a signal one process sets and another waits for.
//
// Events here reset themselves: a wait that finds the event set lets exactly one waiter through and
// clears it again; setting an event that is already set changes nothing. Names, lifetime and access
// follow Mutex.h (`security` must be null). An event exists while some handle refers
// to it: once its creator has closed it, or has ended, OpenEventW no longer finds it.
#pragma once

#include "platform/Types.h"
#include "platform/system/Handle.h"

namespace platform {

enum : DWORD {
    EVENT_MODIFY_STATE = 0x0002,
    EVENT_ALL_ACCESS = 0x001F0003,
};

// Creates the event or opens the existing one of that name (then the last error is
// ERROR_ALREADY_EXISTS). `manualReset` must be FALSE: events that stay set until reset are not
// provided (ERROR_NOT_SUPPORTED). `initialState` sets a new event at once.
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const char16_t* name);

// Opens an existing event: ERROR_FILE_NOT_FOUND when there is none.
HANDLE OpenEventW(DWORD access, BOOL inheritHandle, const char16_t* name);

BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

} // namespace platform
