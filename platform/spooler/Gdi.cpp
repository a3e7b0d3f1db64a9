/*
 * Keeps printer device contexts in a table that maps each handle to an immutable state: backend,
 * device name, device mode and the measurements taken for it. Creating or resetting a context
 * builds a complete new state first and puts it in the table only when measuring succeeded.
 * Queries read the stored measurements without asking the backend again. One mutex guards the
 * table and is not held while the backend works.
 */
#include "platform/spooler/Gdi.h"

#include "platform/spooler/SpoolerBackend.h"
#include "platform/system/LastError.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

// A device context handle is only a token; its state lives in the table below.
struct DeviceContextObject {};

namespace {

// Filled in by Measured and const from then on, so threads can read a shared state without a lock.
struct DeviceContextState {
    std::shared_ptr<SpoolerBackend> backend;
    std::u16string device;
    DEVMODEW devMode;
    PageGeometry geometry;
};

std::mutex g_contextsLock;
std::unordered_map<HDC, std::shared_ptr<const DeviceContextState>> g_contexts;

// Searches by the handle's value and never dereferences it, so null or an unknown handle simply
// fails. The returned pointer keeps the state alive even if another thread resets or deletes the
// context meanwhile.
std::shared_ptr<const DeviceContextState> FindContext(HDC hdc) {
    std::lock_guard<std::mutex> lock(g_contextsLock);
    const auto it = g_contexts.find(hdc);
    if (it == g_contexts.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

// A state whose measurements describe `devMode`; null when the backend cannot measure it.
std::shared_ptr<const DeviceContextState> Measured(std::shared_ptr<SpoolerBackend> backend,
                                                   std::u16string device, const DEVMODEW& devMode) {
    auto state = std::make_shared<DeviceContextState>();
    state->backend = std::move(backend);
    state->device = std::move(device);
    state->devMode = devMode;
    // Measures the copies held in the state, so the geometry and the stored device mode belong
    // together.
    if (!state->backend->MeasurePage(state->device, state->devMode, state->geometry))
        return nullptr;
    return state;
}

} // namespace

HDC CreateDCW(const WCHAR* /*driver*/, const WCHAR* device, const WCHAR* /*output*/,
              const DEVMODEW* devMode) {
    if (device == nullptr || *device == u'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<SpoolerBackend> backend = CurrentSpoolerBackend();
    DEVMODEW initial{};
    // Called even when the caller brings a device mode, because the backend can refuse the device
    // here; its default is then ignored.
    if (!backend->CreateDeviceContext(device, initial))
        return nullptr;
    std::shared_ptr<const DeviceContextState> state =
        Measured(std::move(backend), device, devMode ? *devMode : initial);
    if (!state)
        return nullptr;

    // The unique_ptr owns the token until the table entry exists, so a failed insertion does not
    // leak it.
    auto context = std::make_unique<DeviceContextObject>();
    std::lock_guard<std::mutex> lock(g_contextsLock);
    g_contexts.emplace(context.get(), std::move(state));
    return context.release();
}

HDC ResetDCW(HDC hdc, const DEVMODEW* devMode) {
    const std::shared_ptr<const DeviceContextState> current = FindContext(hdc);
    if (!current)
        return nullptr;
    if (devMode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Uses the backend the context was created with, even if the current one has changed. If
    // measuring fails, the context keeps its previous device mode and measurements.
    std::shared_ptr<const DeviceContextState> state = Measured(current->backend, current->device, *devMode);
    if (!state)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_contextsLock);
    // The lock was free during measuring, so the handle has to be looked up again.
    const auto it = g_contexts.find(hdc);
    if (it == g_contexts.end()) { // deleted meanwhile
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    it->second = std::move(state);
    return hdc;
}

// A result of 0 is ambiguous: an invalid handle sets the last error, while an unknown index leaves
// it alone, and a measurement can itself be 0.
int GetDeviceCaps(HDC hdc, int index) {
    const std::shared_ptr<const DeviceContextState> state = FindContext(hdc);
    if (!state)
        return 0;
    const PageGeometry& page = state->geometry;
    switch (index) {
    case HORZRES:
        return page.printableWidth;
    case VERTRES:
        return page.printableHeight;
    case LOGPIXELSX:
        return page.dpiX;
    case LOGPIXELSY:
        return page.dpiY;
    case PHYSICALWIDTH:
        return page.physicalWidth;
    case PHYSICALHEIGHT:
        return page.physicalHeight;
    case PHYSICALOFFSETX:
        return page.offsetX;
    case PHYSICALOFFSETY:
        return page.offsetY;
    default:
        return 0;
    }
}

BOOL DeleteDC(HDC hdc) {
    {
        std::lock_guard<std::mutex> lock(g_contextsLock);
        // Removing the entry decides who owns the token: if two threads delete the same handle at
        // once, only one erases it and goes on to the delete below.
        if (g_contexts.erase(hdc) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    delete hdc;
    return TRUE;
}

} // namespace platform
