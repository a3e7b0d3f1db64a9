#include "platform/spooler/cups/CupsNames.h"
#include "platform/spooler/DevMode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

using namespace platform;

namespace {

TEST(CupsNames, StandardPageSizeNamesMapToTheirPaperIds) {
    const std::pair<const char*, std::optional<WORD>> cases[] = {
        {"Letter", 1},
        {"A4", 9},
        {"a4", 9},
        {"LEGAL", 5},
        {"11x17", 17},
        {"Tabloid", 3},
        {"EnvDL", 27},
        {"DLEnv", 27},
        {"Comm10", 20},
        {"A4.Transverse", 55},
        {"A4Rotated", 77},
        {"A4.Rotated", 77},
        {"EnvPRC10Rotated", 118},
        {"B6", 88},
        {"Postcard", 43},
        {"A4.FullBleed", std::nullopt},
        {"Custom", std::nullopt},
        {"16Kai", std::nullopt},
        {"", std::nullopt},
        {"A4Small.Rotated", std::nullopt},
    };
    for (const auto& [name, id] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StandardPaperIdOfPpdName(name), id);
    }
}

// A standard name gets its id only for the size that id stands for: within 1 mm on each side, in
// the same orientation. Sizes in points, as PPD files give them.
TEST(CupsNames, StandardPaperIdsOnlyForTheirOwnSize) {
    constexpr double mm = 72.0 / 25.4;
    struct Case {
        const char* name;
        double width, length;
        std::optional<WORD> id;
    };
    const Case cases[] = {
        {"A4", 595, 842, 9},
        {"a4", 210 * mm, 297 * mm, 9},
        {"A4", 211 * mm, 296 * mm, 9},    // 1 mm off on each side is still A4
        {"A4", 211.2 * mm, 297 * mm, {}}, // more is not
        {"A4", 842, 595, {}},             // nor is A4 turned on its side
        {"A4Rotated", 842, 595, 77},
        {"B4", 729, 1032, {}}, // CUPS's B4 is JIS B4, 257 x 364 mm; id 12 is 250 x 354 mm
        {"B4", 250 * mm, 354 * mm, 12},
        {"B5", 516, 729, 13},    // JIS B5, as id 13 is
        {"Folio", 595, 935, {}}, // 210 x 330 mm; id 14 is 216 x 330 mm
        {"Folio", 612, 936, 14},
        {"Ledger", 792, 1224, {}}, // id 4 is Ledger lying, 17 x 11 inches
        {"Ledger", 1224, 792, 4},
        {"EnvISOB6", 354, 499, {}}, // id 35 is 176 x 125 mm, lying
        // Ids whose standard table row has no size stand for the size their name defines.
        {"EnvMonarch", 279, 540, 37},
        {"11x17", 792, 1224, 17},
        {"FanFoldUS", 1071, 792, 39},
        {"LetterExtra", 626, 806, {}}, // id 50 is 9.5 x 12 inches
        {"LetterExtra", 684, 864, 50},
        {"A4.FullBleed", 595, 842, {}},
        {"Custom", 595, 842, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + " x " + std::to_string(c.length));
        EXPECT_EQ(StandardPaperIdOfPpdSize(c.name, c.width, c.length), c.id);
    }
    EXPECT_EQ(StandardPaperSize(12), (std::pair<LONG, LONG>{2500, 3540}));
    EXPECT_EQ(StandardPaperSize(35), (std::pair<LONG, LONG>{1760, 1250}));
    for (WORD none : {0, 48, 49, 119, 256})
        EXPECT_FALSE(StandardPaperSize(none)) << none;
}

TEST(CupsNames, StandardInputSlotNamesMapToTheirBinIds) {
    const std::pair<const char*, std::optional<WORD>> cases[] = {
        {"Upper", DMBIN_UPPER},         {"lower", DMBIN_LOWER},
        {"Middle", DMBIN_MIDDLE},       {"Manual", DMBIN_MANUAL},
        {"ManualEnv", DMBIN_ENVMANUAL}, {"Auto", DMBIN_AUTO},
        {"AutoSelect", DMBIN_AUTO},     {"LargeCapacity", DMBIN_LARGECAPACITY},
        {"Cassette", DMBIN_CASSETTE},   {"Tray1", std::nullopt},
        {"1Tray", std::nullopt},        {"MultiTray", std::nullopt},
    };
    for (const auto& [name, id] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StandardBinIdOfPpdName(name), id);
    }
}

TEST(CupsNames, ResolutionKeywordsAndCodes) {
    struct Case {
        const char* text;
        bool keyword; // a choice keyword, else a choice's code
        bool read;
        LONG x, y;
    };
    const Case cases[] = {
        {"600dpi", true, true, 600, 600},
        {"1200x600dpi", true, true, 1200, 600},
        {"600dpi-2", true, true, 600, 600},
        {"360x180dpi_draft", true, true, 360, 180},
        {"600", true, true, 600, 600},
        {"600x", true, true, 600, 600},
        {"High", true, false, 0, 0},
        {"0dpi", true, false, 0, 0},
        {"40000dpi", true, false, 0, 0},
        {"<</HWResolution[600 600]>>setpagedevice", false, true, 600, 600},
        {"<< /HWResolution [1200.0 600.5] >> setpagedevice", false, true, 1200, 600},
        {"mark {\n<</HWResolution[1200 1200]>>setpagedevice\n} stopped cleartomark", false, true, 1200, 1200},
        {"@PJL SET RESOLUTION=600", false, false, 0, 0},
        {"/HWResolution 600", false, false, 0, 0},
        {"/HWResolution[0 600]", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LONG x = -1;
        LONG y = -1;
        const bool read =
            c.keyword ? ParseResolutionKeyword(c.text, x, y) : ParseResolutionCode(c.text, x, y);
        EXPECT_EQ(read, c.read);
        if (c.read) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        } else {
            EXPECT_EQ(x, -1); // untouched
        }
    }
}

TEST(CupsNames, FeatureChoices) {
    EXPECT_EQ(DuplexModeOfChoice("None"), DMDUP_SIMPLEX);
    EXPECT_EQ(DuplexModeOfChoice("DuplexNoTumble"), DMDUP_VERTICAL);
    EXPECT_EQ(DuplexModeOfChoice("LongEdge"), DMDUP_VERTICAL);
    EXPECT_EQ(DuplexModeOfChoice("DuplexTumble"), DMDUP_HORIZONTAL);
    EXPECT_EQ(DuplexModeOfChoice("Booklet"), 0);
    EXPECT_TRUE(IsOffChoice("None"));
    EXPECT_TRUE(IsOffChoice("false"));
    EXPECT_FALSE(IsOffChoice("Center"));
    EXPECT_TRUE(IsMonochromeChoice("Gray"));
    EXPECT_TRUE(IsMonochromeChoice("KGray"));
    EXPECT_TRUE(IsMonochromeChoice("FastGray"));
    EXPECT_FALSE(IsMonochromeChoice("CMYK"));
}

} // namespace
