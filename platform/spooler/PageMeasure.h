// Device-pixel measurements of a paper: from its size in tenths of a millimetre, its unprintable
// margins in points (1/72 inch) and the resolution in dots per inch.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DevMode.h"
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/SpoolerBackend.h"

namespace platform {

struct Margins {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// floor(tenths * dpi / 254 + 1/2), saturated to the range of int.
int TenthsMillimetreToPixels(LONG tenths, LONG dpi);

// floor(points * dpi / 72 + 1/2), saturated to the range of int.
int PointsToPixels(LONG points, LONG dpi);

// Dots per inch of a negative print-quality code: DMRES_HIGH 1200, DMRES_MEDIUM 600, DMRES_LOW 300,
// DMRES_DRAFT 150, any other code 300.
int DpiOfQualityCode(int code);

// The resolution a device mode asks for. X: dmPrintQuality when DM_PRINTQUALITY is set and it is
// positive, its quality code's dpi when it is negative, else `deviceDpi`. Y: dmYResolution when
// DM_YRESOLUTION is set and it is positive, else X.
void ResolutionOfDevMode(const DEVMODEW& devMode, int deviceDpi, int& dpiX, int& dpiY);

// The paper `size` (width, length) measured at dpiX by dpiY: physical size, offsets of the left and
// top margins, and the printable size that the margins leave (never below 0).
PageGeometry MeasurePaper(POINT size, const Margins& margins, int dpiX, int dpiY);

} // namespace platform
