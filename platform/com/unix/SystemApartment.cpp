/*
 * Reports success without doing anything, so callers need no branch for unix.
 */
#include "platform/com/SystemApartment.h"

namespace platform {

HRESULT SystemCoInitialize(DWORD /*coInit*/) {
    return S_OK;
}

void SystemCoUninitialize() {}

} // namespace platform
