// The PPD numbers of one paper (its *PaperDimension and *ImageableArea, in points) that a CUPS
// queue measures back to the printable areas an inventory recorded for it, at every resolution.
//
// A queue measures a paper at X dots per inch as px(p) = floor(p * X / 72 + 1/2) for each edge p
// on its own, and the collector turns the pixels into master units. So each recorded measurement
// narrows every edge to an interval of points; the numbers written are the simplest ones (fewest
// decimals) inside every interval, well inside, so that reading them back as single-precision
// floats cannot move a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One recorded measurement of a paper, everything in master units as the dump files and the GPD
// text hold it.
struct PaperMeasurement {
    std::int32_t dpiX = 0, dpiY = 0;
    std::int32_t printableWidth = 0, printableHeight = 0;
    std::int32_t originX = 0, originY = 0;
};

struct PpdPaperNumbers {
    double width = 0, length = 0; // *PaperDimension
    double left = 0, bottom = 0;  // *ImageableArea llx lly
    double right = 0, top = 0;    // *ImageableArea urx ury
    bool exact = true;            // every measurement is met
};

// The numbers for a paper of `widthTenths` x `lengthTenths` (tenths of a millimetre, as recorded)
// measured as `measurements` with master units `masterX`, `masterY`. Without measurements the paper
// is printable to its edges. When no numbers meet every measurement, those of the finest
// resolution are taken and `exact` is false.
PpdPaperNumbers SolvePaperNumbers(std::int32_t widthTenths, std::int32_t lengthTenths, std::int64_t masterX,
                                  std::int64_t masterY, const std::vector<PaperMeasurement>& measurements);

// A number of points as a PPD writes it: at most four decimals, no trailing zeros ("595.276", "18").
std::string PointsText(double points);
