#include "tools/harvestor/MasterUnits.h"

#include "general/logging/Logger.h"
#include "general/propertysets/SetProperty.h"
#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/Stopwatch.h"

#include <vector>

using platform::DEVMODEW;

std::int64_t Gcd64(std::int64_t a, std::int64_t b) {
    // Euclid's algorithm: 360 and 600 go through (600, 360), (360, 240), (240, 120) and (120, 0)
    // to give 120. A `b` that is zero or negative ends the loop, so `a` comes back with whatever
    // sign it has.
    while (b > 0) {
        // a % b with b > 0 cannot overflow; the remainder takes the sign of a.
        const std::int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

std::int64_t Lcm64(std::int64_t a, std::int64_t b) {
    const std::int64_t gcd = Gcd64(a, b);
    const auto product =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
    // A divisor of 0 (both values 0, or a running 0 met by a negative value) gives 0, which the
    // maximum check passes and the measuring steps treat as "nothing printable". A divisor of -1
    // under INT64_MIN would overflow; the quotient is the wrapped negation.
    if (gcd == 0)
        return 0;
    if (gcd == -1)
        return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(product));
    return product / gcd;
}

std::int64_t LcmOfList(const std::int64_t* values, std::size_t count) {
    if (count == 0)
        return 0;
    // A single value is returned as it stands. A zero anywhere makes the result 0, since each
    // later step multiplies by it.
    std::int64_t result = values[0];
    for (std::size_t i = 1; i < count; ++i)
        result = Lcm64(result, values[i]);
    return result;
}

namespace {

// Leaves `dpi` untouched when `q` is not a code, so the caller can fall back on the raw number.
bool QualityToDpi(std::int32_t q, std::int32_t& dpi) {
    switch (q) {
    case -4:
        dpi = 1200;
        return true;
    case -3:
        dpi = 600;
        return true;
    case -2:
        dpi = 300;
        return true;
    case -1:
        dpi = 150;
        return true;
    default:
        return false;
    }
}

// The resolution a device mode names: its quality code's dpi, or dmPrintQuality (and
// dmYResolution when present) as they stand.
void ResolutionOfDevMode(const DEVMODEW* devMode, std::int32_t& dx, std::int32_t& dy) {
    // Without a device mode both resolutions become 0, and the fold with 300 then gives master
    // units of 0.
    const std::int16_t q = devMode ? devMode->dmPrintQuality : 0;
    // A negative quality is a code for both directions, so dmYResolution is not consulted; a code
    // other than -4, -3 and -1 counts as 300.
    if (q < 0) {
        ResolutionFromQuality(q, dx, dy);
        return;
    }
    dx = dy = q;
    if (devMode && (devMode->dmFields & platform::DM_YRESOLUTION))
        dy = devMode->dmYResolution;
}

} // namespace

bool ResolutionFromQualityPair(std::int32_t qx, std::int32_t qy, std::int32_t& dpiX, std::int32_t& dpiY) {
    if (!QualityToDpi(qx, dpiX))
        return false;
    return QualityToDpi(qy, dpiY);
}

bool ResolutionFromQuality(std::int32_t q, std::int32_t& dpiX, std::int32_t& dpiY) {
    std::int32_t dpi;
    // Only the low 16 bits count, so 65532 is read as -4 and gives 1200. The code -2 needs no
    // case, as the default is the same 300.
    switch (static_cast<std::int16_t>(q)) {
    case -4:
        dpi = 1200;
        break;
    case -3:
        dpi = 600;
        break;
    case -1:
        dpi = 150;
        break;
    default:
        dpi = 300;
        break;
    }
    dpiX = dpiY = dpi;
    return true;
}

// The early returns, and a count of 0, leave `x` and `y` as the caller set them.
void ComputeMasterUnits(const platform::PRINTER_INFO_2W& printer, std::int64_t& x, std::int64_t& y) {
    DWORD start = StopwatchStart(u"Get resoultuions count");
    const int count = QueryCapability(printer, platform::DC_ENUMRESOLUTIONS);
    StopwatchElapsed(start, nullptr);

    if (count > 0) {
        ScratchBuffer<ResolutionPair> pairs(count);
        if (!pairs.Allocated())
            return;
        start = StopwatchStart(u"Get resoultuions");
        if (QueryCapability(printer, platform::DC_ENUMRESOLUTIONS, pairs.Data(), pairs.Bytes()) == -1)
            return;
        StopwatchElapsed(start, nullptr);
        // One slot more than the driver's pairs, for the 300 added after the loop.
        std::vector<std::int64_t> xs(pairs.Count() + 1);
        std::vector<std::int64_t> ys(pairs.Count() + 1);
        for (std::size_t i = 0; i < pairs.Count(); ++i) {
            std::int32_t dpiX, dpiY;
            // A pair is translated as a whole or kept as a whole: (-3, -3) becomes 600 by 600, and
            // (600, 600) stays as it is.
            if (ResolutionFromQualityPair(pairs[i].x, pairs[i].y, dpiX, dpiY)) {
                xs[i] = dpiX;
                ys[i] = dpiY;
            } else {
                xs[i] = pairs[i].x;
                ys[i] = pairs[i].y;
            }
        }
        xs[pairs.Count()] = ys[pairs.Count()] = 300;
        x = LcmOfList(xs.data(), xs.size());
        y = LcmOfList(ys.data(), ys.size());
    } else if (count == -1) {
        // Drivers that cannot count their resolutions may still list up to four of them.
        ScratchBuffer<ResolutionPair> pairs(4);
        if (!pairs.Allocated())
            return;
        start = StopwatchStart(u"Get resoultuions");
        std::vector<std::int64_t> xs;
        std::vector<std::int64_t> ys;
        if (QueryCapability(printer, platform::DC_ENUMRESOLUTIONS, pairs.Data(), pairs.Bytes()) != -1) {
            StopwatchElapsed(start, nullptr);
            for (std::size_t i = 0; i < pairs.Count(); ++i) {
                // A pair with a zero in either direction is skipped, as that zero would turn the
                // whole multiple into 0.
                if (pairs[i].x != 0 && pairs[i].y != 0) {
                    xs.push_back(pairs[i].x);
                    ys.push_back(pairs[i].y);
                }
            }
        }
        if (!xs.empty()) {
            xs.push_back(300);
            ys.push_back(300);
            x = LcmOfList(xs.data(), xs.size());
            y = LcmOfList(ys.data(), ys.size());
            return;
        }
        // Reached when the query failed or gave no usable pair; the device mode is the last
        // source.
        std::int32_t dx, dy;
        ResolutionOfDevMode(printer.pDevMode, dx, dy);
        // Widened as unsigned, a negative dmYResolution becomes a huge value: -4 turns into
        // 4294967292, whose multiple with 300 is far over kMaxMasterUnits, so the printer is
        // refused.
        const std::int64_t listX[] = {static_cast<std::uint32_t>(dx), 300};
        const std::int64_t listY[] = {static_cast<std::uint32_t>(dy), 300};
        x = LcmOfList(listX, 2);
        y = LcmOfList(listY, 2);
    }
}

bool CollectMasterUnits(CollectionState& state) {
    ComputeMasterUnits(state.printer, state.masterX, state.masterY);
    if (state.masterX > kMaxMasterUnits || state.masterY > kMaxMasterUnits) {
        LogMessage(
            LogLevelWarning, kPrinterCategory, 0,
            u"Printer: %s, has master units (%I64i, %I64i) exceeded mainxmum of (%I64i, %I64i) and can't be "
            u"redirected\n",
            state.printer.pPrinterName, state.masterX, state.masterY, kMaxMasterUnits, kMaxMasterUnits);
        return false;
    }
    PropertySets::SetProperty(state.record, "GPDMasterUnitX", static_cast<std::uint32_t>(state.masterX));
    PropertySets::SetProperty(state.record, "GPDMasterUnitY", static_cast<std::uint32_t>(state.masterY));
    return true;
}
