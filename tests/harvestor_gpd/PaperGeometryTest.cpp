/*
 * Checks two integer conversions against tables of fixed results: a paper length in tenths of a
 * millimetre to units per inch, and the ratio of two resolutions. Both truncate toward zero but
 * differ on overflow, where the first clamps to the 32-bit range and the second keeps the low 32
 * bits.
 */
#include "tools/harvestor/PaperGeometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(PaperGeometry, PageLengthInMasterUnits) {
    struct Case {
        std::int32_t tenths;
        std::int64_t master;
        std::int32_t expected;
    };
    // An inch is 254 tenths, so 2159 at 600 gives 2159 * 600 / 254 = 5100. In the last row even
    // the 64-bit product would overflow, and the result must still clamp.
    const Case cases[] = {
        {2159, 600, 5100},                // exactly 8.5 inches
        {2794, 600, 6600},                //
        {2160, 1200, 10204},              // 10204.72 truncates
        {2790, 1200, 13181},              //
        {2100, 600, 4960},                // 4960.63
        {-2100, 600, -4960},              // toward zero, not down
        {2159, 0, 0},                     //
        {2159, -600, -5100},              //
        {2147483647, 1000000, kMax},      // beyond 32 bits: clamped
        {-2147483647 - 1, 1000000, kMin}, //
        {2159, std::numeric_limits<std::int64_t>::max(), kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tenths << " at " << c.master);
        EXPECT_EQ(TenthsMillimetreToMasterUnits(c.tenths, c.master), c.expected);
    }
}

TEST(PaperGeometry, ScaleFactorIsATruncatingDivisionsLow32Bits) {
    struct Case {
        std::int64_t master;
        std::int64_t dpi;
        std::int32_t expected;
    };
    // The minimum divided by -1 is 2^63, which no int64_t holds, so a plain division would be
    // undefined; its low 32 bits are 0.
    const Case cases[] = {
        {600, 360, 1},
        {1200, 600, 2},
        {600, 1200, 0},
        {1200, -4, -300},
        {-7, 2, -3},                   // toward zero
        {0x100000000LL * 3 + 5, 1, 5}, // only the low 32 bits
        {std::numeric_limits<std::int64_t>::min(), -1, 0},
        {600, 0, 0}, // refused rather than faulting
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.master << " / " << c.dpi);
        EXPECT_EQ(ScaleFactor(c.master, c.dpi), c.expected);
    }
}

} // namespace
