/*
 * Waits on a handle by finding the waitable object behind it and letting that object do the
 * waiting.
 */
#include "platform/kernel/Wait.h"

#include "platform/kernel/unix/SharedSegment.h"

namespace platform {

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // Both sentinels are excluded first because dynamic_cast inspects the object, and
    // INVALID_HANDLE_VALUE points to none.
    auto* object = handle && handle != INVALID_HANDLE_VALUE
                       ? dynamic_cast<kernel_detail::WaitableObject*>(handle)
                       : nullptr;
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

// The alertable flag has no effect here.
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL /*alertable*/) {
    return WaitForSingleObject(handle, milliseconds);
}

} // namespace platform
