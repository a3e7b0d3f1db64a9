/*
 * Converts a paper's size and a device context's pixel metrics into master units and derives the
 * printable area from them. ScaleFactor supplies the units per pixel that callers pass to
 * MeasurePaperGeometry, which takes the margins from the device and the page size from the paper's
 * own dimensions. The 32-bit helpers keep extreme driver values well defined, so callers test the
 * result with HasPrintableArea.
 */
#include "tools/harvestor/PaperGeometry.h"

#include <cmath>
#include <limits>

namespace {

// 32-bit arithmetic that wraps on overflow instead of being undefined.
std::int32_t Multiply(std::int32_t a, std::int32_t b) {
    // The product is taken modulo 2^32: 50000 times 50000 gives -1794967296.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t Add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Subtract(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

} // namespace

std::int32_t ScaleFactor(std::int64_t masterUnits, std::int64_t dotsPerInch) {
    if (dotsPerInch == 0)
        return 0;
    // INT64_MIN / -1 does not fit; its low 32 bits are those of the wrapped negation.
    if (dotsPerInch == -1)
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(0 - static_cast<std::uint64_t>(masterUnits)));
    // 1200 units at 600 dpi give 2 per pixel; at 360 dpi the 3.33 is cut to 3.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(masterUnits / dotsPerInch)));
}

std::int32_t TenthsMillimetreToMasterUnits(std::int32_t tenths, std::int64_t masterUnits) {
    // Dividing by 2.54 gives hundredths of an inch, hence the final 100. A width of 2100 at 1200
    // units becomes 9921.26, cut to 9921.
    const double value = std::trunc(((tenths / 2.54) * static_cast<double>(masterUnits)) / 100);
    // Converting a double outside the int range is undefined: clamp it (and a NaN, which finite
    // inputs cannot give, becomes 0).
    if (std::isnan(value))
        return 0;
    // The bounds differ because -2147483648 fits in 32 bits and 2147483648 does not.
    if (value >= 2147483648.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

PaperGeometry MeasurePaperGeometry(platform::HDC dc, std::int32_t scaleX, std::int32_t scaleY,
                                   const platform::POINT& paperSize, std::int64_t masterX,
                                   std::int64_t masterY) {
    // The context must already be set to this paper and to the resolution behind the scale
    // factors, or pixels and scales would not match.
    const std::int32_t horzRes = Multiply(platform::GetDeviceCaps(dc, platform::HORZRES), scaleX);
    const std::int32_t vertRes = Multiply(platform::GetDeviceCaps(dc, platform::VERTRES), scaleY);
    const std::int32_t physWidth = Multiply(platform::GetDeviceCaps(dc, platform::PHYSICALWIDTH), scaleX);
    const std::int32_t physHeight = Multiply(platform::GetDeviceCaps(dc, platform::PHYSICALHEIGHT), scaleY);

    PaperGeometry paper;
    paper.originX = Multiply(platform::GetDeviceCaps(dc, platform::PHYSICALOFFSETX), scaleX);
    paper.originY = Multiply(platform::GetDeviceCaps(dc, platform::PHYSICALOFFSETY), scaleY);
    // The far margin is what remains of the physical sheet: with a scale of 2, a width of 4960
    // pixels, 4760 printable and an offset of 100 give 9920 - (9520 + 200) = 200.
    const std::int32_t rightMargin = Subtract(physWidth, Add(horzRes, paper.originX));
    const std::int32_t bottomMargin = Subtract(physHeight, Add(vertRes, paper.originY));

    paper.pageWidth = TenthsMillimetreToMasterUnits(paperSize.x, masterX);
    paper.pageHeight = TenthsMillimetreToMasterUnits(paperSize.y, masterY);
    // The margins come off the page computed from `paperSize`, not the rounded pixel width: 9921 -
    // (200 + 200) = 9521, where the pixels alone would give 9520.
    paper.printableWidth = Subtract(paper.pageWidth, Add(paper.originX, rightMargin));
    paper.printableHeight = Subtract(paper.pageHeight, Add(paper.originY, bottomMargin));
    return paper;
}
