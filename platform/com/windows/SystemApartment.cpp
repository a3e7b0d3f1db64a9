/*
 * Forwards both calls to the system's COM library, whose functions are declared here by hand.
 */
#include "platform/com/SystemApartment.h"

namespace platform {
namespace win32 {
extern "C" {
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();
}
} // namespace win32

// S_FALSE is a success too and needs its own matching uninitialise call.
HRESULT SystemCoInitialize(DWORD coInit) {
    return win32::CoInitializeEx(nullptr, coInit);
}

void SystemCoUninitialize() {
    win32::CoUninitialize();
}

} // namespace platform
