#include "tools/propset/PpdGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr int kMostDecimals = 4;
// How far inside its interval a number must lie, in points: far more than a float's error on a
// page-sized number, far less than a pixel at any resolution a printer has.
constexpr double kInside = 1e-4;

struct Interval {
    double low = -1e300; // inclusive
    double high = 1e300; // exclusive

    void Narrow(double lo, double hi) {
        low = std::max(low, lo);
        high = std::min(high, hi);
    }
    bool Holds(double value) const { return value >= low + kInside && value < high - kInside; }
    bool Empty() const { return !(low + kInside < high - kInside); }
};

// The points p with floor(p * dpi / 72 + 1/2) == pixels.
Interval PixelInterval(std::int64_t pixels, std::int32_t dpi) {
    Interval interval;
    interval.low = (static_cast<double>(pixels) - 0.5) * 72.0 / dpi;
    interval.high = (static_cast<double>(pixels) + 0.5) * 72.0 / dpi;
    return interval;
}

std::int64_t Pixels(double points, std::int32_t dpi) {
    return static_cast<std::int64_t>(std::floor(points * dpi / 72.0 + 0.5));
}

// Master units from tenths of a millimetre, as the collector converts a recorded paper size.
std::int64_t TenthsToUnits(std::int32_t tenths, std::int64_t masterUnits) {
    return static_cast<std::int64_t>(std::trunc(((tenths / 2.54) * static_cast<double>(masterUnits)) / 100));
}

std::int64_t Scale(std::int64_t masterUnits, std::int32_t dpi) {
    return dpi > 0 ? masterUnits / dpi : 0;
}

// The numbers with the fewest decimals inside `interval`, the one nearest `preferred` first; empty
// when none has at most kMostDecimals.
std::vector<double> NiceNumbers(const Interval& interval, double preferred, std::size_t most) {
    std::vector<double> found;
    if (interval.Empty())
        return found;
    double step = 1;
    for (int decimals = 0; decimals <= kMostDecimals && found.size() < most; ++decimals, step /= 10) {
        const double first = std::ceil((interval.low + kInside) / step);
        const double last = std::floor((interval.high - kInside) / step);
        std::vector<double> level;
        for (double k = first; k <= last && level.size() < 4096; ++k) {
            const double value = std::round(k * step * 1e4) / 1e4;
            if (interval.Holds(value) && std::find(found.begin(), found.end(), value) == found.end())
                level.push_back(value);
        }
        std::sort(level.begin(), level.end(), [preferred](double a, double b) {
            return std::fabs(a - preferred) < std::fabs(b - preferred);
        });
        for (double value : level)
            if (found.size() < most)
                found.push_back(value);
    }
    return found;
}

// What one axis needs: the page side, its first edge measured from the page's start (the left, or
// the top margin) and its far edge (the right, or the bottom measured from the top).
struct AxisSolution {
    double side = 0, nearEdge = 0, farEdge = 0;
};

struct AxisMeasurement {
    std::int32_t dpi;
    std::int64_t nearPixels;   // pixels before the printable area
    std::int64_t marginPixels; // pixels after it
};

// The edges for a side of `side` points, or nothing when no numbers meet every measurement.
std::optional<AxisSolution> SolveEdges(double side, const std::vector<AxisMeasurement>& measurements) {
    Interval nearEdge, farEdge;
    nearEdge.Narrow(-kInside * 2, side + kInside * 2);
    farEdge.Narrow(-kInside * 2, side + kInside * 2);
    for (const AxisMeasurement& m : measurements) {
        const Interval near = PixelInterval(m.nearPixels, m.dpi);
        nearEdge.Narrow(near.low, near.high);
        const Interval far = PixelInterval(Pixels(side, m.dpi) - m.marginPixels, m.dpi);
        farEdge.Narrow(far.low, far.high);
    }
    AxisSolution solution{side, 0, side};
    if (!nearEdge.Holds(0)) {
        const std::vector<double> near = NiceNumbers(nearEdge, nearEdge.low, 1);
        if (near.empty())
            return std::nullopt;
        solution.nearEdge = near.front();
    }
    if (!farEdge.Holds(side)) {
        const std::vector<double> far = NiceNumbers(farEdge, farEdge.high, 1);
        if (far.empty())
            return std::nullopt;
        solution.farEdge = far.front();
    }
    // An edge at the page's own edge reads back as that edge, whatever the interval says.
    solution.nearEdge = std::clamp(solution.nearEdge, 0.0, side);
    solution.farEdge = std::clamp(solution.farEdge, 0.0, side);
    return solution;
}

// The side (within the recorded tenths) and edges that meet every measurement of the axis.
AxisSolution SolveAxis(std::int32_t tenths, const std::vector<AxisMeasurement>& measurements, bool& exact) {
    Interval sideInterval;
    sideInterval.Narrow((tenths - 0.5) * 72.0 / 254.0, (tenths + 0.5) * 72.0 / 254.0);
    const double centre = tenths * 72.0 / 254.0;
    const std::vector<double> sides = NiceNumbers(sideInterval, centre, 20000);
    for (double side : sides)
        if (std::optional<AxisSolution> solution = SolveEdges(side, measurements))
            return *solution;
    exact = false;
    const double side = sides.empty() ? centre : sides.front();
    // The finest resolution alone, which then is met, else the page's edges.
    std::vector<AxisMeasurement> finest;
    for (const AxisMeasurement& m : measurements)
        if (finest.empty() || m.dpi > finest.front().dpi)
            finest = {m};
    if (std::optional<AxisSolution> solution = SolveEdges(side, finest))
        return *solution;
    return AxisSolution{side, 0, side};
}

} // namespace

PpdPaperNumbers SolvePaperNumbers(std::int32_t widthTenths, std::int32_t lengthTenths, std::int64_t masterX,
                                  std::int64_t masterY, const std::vector<PaperMeasurement>& measurements) {
    std::vector<AxisMeasurement> across, down;
    const std::int64_t pageWidth = TenthsToUnits(widthTenths, masterX);
    const std::int64_t pageHeight = TenthsToUnits(lengthTenths, masterY);
    for (const PaperMeasurement& m : measurements) {
        const std::int64_t scaleX = Scale(masterX, m.dpiX);
        const std::int64_t scaleY = Scale(masterY, m.dpiY);
        if (scaleX <= 0 || scaleY <= 0)
            continue;
        // The collector's printable width is page - (physical - printable pixels) * scale, so the
        // margins in pixels are what the page lost; the origin is the first margin.
        const std::int64_t left = m.originX / scaleX;
        const std::int64_t top = m.originY / scaleY;
        across.push_back({m.dpiX, left, (pageWidth - m.printableWidth) / scaleX - left});
        down.push_back({m.dpiY, top, (pageHeight - m.printableHeight) / scaleY - top});
    }
    PpdPaperNumbers numbers;
    const AxisSolution x = SolveAxis(widthTenths, across, numbers.exact);
    const AxisSolution y = SolveAxis(lengthTenths, down, numbers.exact);
    numbers.width = x.side;
    numbers.left = x.nearEdge;
    numbers.right = x.farEdge;
    numbers.length = y.side;
    // The top margin and the bottom edge were solved from the top of the page down.
    numbers.top = std::round((y.side - y.nearEdge) * 1e4) / 1e4;
    numbers.bottom = std::round((y.side - y.farEdge) * 1e4) / 1e4;
    return numbers;
}

std::string PointsText(double points) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", points);
    std::string result = text;
    while (!result.empty() && result.back() == '0')
        result.pop_back();
    if (!result.empty() && result.back() == '.')
        result.pop_back();
    if (result == "-0")
        result = "0";
    return result;
}
