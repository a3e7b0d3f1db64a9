/*
 * Keeps a per-thread count of COM initialisations on top of the system's own. Each accepted
 * initialisation makes one system call and raises the count, and each counted release undoes both.
 * The count and threading model are thread-local, so no locking is needed.
 */
#include "platform/com/Apartment.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/SystemApartment.h"

namespace platform {
namespace {

struct ApartmentState {
    unsigned count = 0;
    bool multithreaded = false;
};

thread_local ApartmentState t_apartment;

constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

} // namespace

HRESULT CoInitialize(std::nullptr_t) {
    return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(std::nullptr_t, DWORD coInit) {
    if ((coInit & ~kKnownFlags) != 0)
        return E_INVALIDARG;
    // Flags 0x6 contain 0x2 and select the apartment model; 0x4 alone selects the multithreaded
    // one.
    const bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
    ApartmentState& state = t_apartment;
    if (state.count > 0 && state.multithreaded != multithreaded)
        return RPC_E_CHANGED_MODE;
    // The count changes only after the system accepts, so a failed call needs no balancing
    // release.
    const HRESULT system = SystemCoInitialize(coInit);
    if (FAILED(system))
        return system;
    if (state.count == 0) {
        state.multithreaded = multithreaded;
        state.count = 1;
        return S_OK;
    }
    ++state.count;
    return S_FALSE;
}

void CoUninitialize() {
    ApartmentState& state = t_apartment;
    if (state.count == 0)
        return;
    SystemCoUninitialize();
    if (--state.count == 0)
        SetErrorInfo(0, nullptr);
}

bool IsComInitialized() {
    return t_apartment.count > 0;
}

} // namespace platform
