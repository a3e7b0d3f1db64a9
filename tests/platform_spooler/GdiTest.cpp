/*
 * Checks how paper sizes and margins turn into pixels, first through the plain functions of
 * PageMeasure and then through device contexts on a simulated printer. A device mode gives a paper
 * id and a resolution; the id picks a size in tenths of a millimetre from the printer's lists, the
 * margins come in points, and GetDeviceCaps reports the results in pixels. The fixture loads
 * kPrinter before each of its tests, so the expected numbers follow from that text. A context
 * comes from CreateDCW, may be changed by ResetDCW and ends with DeleteDC.
 */
#include "platform/spooler/Gdi.h"

#include "platform/spooler/PageMeasure.h"
#include "platform/spooler/Spooler.h"
#include "platform/system/LastError.h"
#include "tests/platform_spooler/SpoolerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// Tenths of a millimetre become value * dpi / 254 and points value * dpi / 72, rounded as floor(x
// + 1/2). 2159 at 600 dpi gives 1295400 / 254 = 5100 pixels, and as points 1295400 / 72 =
// 17991.67, so 17992. The negative rows tell this rounding from one away from zero: -127 / 254 is
// exactly -1/2 and gives 0.
TEST(PageMeasure, PixelsRoundHalfUp) {
    struct Case {
        LONG value;
        LONG dpi;
        int tenths; // px(value, dpi)
        int points; // pt(value, dpi)
    };
    const Case cases[] = {
        {2159, 600, 5100, 17992},
        {127, 1, 1, 2},                                   // exactly one half rounds up
        {126, 1, 0, 2},                                   //
        {36, 1, 0, 1},                                    // 36/72 = 1/2
        {35, 1, 0, 0},                                    //
        {-1, 36, 0, 0},                                   // -1/2 + 1/2 = 0
        {-1, 37, 0, -1},                                  // below -1/2 rounds down
        {-127, 1, 0, -2},                                 //
        {0, 600, 0, 0},                                   //
        {2147483647, 2147483647, 2147483647, 2147483647}, // saturates instead of wrapping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " at " << c.dpi);
        EXPECT_EQ(TenthsMillimetreToPixels(c.value, c.dpi), c.tenths);
        EXPECT_EQ(PointsToPixels(c.value, c.dpi), c.points);
    }
}

// A positive quality is a resolution in dpi, the codes -1 to -4 stand for 150, 300, 600 and 1200,
// and -7 gives 300. Zero or a clear DM_PRINTQUALITY leaves the device's 203. Y equals X unless
// DM_YRESOLUTION is set with a usable value; the row with 400 shows that Y can be set while X
// stays at 203.
TEST(PageMeasure, ResolutionOfDeviceMode) {
    struct Case {
        DWORD fields;
        SHORT quality;
        SHORT yResolution;
        int x;
        int y;
    };
    const Case cases[] = {
        {DM_PRINTQUALITY, 600, 0, 600, 600},
        {DM_PRINTQUALITY | DM_YRESOLUTION, 600, 1200, 600, 1200},
        {DM_PRINTQUALITY | DM_YRESOLUTION, 600, -3, 600, 600}, // a negative Y is not a resolution
        {DM_PRINTQUALITY, -4, 0, 1200, 1200},
        {DM_PRINTQUALITY, -3, 0, 600, 600},
        {DM_PRINTQUALITY, -2, 0, 300, 300},
        {DM_PRINTQUALITY, -1, 0, 150, 150},
        {DM_PRINTQUALITY, -7, 0, 300, 300},
        {DM_PRINTQUALITY | DM_YRESOLUTION, -4, 300, 1200, 300},
        {DM_PRINTQUALITY, 0, 0, 203, 203},         // zero: the device's own
        {0, 600, 0, 203, 203},                     // DM_PRINTQUALITY clear
        {DM_YRESOLUTION, 600, 400, 203, 400},      //
        {DM_PRINTQUALITY, 32767, 0, 32767, 32767}, //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fields << " " << c.quality << " " << c.yResolution);
        DEVMODEW devMode{};
        devMode.dmFields = c.fields;
        devMode.dmPrintQuality = c.quality;
        devMode.dmYResolution = c.yResolution;
        int x = 0;
        int y = 0;
        ResolutionOfDevMode(devMode, 203, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(PageMeasure, PrintableSizeNeverGoesBelowZero) {
    // 254 tenths of a millimetre are one inch, 72 pixels at 72 dpi, where a point is also a pixel.
    // The margins would leave 72 - 100 = -28 across and 72 - 120 = -48 down, so both sizes stop at
    // 0 while the offsets stay.
    const PageGeometry page = MeasurePaper(POINT{254, 254}, Margins{50, 60, 50, 60}, 72, 72);
    EXPECT_EQ(page.physicalWidth, 72);
    EXPECT_EQ(page.offsetX, 50);
    EXPECT_EQ(page.offsetY, 60);
    EXPECT_EQ(page.printableWidth, 0);
    EXPECT_EQ(page.printableHeight, 0);
}

// DC_PAPERS and DC_PAPERSIZE pair up by position. Paper 9 stands there twice, with [1, 1] as the
// second size, and 70 is sixth with only five sizes. The margins are in points, ordered left, top,
// right, bottom; a paper without an entry takes defaultMargins.
const char* const kPrinter = R"({"printers": [
    {"name": "Laser", "port": "lpt1", "driver": "Drv",
     "devmode": {"dmPaperSize": 1, "dmPrintQuality": 600},
     "capabilities": {
        "DC_PAPERS": [1, 9, 256, 9, 40000, 70],
        "DC_PAPERSIZE": [[2159, 2794], [2100, 2970], [1000, 1500], [1, 1], [2540, 2540]],
        "DC_ENUMRESOLUTIONS": [[300, 300], [600, 600]]},
     "defaultMargins": [12, 12, 12, 12],
     "margins": {"256": [0, 0, 0, 0], "9": [18, 36, 18, 72]}},
    {"name": "NoDevmode", "dpi": 203, "capabilities": {"DC_PAPERS": [1], "DC_PAPERSIZE": [[2540, 2540]]}},
    {"name": "Refuses", "createDCFails": true, "devmode": {}}
]})";

struct Measured {
    int physicalWidth;
    int physicalHeight;
    int offsetX;
    int offsetY;
    int horzRes;
    int vertRes;
};

Measured Measure(HDC dc) {
    return {GetDeviceCaps(dc, PHYSICALWIDTH),   GetDeviceCaps(dc, PHYSICALHEIGHT),
            GetDeviceCaps(dc, PHYSICALOFFSETX), GetDeviceCaps(dc, PHYSICALOFFSETY),
            GetDeviceCaps(dc, HORZRES),         GetDeviceCaps(dc, VERTRES)};
}

void ExpectMeasured(HDC dc, const Measured& expected) {
    const Measured got = Measure(dc);
    EXPECT_EQ(got.physicalWidth, expected.physicalWidth);
    EXPECT_EQ(got.physicalHeight, expected.physicalHeight);
    EXPECT_EQ(got.offsetX, expected.offsetX);
    EXPECT_EQ(got.offsetY, expected.offsetY);
    EXPECT_EQ(got.horzRes, expected.horzRes);
    EXPECT_EQ(got.vertRes, expected.vertRes);
}

// DM_PAPERSIZE is set for each mode, but the quality fields are filled whether or not their flags
// are passed, so a test can show that a value without its flag is ignored.
DEVMODEW Mode(SHORT paper, DWORD fields, SHORT quality, SHORT yResolution = 0) {
    DEVMODEW devMode{};
    devMode.dmSize = sizeof(DEVMODEW);
    devMode.dmFields = DM_PAPERSIZE | fields;
    devMode.dmPaperSize = paper;
    devMode.dmPrintQuality = quality;
    devMode.dmYResolution = yResolution;
    return devMode;
}

class DeviceContext : public spooler_test::SpoolerTest {
protected:
    void SetUp() override { UseDescription(kPrinter); }
};

// Letter is 2159 x 2794: 5100 x 6600 pixels at 600 dpi. Twelve points are 12 * 600 / 72 = 100
// pixels, taken off on both sides, which leaves 4900 x 6400.
TEST_F(DeviceContext, LetterAt600DpiWithTwelvePointMargins) {
    const DEVMODEW devMode = Mode(1, DM_PRINTQUALITY, 600);
    HDC dc = CreateDCW(u"Drv", u"Laser", nullptr, &devMode);
    ASSERT_NE(dc, nullptr);
    ExpectMeasured(dc, {5100, 6600, 100, 100, 4900, 6400});
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(dc, 12345), 0); // an index without a measurement
    EXPECT_TRUE(DeleteDC(dc));
}

// Own margins: 2100 * 300 / 254 = 2480 wide, less 75 on each side = 2330; 3508 high, less 150
// above and 300 below = 3058. Paper 40000 is -25536 as a SHORT and still has to match the unsigned
// id in the list; at 100 dpi its 12 points are 16.67, so 17 pixels, and 1000 - 34 = 966. A paper
// with no size measures 0, yet its offsets stay.
TEST_F(DeviceContext, PapersResolutionsAndMargins) {
    struct Case {
        const char* what;
        DEVMODEW devMode;
        Measured expected;
    };
    const Case cases[] = {
        {"own margins", Mode(9, DM_PRINTQUALITY, 300), {2480, 3508, 75, 150, 2330, 3058}},
        {"borderless", Mode(256, DM_PRINTQUALITY, 600), {2362, 3543, 0, 0, 2362, 3543}},
        {"Y resolution",
         Mode(1, DM_PRINTQUALITY | DM_YRESOLUTION, 600, 300),
         {5100, 3300, 100, 50, 4900, 3200}},
        {"quality code", Mode(1, DM_PRINTQUALITY, -4), {10200, 13200, 200, 200, 9800, 12800}},
        {"no quality: first resolution", Mode(1, 0, 600), {2550, 3300, 50, 50, 2450, 3200}},
        {"unknown paper", Mode(8, DM_PRINTQUALITY, 600), {0, 0, 100, 100, 0, 0}},
        {"low 16 bits of the id",
         Mode(static_cast<SHORT>(40000), DM_PRINTQUALITY, 100),
         {1000, 1000, 17, 17, 966, 966}},
        {"listed without a size", Mode(70, DM_PRINTQUALITY, 600), {0, 0, 100, 100, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HDC dc = CreateDCW(nullptr, u"Laser", nullptr, &c.devMode);
        ASSERT_NE(dc, nullptr);
        ExpectMeasured(dc, c.expected);
        EXPECT_TRUE(DeleteDC(dc));
    }
}

TEST_F(DeviceContext, FirstPositionOfARepeatedPaperCounts) {
    // At 254 dpi a tenth of a millimetre is one pixel, so the width reads as the listed size.
    const DEVMODEW devMode = Mode(9, DM_PRINTQUALITY, 254);
    HDC dc = CreateDCW(nullptr, u"Laser", nullptr, &devMode);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 2100); // [2100, 2970], not the later [1, 1]
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(DeviceContext, KeepsItsOwnCopyUntilReset) {
    DEVMODEW devMode = Mode(1, DM_PRINTQUALITY, 600);
    HDC dc = CreateDCW(nullptr, u"Laser", nullptr, &devMode);
    ASSERT_NE(dc, nullptr);

    devMode.dmPaperSize = 9;
    devMode.dmPrintQuality = 300;
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 5100); // still Letter at 600

    EXPECT_EQ(ResetDCW(dc, &devMode), dc);
    ExpectMeasured(dc, {2480, 3508, 75, 150, 2330, 3058});

    EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 2480); // a failed reset changes nothing
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(DeviceContext, WithoutDeviceModeUsesThePrinters) {
    HDC laser = CreateDCW(nullptr, u"Laser", nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(laser, PHYSICALWIDTH), 5100); // its devmode: Letter at 600
    EXPECT_TRUE(DeleteDC(laser));

    HDC bare = CreateDCW(nullptr, u"NoDevmode", nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(GetDeviceCaps(bare, PHYSICALWIDTH), 0); // paper id 0 is not listed
    EXPECT_EQ(GetDeviceCaps(bare, LOGPIXELSX), 203);
    // Neither quality nor its flag is given, so the printer's dpi applies: 2540 * 203 / 254 =
    // 2030.
    const DEVMODEW square = Mode(1, 0, 0);
    EXPECT_EQ(ResetDCW(bare, &square), bare);
    EXPECT_EQ(GetDeviceCaps(bare, PHYSICALWIDTH), 2030); // 254 mm at the file's dpi
    EXPECT_TRUE(DeleteDC(bare));
}

TEST_F(DeviceContext, Failures) {
    const DEVMODEW devMode = Mode(1, 0, 0);
    struct Case {
        const char16_t* device;
        DWORD error;
    };
    const Case cases[] = {
        {u"Refuses", ERROR_GEN_FAILURE},
        {u"Nobody", ERROR_INVALID_PRINTER_NAME},
        {nullptr, ERROR_INVALID_PARAMETER},
        {u"", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Clears the error left by the case before, so a call that sets none cannot pass by
        // accident.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateDCW(nullptr, c.device, nullptr, &devMode), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }

    // A second DeleteDC must be refused, as must measuring or resetting through the ended handle:
    // 0 and null are the failure answers of those two calls.
    HDC dc = CreateDCW(nullptr, u"Laser", nullptr, &devMode);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_EQ(ResetDCW(dc, &devMode), nullptr);
    EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
    EXPECT_FALSE(DeleteDC(nullptr));
}

} // namespace
