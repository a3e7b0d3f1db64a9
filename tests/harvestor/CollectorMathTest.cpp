#include "tools/harvestor/Inventory.h"
#include "tools/harvestor/MasterUnits.h"
#include "tools/harvestor/PaperNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

TEST(MasterUnitsMathTest, GcdAndLcm) {
    struct Case {
        std::int64_t a, b, gcd, lcm;
    };
    const Case cases[] = {
        {600, 1200, 600, 1200}, {360, 720, 360, 720}, {720, 300, 60, 3600}, {1001, 1003, 1, 1004003},
        {7, 0, 7, 0},   // b of 0 answers a at once
        {0, 0, 0, 0},   // no divisor: 0, never a fault
        {-6, 4, 4, -6}, // the remainder takes the dividend's sign: (-6, 4) -> (4, -2) stops
        {0, -5, 0, 0},  // a running 0 met by a negative value
        {5, -3, 5, -3}, // b below 0 answers a at once
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gcd64(c.a, c.b), c.gcd) << c.a << "," << c.b;
        EXPECT_EQ(Lcm64(c.a, c.b), c.lcm) << c.a << "," << c.b;
    }
    // A product that overflows wraps instead of being undefined.
    EXPECT_EQ(Lcm64(INT64_MAX, 2), static_cast<std::int64_t>(static_cast<std::uint64_t>(INT64_MAX) * 2u));
    EXPECT_EQ(Lcm64(-1, INT64_MIN), INT64_MIN); // a divisor of -1 under INT64_MIN must not trap
}

TEST(MasterUnitsMathTest, LcmOfList) {
    const std::int64_t list[] = {1001, 1003, 300};
    EXPECT_EQ(LcmOfList(list, 3), 301200900);
    EXPECT_EQ(LcmOfList(list, 1), 1001);
    EXPECT_EQ(LcmOfList(nullptr, 0), 0);
    const std::int64_t withZero[] = {600, 0, 300};
    EXPECT_EQ(LcmOfList(withZero, 3), 0);
}

TEST(MasterUnitsMathTest, QualityCodes) {
    std::int32_t x = 7, y = 7;
    EXPECT_TRUE(ResolutionFromQualityPair(-4, -1, x, y));
    EXPECT_EQ(x, 1200);
    EXPECT_EQ(y, 150);
    x = y = 7;
    EXPECT_FALSE(ResolutionFromQualityPair(600, -1, x, y));
    EXPECT_EQ(x, 7); // nothing written
    EXPECT_FALSE(ResolutionFromQualityPair(-3, 600, x, y));
    EXPECT_EQ(x, 600); // x written before y failed
    EXPECT_EQ(y, 7);
    const std::pair<std::int32_t, std::int32_t> single[] = {{-4, 1200}, {-3, 600},  {-2, 300},      {-1, 150},
                                                            {0, 300},   {600, 300}, {0x1FFFC, 1200}};
    for (auto [q, dpi] : single) {
        ResolutionFromQuality(q, x, y);
        EXPECT_EQ(x, dpi) << q;
        EXPECT_EQ(y, dpi) << q;
    }
}

TEST(PaperNamesTest, TableEdges) {
    std::u16string name = u"untouched";
    EXPECT_FALSE(GetStandardPaperName(0, name));
    EXPECT_FALSE(GetStandardPaperName(119, name));
    EXPECT_FALSE(GetStandardPaperName(256, name));
    EXPECT_EQ(name, u"untouched");
    ASSERT_TRUE(GetStandardPaperName(1, name));
    EXPECT_EQ(name, u"LETTER");
    ASSERT_TRUE(GetStandardPaperName(118, name));
    EXPECT_EQ(name, u"PENV_10_ROTATED");
    ASSERT_TRUE(GetStandardPaperName(48, name));
    EXPECT_EQ(name, u"RESERVED_48");

    StandardPaperSize size{-1, -1};
    EXPECT_FALSE(GetStandardPaperSize(48, size)); // a row without size writes zeros
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
    ASSERT_TRUE(GetStandardPaperSize(35, size));
    EXPECT_EQ(size.width, 1760);
    EXPECT_EQ(size.height, 1250);
    size = {-1, -1};
    EXPECT_FALSE(GetStandardPaperSize(119, size));
    EXPECT_EQ(size.width, -1);
}

TEST(NameSelectionTest, FoldsOnlyAsciiLetters) {
    struct Case {
        std::u16string argument, printer;
        bool selects;
    };
    const Case cases[] = {
        {u"OFFICE laser", u"Office Laser", true},
        {u"\u00C9tage", u"\u00E9tage", false}, // accented letters must match exactly
        {u"lab", u"\\\\srv\\lab", false},      // a connection is named with its server
        {u"\\\\SRV\\LAB", u"\\\\srv\\lab", true},
        {u"Office Laser ", u"Office Laser", false},
        {u"[", u"{", false}, // only A-Z fold, not the characters 32 after them
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameSelectsPrinter(c.argument, c.printer), c.selects);
}

} // namespace
