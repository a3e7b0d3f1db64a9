/*
 * Turns paper sizes and margins into device pixels with exact integer arithmetic. Both unit
 * conversions share one rounding formula and differ only in units per inch. ResolutionOfDevMode
 * picks the resolution a device mode asks for, and MeasurePaper applies a resolution to the paper
 * and its margins.
 */
#include "platform/spooler/PageMeasure.h"

#include <algorithm>
#include <limits>

namespace platform {
namespace {

// 128-bit intermediates: a 32-bit length times a 32-bit resolution, doubled, does not fit 64 bits.
using Wide = __int128;

// Clamping comes before the cast, which would otherwise drop the high bits of a large value.
int Saturate(Wide value) {
    constexpr Wide lowest = std::numeric_limits<int>::min();
    constexpr Wide highest = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(value, lowest, highest));
}

// floor(numerator / denominator) for a positive denominator.
Wide FloorDivide(Wide numerator, Wide denominator) {
    Wide quotient = numerator / denominator;
    // C++ division truncates towards zero, so a negative inexact quotient is one too high: -7 / 2
    // gives -3, and the floor is -4.
    if (numerator % denominator != 0 && numerator < 0)
        --quotient;
    return quotient;
}

// floor(value * dpi / unitsPerInch + 1/2) == floor((2 * value * dpi + unitsPerInch) / (2 * unitsPerInch))
int ToPixels(LONG value, LONG dpi, int unitsPerInch) {
    // Doubling both sides expresses the added half without fractions. For 2100 tenths at 600 dpi:
    // (2 * 2100 * 600 + 254) / 508 = 2520254 / 508, which floors to 4961.
    return Saturate(FloorDivide(2 * Wide{value} * dpi + unitsPerInch, 2 * Wide{unitsPerInch}));
}

} // namespace

int TenthsMillimetreToPixels(LONG tenths, LONG dpi) {
    return ToPixels(tenths, dpi, 254);
}

int PointsToPixels(LONG points, LONG dpi) {
    return ToPixels(points, dpi, 72);
}

int DpiOfQualityCode(int code) {
    switch (code) {
    case DMRES_HIGH:
        return 1200;
    case DMRES_MEDIUM:
        return 600;
    case DMRES_DRAFT:
        return 150;
    // DMRES_LOW has no case of its own and gets its 300 here.
    default:
        return 300;
    }
}

// A zero dmPrintQuality counts as not given even when its bit is set. A quality of 1200 with a Y
// resolution of 600 gives 1200 by 600; DMRES_MEDIUM alone gives 600 by 600.
void ResolutionOfDevMode(const DEVMODEW& devMode, int deviceDpi, int& dpiX, int& dpiY) {
    dpiX = deviceDpi;
    if ((devMode.dmFields & DM_PRINTQUALITY) != 0) {
        if (devMode.dmPrintQuality > 0)
            dpiX = devMode.dmPrintQuality;
        else if (devMode.dmPrintQuality < 0)
            dpiX = DpiOfQualityCode(devMode.dmPrintQuality);
    }
    dpiY = dpiX;
    if ((devMode.dmFields & DM_YRESOLUTION) != 0 && devMode.dmYResolution > 0)
        dpiY = devMode.dmYResolution;
}

PageGeometry MeasurePaper(POINT size, const Margins& margins, int dpiX, int dpiY) {
    PageGeometry page;
    page.dpiX = dpiX;
    page.dpiY = dpiY;
    page.physicalWidth = TenthsMillimetreToPixels(size.x, dpiX);
    page.physicalHeight = TenthsMillimetreToPixels(size.y, dpiY);
    page.offsetX = PointsToPixels(margins.left, dpiX);
    page.offsetY = PointsToPixels(margins.top, dpiY);
    // Each term is already rounded, so offset, printable width and right margin add up exactly to
    // the paper width unless the result is raised to 0. The wide type keeps the subtraction from
    // overflowing when terms are saturated. A width of 4961 with margins of 150 on both sides
    // leaves 4661.
    const Wide printableWidth = Wide{page.physicalWidth} - page.offsetX - PointsToPixels(margins.right, dpiX);
    const Wide printableHeight =
        Wide{page.physicalHeight} - page.offsetY - PointsToPixels(margins.bottom, dpiY);
    page.printableWidth = Saturate(std::max<Wide>(0, printableWidth));
    page.printableHeight = Saturate(std::max<Wide>(0, printableHeight));
    return page;
}

} // namespace platform
