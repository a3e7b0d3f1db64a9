// The PPD of a replica queue: the numbers that measure back to what was recorded, the names a
// queue gives standard and driver papers and bins, and what the text offers.
#include "tools/propset/ReplicaPpd.h"
#include "platform/text/Utf.h"
#include "tests/report/ReportTestSupport.h"
#include "tools/propset/PpdGeometry.h"
#include "tools/propset/ReplicaRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace report_test {
namespace {

// A paper as a PPD gives it, in points.
struct PpdPaper {
    // The origin is the lower left corner of the sheet and y grows upward, so right and top are
    // positions and not margins. The order of the fields matters, since the tests fill them by
    // braces.
    double width, length, left, bottom, right, top;
};

// Rounds to the nearest pixel with halves going up: 14.17 points at 300 dpi is 59.04, so pixel 59.
std::int64_t Px(double points, std::int32_t dpi) {
    return static_cast<std::int64_t>(std::floor(points * dpi / 72 + 0.5));
}
std::int32_t Tenths(double points) {
    return static_cast<std::int32_t>(std::lround(points * 254 / 72));
}

// What a CUPS queue and the collector record for the paper at one resolution: the queue's pixels
// of each edge, turned into master units as the collector does.
PaperMeasurement Measure(const PpdPaper& p, std::int64_t masterX, std::int64_t masterY, std::int32_t dpiX,
                         std::int32_t dpiY) {
    // An area that reaches past the sheet is cut to it before any rounding: with a width of
    // 420.94, a left edge of -3 becomes 0 and a right edge of 425 becomes 420.94.
    const double left = std::clamp(p.left, 0.0, p.width), right = std::clamp(p.right, 0.0, p.width);
    const double bottom = std::clamp(p.bottom, 0.0, p.length), top = std::clamp(p.top, 0.0, p.length);
    // Master units per pixel. The division is whole, so each resolution has to divide its master
    // unit without a remainder: 1200 / 300 is 4, and 60900 serves both 203 dpi (300) and 300 dpi
    // (203).
    const std::int64_t sx = masterX / dpiX, sy = masterY / dpiY;
    const std::int64_t physW = Px(p.width, dpiX) * sx, physH = Px(p.length, dpiY) * sy;
    // Recorded origins count down from the upper edge, where PPD positions count up from the lower
    // one, hence length minus top.
    const std::int64_t originX = Px(left, dpiX) * sx, originY = Px(p.length - top, dpiY) * sy;
    // The extent is the difference of two rounded edges, not a rounded width. Edges at 1.4 and 3.6
    // pixels become 1 and 4, which is 3 pixels, where the width of 2.2 alone would round to 2.
    const std::int64_t horz = (Px(right, dpiX) - Px(left, dpiX)) * sx;
    const std::int64_t vert = (Px(p.length - bottom, dpiY) - Px(p.length - top, dpiY)) * sy;
    // Tenths of a millimetre to master units, cut and not rounded: 2100 tenths at 1200 units per
    // inch is 9921.26, so 9921. Regrouping the floating-point steps could move a result that lies
    // next to a whole number by one unit.
    const auto units = [](std::int32_t tenths, std::int64_t m) {
        return static_cast<std::int64_t>(std::trunc(((tenths / 2.54) * static_cast<double>(m)) / 100));
    };
    // The page comes from the tenths while physW and physH come from whole pixels, so the two can
    // differ slightly. A4 at 300 dpi and 1200 units is 9921 here against 2480 pixels x 4 = 9920
    // there.
    const std::int64_t pageW = units(Tenths(p.width), masterX), pageH = units(Tenths(p.length), masterY);
    PaperMeasurement m;
    m.dpiX = dpiX;
    m.dpiY = dpiY;
    m.originX = static_cast<std::int32_t>(originX);
    m.originY = static_cast<std::int32_t>(originY);
    // The origin cancels out, which leaves the page less the sheet in pixels plus the printable
    // pixels. For the A4 case at 300 dpi that is 9921 - 9920 + 9448 = 9449, one unit more than the
    // pixels alone would give.
    m.printableWidth = static_cast<std::int32_t>(pageW - (originX + physW - (horz + originX)));
    m.printableHeight = static_cast<std::int32_t>(pageH - (originY + physH - (vert + originY)));
    return m;
}

// There is no tolerance: a measurement that is off by a single master unit counts as different.
bool operator==(const PaperMeasurement& a, const PaperMeasurement& b) {
    return a.dpiX == b.dpiX && a.dpiY == b.dpiY && a.printableWidth == b.printableWidth &&
           a.printableHeight == b.printableHeight && a.originX == b.originX && a.originY == b.originY;
}

// A round trip: points are measured at several resolutions, solved back from those measurements,
// written as text, read again and measured again. One set of numbers has to satisfy every
// resolution of its case at once.
TEST(PpdGeometry, NumbersMeasureBackToEveryRecordedResolution) {
    const struct {
        const char* what;
        PpdPaper paper;
        std::int64_t masterX, masterY;
        // Pairs of resolution across and down. A new case needs master units that are multiples of
        // these, or Measure would work with a cut-off number of units per pixel.
        std::vector<std::pair<std::int32_t, std::int32_t>> resolutions;
    } cases[] = {
        {"A4 with margins of 5 mm",
         {595.276, 841.89, 14.17, 14.17, 581.1, 827.72},
         1200,
         1200,
         {{300, 300}, {600, 600}, {1200, 1200}}},
        {"Letter with uneven fractions",
         {612, 792, 12.345, 17.891, 599.013, 780.5},
         3600,
         3600,
         {{360, 360}, {720, 720}}},
        {"one resolution finer across", {595, 842, 18, 36, 577, 806}, 1200, 600, {{600, 600}, {1200, 600}}},
        {"an area beyond its paper",
         {420.94, 595.28, -3, -3, 425, 600},
         1200,
         1200,
         {{300, 300}, {600, 600}, {1200, 1200}}},
        {"borderless", {288, 432, 0, 0, 288, 432}, 1200, 1200, {{300, 300}, {1200, 1200}}},
        {"a label at 203 dpi", {90, 18, 1.5, 0.75, 88.5, 17.25}, 60900, 60900, {{203, 203}, {300, 300}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PaperMeasurement> recorded;
        for (const auto& [x, y] : c.resolutions)
            recorded.push_back(Measure(c.paper, c.masterX, c.masterY, x, y));
        // The solver sees the paper size in tenths only, so it cannot simply hand back the points
        // the case started from.
        const PpdPaperNumbers n =
            SolvePaperNumbers(Tenths(c.paper.width), Tenths(c.paper.length), c.masterX, c.masterY, recorded);
        EXPECT_TRUE(n.exact);
        const PpdPaper solved{n.width, n.length, n.left, n.bottom, n.right, n.top};
        // Read back as the PPD writes the numbers.
        const PpdPaper written{std::stod(PointsText(solved.width)), std::stod(PointsText(solved.length)),
                               std::stod(PointsText(solved.left)),  std::stod(PointsText(solved.bottom)),
                               std::stod(PointsText(solved.right)), std::stod(PointsText(solved.top))};
        // Sizes are compared in tenths because different points can stand for the same recorded
        // size: 595.276 and 595.2756 both give 2100.
        EXPECT_EQ(Tenths(written.width), Tenths(c.paper.width));
        EXPECT_EQ(Tenths(written.length), Tenths(c.paper.length));
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            // The resolution across is enough to tell the entries of a case apart, also where the
            // one down stays at 600.
            SCOPED_TRACE(c.resolutions[i].first);
            EXPECT_TRUE(Measure(written, c.masterX, c.masterY, c.resolutions[i].first,
                                c.resolutions[i].second) == recorded[i]);
        }
    }
}

// A left margin of 10 points at 300 dpi is 42 pixels of 2 units, so 84; one of 20 points at 600
// dpi is 167 units. No single edge rounds to both, and the solver has to say so through `exact`
// while still giving usable numbers.
TEST(PpdGeometry, MeasurementsThatNoNumbersMeetKeepTheFinestResolution) {
    // At 300 dpi margins of 10 points, at 600 dpi of 20: no edge is both.
    const PpdPaper narrow{595, 842, 10, 10, 585, 832}, wide{595, 842, 20, 20, 575, 822};
    // The finest resolution comes last, so recorded[1] is the measurement that the fallback has to
    // meet.
    const std::vector<PaperMeasurement> recorded{Measure(narrow, 600, 600, 300, 300),
                                                 Measure(wide, 600, 600, 600, 600)};
    const PpdPaperNumbers n = SolvePaperNumbers(Tenths(595), Tenths(842), 600, 600, recorded);
    EXPECT_FALSE(n.exact);
    EXPECT_TRUE(Measure({n.width, n.length, n.left, n.bottom, n.right, n.top}, 600, 600, 600, 600) ==
                recorded[1]);
}

TEST(PpdGeometry, AnUnmeasuredPaperIsPrintableToItsEdges) {
    // A4 as CUPS records it, 2099 x 2970 tenths of a millimetre: 595 x 842 points.
    const PpdPaperNumbers n = SolvePaperNumbers(2099, 2970, 600, 600, {});
    // 2099 tenths is 594.99 points and 2970 is 841.89, but the whole numbers 595 and 842 round to
    // the same tenths and are the ones expected.
    EXPECT_EQ(PointsText(n.width), "595");
    EXPECT_EQ(PointsText(n.length), "842");
    EXPECT_EQ(n.left, 0);
    EXPECT_EQ(n.bottom, 0);
    EXPECT_EQ(n.right, n.width);
    EXPECT_EQ(n.top, n.length);
    // The text keeps four decimals, drops zeros at the end, and gives a tiny negative number as 0
    // without a sign.
    EXPECT_EQ(PointsText(595.2756), "595.2756");
    EXPECT_EQ(PointsText(18.5000), "18.5");
    EXPECT_EQ(PointsText(-0.00001), "0");
}

// The lines of `text` that start with `start`.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // Near the end of the text compare takes only the characters that are left, so a short
        // last line simply does not match.
        if (text.compare(at, start.size(), start) == 0)
            lines.push_back(text.substr(at, end - at));
        // Steps over the line feed. After a last line without one, this lands past the end and
        // stops the loop.
        at = end + 1;
    }
    return lines;
}

// Gives a printer of its own to each caller, so a test can change its fields before making the PPD
// without touching another test.
ReplicaPrinter SamplePrinter() {
    return ReadReplicaPrinter("Printer0000", SampleRecord(u"Front desk"), "");
}

// Whole lists of lines are compared, so an extra line or a changed order fails as well as a wrong
// name. Sizes are short numbers that round back to the record: 1190.6 points is 4200 tenths, which
// 1191 would miss by two.
TEST(ReplicaPpd, StandardPapersAndBinsKeepTheirUsualNamesDriverOnesGetTheirOwn) {
    const std::string text = MakeReplicaPpd(SamplePrinter()).text;
    // In the driver's order: the GPD options first (Letter, the photo paper), then A3.
    EXPECT_EQ(LinesStarting(text, "*PaperDimension "),
              (std::vector<std::string>{"*PaperDimension Letter/Letter: \"612 792\"",
                                        "*PaperDimension Photo10x15/Photo 10x15: \"288 432\"",
                                        "*PaperDimension A3/A3: \"842 1190.6\""}));
    EXPECT_EQ(LinesStarting(text, "*DefaultPageSize: "),
              std::vector<std::string>{"*DefaultPageSize: Letter"});
    // Letter measured 4900 x 6400 at 100, 100 units of 600 per inch: 12 points in from every edge.
    EXPECT_EQ(LinesStarting(text, "*ImageableArea Letter"),
              std::vector<std::string>{"*ImageableArea Letter/Letter: \"12 12 600 780\""});
    // Bin 15 is no standard slot of a queue, and its name is one: it gets a keyword of its own.
    EXPECT_EQ(LinesStarting(text, "*InputSlot "),
              (std::vector<std::string>{"*InputSlot Upper/Upper: \"\"", "*InputSlot Auto/Auto: \"\"",
                                        "*InputSlot Tray15/Manual: \"\""}));
    EXPECT_EQ(LinesStarting(text, "*DefaultInputSlot: "),
              std::vector<std::string>{"*DefaultInputSlot: Auto"});
    EXPECT_EQ(LinesStarting(text, "*Resolution "),
              (std::vector<std::string>{
                  "*Resolution 300dpi/300 dpi: \"<</HWResolution[300 300]>>setpagedevice\"",
                  "*Resolution 600dpi/600 dpi: \"<</HWResolution[600 600]>>setpagedevice\""}));
    // The default is the record's own and not the first in the list, which is 300dpi.
    EXPECT_EQ(LinesStarting(text, "*DefaultResolution: "),
              std::vector<std::string>{"*DefaultResolution: 600dpi"});
    // PDF reaches the device as it came.
    EXPECT_EQ(LinesStarting(text, "*cupsFilter2: "),
              std::vector<std::string>{"*cupsFilter2: \"application/pdf application/pdf 0 -\""});
    EXPECT_EQ(LinesStarting(text, "*ModelName: "),
              std::vector<std::string>{"*ModelName: \"Sample Laser Driver\""});
}

// One printer is changed step by step, so each block also carries the settings of the blocks
// before it.
TEST(ReplicaPpd, OffersWhatTheRecordHasAndNothingElse) {
    ReplicaPrinter printer = SamplePrinter();
    std::string text = MakeReplicaPpd(printer).text;
    EXPECT_EQ(LinesStarting(text, "*ColorDevice: "), std::vector<std::string>{"*ColorDevice: True"});
    EXPECT_EQ(LinesStarting(text, "*DefaultColorModel: "),
              std::vector<std::string>{"*DefaultColorModel: RGB"});
    EXPECT_EQ(LinesStarting(text, "*OpenUI *Collate"),
              std::vector<std::string>{"*OpenUI *Collate/Collate: Boolean"});
    EXPECT_TRUE(LinesStarting(text, "*OpenUI *Duplex").empty());         // Duplex 0
    EXPECT_TRUE(LinesStarting(text, "*OpenUI *StapleLocation").empty()); // a failed query
    EXPECT_TRUE(LinesStarting(text, "*CustomPageSize").empty());         // no extents recorded

    // `duplex` and `staple` bring the options into the text, while `duplexMode` and `color` choose
    // among the values: 3 is expected as DuplexTumble and 1 as Gray, even on a colour device.
    printer.duplex = 1;
    printer.duplexMode = 3;
    printer.staple = 1;
    printer.colorDevice = 1;
    printer.color = 1;
    printer.orientation = 90;
    // Extents beyond the papers: custom sizes from 3 x 5 to 13 x 19 inches.
    printer.minExtent = (1270 << 16) | 762;
    // The low 16 bits hold the width and the high ones the height, in tenths of a millimetre: 3302
    // is 13 inches or 936 points, and 4826 is 19 inches or 1368 points.
    printer.maxExtent = (4826 << 16) | 3302;
    // The earlier text does not follow the changed fields, so it has to be made again after each
    // change.
    text = MakeReplicaPpd(printer).text;
    EXPECT_EQ(LinesStarting(text, "*DefaultDuplex: "),
              std::vector<std::string>{"*DefaultDuplex: DuplexTumble"});
    // Only the number of choices is checked here; of their spellings, the line above covers just
    // the default.
    EXPECT_EQ(LinesStarting(text, "*Duplex ").size(), 3u);
    EXPECT_EQ(LinesStarting(text, "*DefaultStapleLocation: "),
              std::vector<std::string>{"*DefaultStapleLocation: None"});
    EXPECT_EQ(LinesStarting(text, "*DefaultColorModel: "),
              std::vector<std::string>{"*DefaultColorModel: Gray"});
    EXPECT_EQ(LinesStarting(text, "*LandscapeOrientation: "),
              std::vector<std::string>{"*LandscapeOrientation: Plus90"});
    // The line holds the parameter's place in the order, its type, and then the smallest and
    // largest value in points.
    EXPECT_EQ(LinesStarting(text, "*ParamCustomPageSize Width: "),
              std::vector<std::string>{"*ParamCustomPageSize Width: 1 points 216 936"});
    EXPECT_EQ(LinesStarting(text, "*ParamCustomPageSize Height: "),
              std::vector<std::string>{"*ParamCustomPageSize Height: 2 points 360 1368"});

    // A default that names none of the papers or bins stays one that names none.
    printer.paper = 77;
    printer.bin = 0;
    text = MakeReplicaPpd(printer).text;
    EXPECT_EQ(LinesStarting(text, "*DefaultPageSize: "),
              std::vector<std::string>{"*DefaultPageSize: Unknown"});
    EXPECT_EQ(LinesStarting(text, "*DefaultInputSlot: "),
              std::vector<std::string>{"*DefaultInputSlot: Unknown"});
    // And of the resolutions, when the record knows none of them as its default.
    printer.dpiX.reset();
    printer.dpiY.reset();
    text = MakeReplicaPpd(printer).text;
    EXPECT_EQ(LinesStarting(text, "*DefaultResolution: "),
              std::vector<std::string>{"*DefaultResolution: Unknown"});
}

// The keyword before the slash and the translation after it follow different rules: a keyword
// drops what is not a letter or digit, while a translation keeps such characters, as hex in angle
// brackets where the PPD syntax gives them a meaning.
TEST(ReplicaPpd, NamesBecomeTranslationsThatReadBackAsThey) {
    ReplicaPrinter printer = SamplePrinter();
    printer.papers[1].name = "Foto: 10<15> \"x\"";
    printer.papers[2].name = "A3 Übergröße";                       // Latin-1: one byte each
    printer.bins[0].name = platform::Utf16ToUtf8(u"\u4E0A\u6BB5"); // beyond Latin-1: its UTF-8 bytes
    const std::string text = MakeReplicaPpd(printer).text;
    EXPECT_EQ(
        LinesStarting(text, "*PaperDimension Foto"),
        std::vector<std::string>{"*PaperDimension Foto1015x/Foto<3A> 10<3C>15<3E> <22>x<22>: \"288 432\""});
    // The keyword stays A3 although the name has changed. The expected literal is split because b
    // and e are hex digits and would otherwise be read as part of the escape before them.
    EXPECT_EQ(LinesStarting(text, "*PaperDimension A3/"),
              std::vector<std::string>{"*PaperDimension A3/A3 \xDC"
                                       "bergr\xF6\xDF"
                                       "e: \"842 1190.6\""});
    // These two characters take three UTF-8 bytes each, and the bytes pass through unchanged.
    EXPECT_EQ(LinesStarting(text, "*InputSlot Upper/"),
              std::vector<std::string>{"*InputSlot Upper/\xE4\xB8\x8A\xE6\xAE\xB5: \"\""});
}

// A driver paper may not take the keyword of a standard one, or two papers would share it. Where
// its name is unusable, the keyword falls back to Paper and the id.
TEST(ReplicaPpd, DriverKeywordsAvoidStandardSpellingsAndEachOther) {
    ReplicaPrinter printer = SamplePrinter();
    // The first two names are standard spellings, the next two both shrink to BigWide, and the
    // last leaves nothing to build on. The earlier of the two equal ones keeps BigWide and the
    // later becomes Paper259.
    printer.papers = {{256, "A4", 2100, 2970, {}},
                      {257, "DL", 1100, 2200, {}},
                      {258, "Big/Wide", 3000, 4000, {}},
                      {259, "Big Wide", 3000, 4000, {}},
                      {260, "", 1000, 1000, {}}};
    const std::string text = MakeReplicaPpd(printer).text;
    std::vector<std::string> keywords;
    // "*PaperDimension " is 16 characters long, so the keyword runs from there to the slash that
    // starts the translation.
    for (const std::string& line : LinesStarting(text, "*PaperDimension "))
        keywords.push_back(line.substr(16, line.find('/') - 16));
    EXPECT_EQ(keywords,
              (std::vector<std::string>{"Paper256", "Paper257", "BigWide", "Paper259", "Paper260"}));
}

// Separators and other characters that file names cannot hold become underscores one for one, and
// a leading dot gets an underscore before it. "../../etc/passwd" so becomes ".._.._etc_passwd" and
// then "_.._.._etc_passwd".
TEST(ReplicaPpd, FileStemsHoldNoPathAndAreNeverEmpty) {
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {{"Office Laser", "Office_Laser"},
                 {"../../etc/passwd", "_.._.._etc_passwd"},
                 {"\\\\srv\\Office", "__srv_Office"},
                 {"", "_"},
                 {".hidden", "_.hidden"},
                 {"a:b*c?\"d<e>|", "a_b_c__d_e__"}};
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileStem(c.name), c.stem) << c.name;
    // Long names are cut to 200 characters.
    EXPECT_EQ(SafeFileStem(std::string(300, 'x')).size(), 200u);
}

TEST(ReplicaRecord, MeasurementsComeFromTheDumpFilesBesideTheInventory) {
    TempFolder folder;
    // A paper name with ", " in it, and a custom paper line with its page size.
    WriteBytes(folder.Path("Front desk.standardpapers"),
               "300, 300, 1, Letter, 4900, 6400, 100, 100\n600, 600, 1, Letter, 4898, 6398, 100, 102\n");
    // The name takes up three of the comma-separated fields here. After it come the page of 2400 x
    // 3600, the printable size of 2376 x 3576 and the origin 12, 12; a standard line has no page
    // size.
    WriteBytes(folder.Path("Front desk.custompapers"),
               "300, 300, 256, Photo, 10, 15, 2400, 3600, 2376, 3576, 12, 12\n");
    PropertySet record = SampleRecord(u"Front desk");
    PropertySet names;
    // The keys carry the same ids as the third field of the dump lines, which ties a name to its
    // measurements.
    names.Set("Paper_1", u"Letter");
    names.Set("Paper_256", u"Photo, 10, 15");
    names.Set("Paper_8", u"A3");
    record.SetSet("PaperNames", names);
    PropertySet resources;
    resources.Set("StringResources0000", u"Photo, 10, 15");
    record.SetSet("StringResources", resources);
    const ReplicaPrinter printer = ReadReplicaPrinter("Printer0000", record, folder.Path());
    // A fatal check, since the lines below index into the list.
    ASSERT_EQ(printer.papers.size(), 3u);
    EXPECT_TRUE(printer.dumpsRead);
    EXPECT_EQ(printer.papers[0].measurements.size(), 2u);
    // Measurements keep the order of the lines in the file, so index 1 is the one at 600 dpi.
    EXPECT_EQ(printer.papers[0].measurements[1].printableHeight, 6398);
    ASSERT_EQ(printer.papers[1].measurements.size(), 1u);
    // An origin of 12 shows that the commas in the name did not shift the fields after it.
    EXPECT_EQ(printer.papers[1].measurements[0].originX, 12);
    EXPECT_TRUE(printer.papers[2].measurements.empty()); // A3 was never printable
    // So its area prints nothing.
    EXPECT_EQ(LinesStarting(MakeReplicaPpd(printer).text, "*ImageableArea A3"),
              std::vector<std::string>{"*ImageableArea A3/A3: \"842 1190.6 0 0\""});
}

// A printer whose dump files were given another name, as a later printer on a taken name's are,
// is measured from those files and not from the files of the printer whose name they share.
TEST(ReplicaRecord, TheDumpFilesNamedForThePrinterAreRead) {
    TempFolder folder;
    WriteBytes(folder.Path("Front desk.standardpapers"), "300, 300, 1, Letter, 4900, 6400, 100, 100\n");
    // An empty dump file is valid and just adds no papers.
    WriteBytes(folder.Path("Front desk.custompapers"), "");
    WriteBytes(folder.Path("Front desk (2).standardpapers"), "600, 600, 1, Letter, 4898, 6398, 100, 102\n");
    WriteBytes(folder.Path("Front desk (2).custompapers"), "");
    // The last argument gives the name of the dump files. The record still says "Front desk", so
    // without it the other printer's files would match.
    const ReplicaPrinter printer =
        ReadReplicaPrinter("Printer0001", SampleRecord(u"Front desk"), folder.Path(), "Front desk (2)");
    ASSERT_FALSE(printer.papers.empty());
    ASSERT_EQ(printer.papers[0].measurements.size(), 1u);
    // The two files differ in resolution, which shows which of them was read.
    EXPECT_EQ(printer.papers[0].measurements[0].dpiX, 600);
}

// A dump file that is not what harvestor writes is no measurement to build a PPD on: the record is
// refused, naming the file, rather than built from the lines that could be read.
TEST(ReplicaRecord, ADamagedDumpFileIsADamagedRecord) {
    TempFolder folder;
    // The second line breaks off after the printable width, without the height and the origin. The
    // first line is sound, so a reader that skipped bad lines would still find a measurement.
    WriteBytes(folder.Path("Front desk.standardpapers"),
               "300, 300, 1, Letter, 4900, 6400, 100, 100\n600, 600, 1, Letter, 4898\n");
    WriteBytes(folder.Path("Front desk.custompapers"), "");
    // Caught by hand because the message is checked too: it has to give the file and the line,
    // counted from 1.
    try {
        ReadReplicaPrinter("Printer0000", SampleRecord(u"Front desk"), folder.Path());
        ADD_FAILURE() << "a damaged dump file was read";
    } catch (const ReplicaFault& fault) {
        EXPECT_NE(std::string(fault.what()).find("Front desk.standardpapers: line 2 is not"),
                  std::string::npos)
            << fault.what();
    }
}

TEST(ReplicaRecord, ARecordWithoutPapersOrWithDamagedEntriesIsRefused) {
    PropertySet noPapers = SampleRecord(u"P");
    // An empty set takes the place of the sample's sizes, so the record is sound in all but this.
    noPapers.SetSet("PaperSizes", PropertySet());
    PropertySet badSize = SampleRecord(u"P");
    PropertySet sizes;
    sizes.Set("Paper_1", u"wide");
    badSize.SetSet("PaperSizes", sizes);
    PropertySet badResolution = SampleRecord(u"P");
    PropertySet resolutions;
    // A single number without the x between two. The entry is set as Resolution0000, but the
    // message spells it Resolution0.
    resolutions.Set("Resolution0000", u"600");
    badResolution.SetSet("Resolutions", resolutions);
    const struct {
        PropertySet record;
        const char* fault;
    } cases[] = {{noPapers, "Printer0000 (P) has no papers"},
                 {badSize, "Printer0000/PaperSizes/Paper_1 is not WIDTHxLENGTH"},
                 {badResolution, "Printer0000/Resolutions/Resolution0 is not XxY"}};
    for (const auto& c : cases) {
        try {
            // Each record has one fault only, so the message can be tied to it. Reaching the next
            // line means that the record was accepted.
            ReadReplicaPrinter("Printer0000", c.record, "");
            ADD_FAILURE() << c.fault;
        } catch (const ReplicaFault& fault) {
            EXPECT_NE(std::string(fault.what()).find(c.fault), std::string::npos) << fault.what();
        }
    }
}

} // namespace
} // namespace report_test
