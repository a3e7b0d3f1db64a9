/*
 * Closing deletes the object, so the virtual destructor of the concrete handle type releases
 * whatever it holds.
 */
#include "platform/system/Handle.h"

#include "platform/system/LastError.h"

namespace platform {

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete handle;
    return TRUE;
}

} // namespace platform
