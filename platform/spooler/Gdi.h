// Printer device contexts and their measurements.
//
// A device context keeps its own copy of the device mode it was created or last reset with; its
// measurements describe that device mode's paper at that device mode's resolution.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DevMode.h"
#include "platform/system/Scoped.h"

namespace platform {

struct DeviceContextObject;
using HDC = DeviceContextObject*;

// GetDeviceCaps indexes.
enum : int {
    HORZRES = 8,           // printable width, pixels
    VERTRES = 10,          // printable height, pixels
    LOGPIXELSX = 88,       // dots per inch across
    LOGPIXELSY = 90,       // dots per inch down
    PHYSICALWIDTH = 110,   // paper width, pixels
    PHYSICALHEIGHT = 111,  // paper height, pixels
    PHYSICALOFFSETX = 112, // left unprintable margin, pixels
    PHYSICALOFFSETY = 113, // top unprintable margin, pixels
};

// Creates a device context for printer `device` with a copy of `devMode` (null: the printer's
// default device mode). `driver` and `output` may be null. Null, with the last error set, on failure.
HDC CreateDCW(const WCHAR* driver, const WCHAR* device, const WCHAR* output, const DEVMODEW* devMode);

// Replaces the context's device mode with a copy of `devMode`; returns `hdc`, or null on failure.
HDC ResetDCW(HDC hdc, const DEVMODEW* devMode);

// One measurement of the context; 0 for an unknown index or an invalid context.
int GetDeviceCaps(HDC hdc, int index);

BOOL DeleteDC(HDC hdc);

// A device context released with DeleteDC; null holds nothing.
struct DeleteDCTraits {
    using Handle = HDC;
    static HDC Empty() { return nullptr; }
    static bool Holds(HDC hdc) { return hdc != nullptr; }
    static void Close(HDC hdc) { DeleteDC(hdc); }
};
using ScopedDC = Scoped<DeleteDCTraits>;

} // namespace platform
