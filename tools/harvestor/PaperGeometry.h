// The printable geometry of one paper in GPD master units, measured through a printer device
// context. Shared by the paper-size fragment and the paper geometry files, which must agree.
//
// The arithmetic is the one universal drivers expect: 32-bit products and differences that wrap
// (so a driver's absurd answers give absurd numbers, never undefined behaviour), truncating
// divisions, and page sizes computed in double precision from tenths of a millimetre.
#pragma once

#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Gdi.h"

#include <cstdint>

struct PaperGeometry {
    std::int32_t pageWidth = 0;
    std::int32_t pageHeight = 0;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    std::int32_t printableWidth = 0;
    std::int32_t printableHeight = 0;

    // Only papers with some printable area in both directions become options or file lines.
    bool HasPrintableArea() const { return printableWidth > 0 && printableHeight > 0; }
};

// Master units per device pixel: the low 32 bits of masterUnits / dotsPerInch, a signed 64-bit
// division that truncates toward zero. `dotsPerInch` must not be 0 (callers decide what a zero
// resolution means); 0 is answered for it rather than faulting.
std::int32_t ScaleFactor(std::int64_t masterUnits, std::int64_t dotsPerInch);

// trunc(((tenths / 2.54) * masterUnits) / 100) in double precision: a length in tenths of a
// millimetre in master units. A result beyond the 32-bit range is clamped to it.
std::int32_t TenthsMillimetreToMasterUnits(std::int32_t tenths, std::int64_t masterUnits);

// Measures the paper the context currently holds: pixel sizes times the scale factors give origin
// and margins, `paperSize` (tenths of a millimetre, width and length) gives the page, and the page
// less origin and far margin is the printable area.
PaperGeometry MeasurePaperGeometry(platform::HDC dc, std::int32_t scaleX, std::int32_t scaleY,
                                   const platform::POINT& paperSize, std::int64_t masterX,
                                   std::int64_t masterY);
