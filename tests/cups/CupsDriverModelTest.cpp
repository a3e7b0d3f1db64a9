// What the CUPS backend makes of PPD texts of the shapes real drivers write: resolutions set by
// quality or media options, extents of rolls, printable areas measured from the PPD's points.
#include "platform/spooler/cups/CupsDriverModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace platform;

namespace {

// Stands ahead of the PPD texts in these tests. It ends in a line break, so a body appended to it
// starts on a line of its own. The test that reads a text from a file searches it for the exact
// *ModelName line and replaces that, so the two spellings must stay the same.
constexpr const char* kHeader = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TEST.PPD"
*Manufacturer: "Test"
*Product: "(Test)"
*ModelName: "Test"
*NickName: "Test"
*ShortNickName: "Test"
*PSVersion: "(3010.000) 0"
)PPD";

// unique_ptr calls its deleter only for a pointer that is not null, so a failed fopen gets as far
// as the ASSERT_TRUE on the pointer without fclose being given null.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Keeps the rejections next to the model they came with, so that a test can check both the
// settings and the words of the warning from a single read.
struct Loaded {
    CupsDriverModel model;
    CupsOptionRejections rejections;
};

// Uses EXPECT_TRUE because gtest's ASSERT_ macros return without a value and cannot stand in a
// function that returns one. After a failed read the test therefore goes on with whatever the
// model holds, and the printed fault is the first thing to look at. The queue facts are empty: a
// test that needs user options calls ReadDriverModel itself.
Loaded Read(const std::string& body) {
    Loaded loaded;
    std::string fault;
    EXPECT_TRUE(ReadDriverModel(std::string(kHeader) + body, u"test", CupsQueueFacts{}, loaded.model,
                                loaded.rejections, fault))
        << fault;
    return loaded;
}

// The two signed 16-bit halves of an extent, as a Windows caller reads its POINTS structure.
struct Extent {
    // Both members are signed, as in POINTS: a half above 32767 would show up here as a negative
    // extent.
    std::int16_t width;
    std::int16_t length;
};

// Takes the width from the low 16 bits of the capability's count and the length from the high 16.
// A width of 9144 and a length of 32767 arrive as 0x7FFF23B8. The count is made unsigned first, so
// that the shift brings in no sign bits. at() throws when the model lacks the capability, which
// fails the test.
Extent ExtentOf(const CupsDriverModel& model, WORD capability) {
    const auto value = static_cast<std::uint32_t>(model.capabilities.at(capability).count);
    return Extent{static_cast<std::int16_t>(value & 0xFFFF), static_cast<std::int16_t>(value >> 16)};
}

// A PPD's text reaches libcups through a file in TMPDIR on disk, not through one in memory that
// would hold the text a second time: where TMPDIR cannot take a file, the text cannot be read. Each
// reading thread makes its file once, so each case runs on a thread of its own.
TEST(CupsDriverModel, TheTextReachesLibcupsThroughAFileInTheTemporaryFolder) {
    // The pointer may point into the environment, which setenv changes, so the value is copied
    // before the first change. Afterwards the pointer serves only to tell an unset variable from a
    // set one.
    const char* saved = std::getenv("TMPDIR");
    const std::string kept = saved ? saved : "";
    const struct {
        const char* folder;
        bool read;
    } cases[] = {{"/nonexistent-harvestor-tmpdir", false}, {"/tmp", true}};
    // The folder that fails comes first. If the second case reused anything from the first, it
    // could not succeed, so the pair also shows that a new thread starts afresh.
    for (const auto& c : cases) {
        ::setenv("TMPDIR", c.folder, 1);
        bool read = false;
        std::string fault;
        // The lambda writes to read and fault by reference. Joining at once makes both ready for
        // the check below, and also keeps the next setenv from running while the thread may still
        // be looking at the environment.
        std::thread([&] {
            Loaded loaded;
            // A header and a default page size without any *PageSize option are enough for a
            // successful read, so the outcome depends on the folder alone.
            read = ReadDriverModel(std::string(kHeader) + "*DefaultPageSize: A4\n", u"test", CupsQueueFacts{},
                                   loaded.model, loaded.rejections, fault);
        }).join();
        EXPECT_EQ(read, c.read) << c.folder << ": " << fault;
    }
    // The environment belongs to the whole process, so later tests would inherit the changed
    // folder. A variable that was unset is removed again, since an empty TMPDIR is not the same as
    // none.
    if (saved)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// A text that also lies in a file (the PPD store's) reaches libcups from that file, through a pipe
// that needs no copy of it and no temporary file; where the file cannot be read that way, the text
// itself is read. The text in the file differs from the one passed in its model name, so that the
// model tells which was read; it is larger than a pipe holds unless told otherwise, and begins off
// a page.
TEST(CupsDriverModel, ATextInAFileIsReadFromTheFileItself) {
    std::string sizes = "*OpenUI *PageSize: PickOne\n*DefaultPageSize: S0\n";
    std::string dimensions;
    // Chosen for the length of the text: a size takes up to 121 characters over its three lines,
    // so 600 of them come to about 72,000, above the 65,536 asserted below.
    constexpr int kSizes = 600;
    for (int i = 0; i < kSizes; ++i) {
        // Every size has its own name and its own dimensions, from S0 at 200 x 300 points to S599
        // at 799 x 899, so that none can be taken for a duplicate of another.
        const std::string name = "S" + std::to_string(i);
        const std::string points = std::to_string(200 + i) + " " + std::to_string(300 + i);
        sizes += "*PageSize " + name + ": \"<</PageSize[" + points + "]>>setpagedevice\"\n";
        // Collected apart from the choices because these lines follow *CloseUI. The last sizes are
        // thus complete only when the end of the text has been read.
        dimensions += "*PaperDimension " + name + ": \"" + points + "\"\n*ImageableArea " + name +
                      ": \"0 0 " + points + "\"\n";
    }
    const std::string body = sizes + "*CloseUI: *PageSize\n" + dimensions;
    // Replaces the header's model name and nothing else. Were the line not found, find would give
    // npos and replace would throw, so a changed header cannot pass unnoticed.
    const auto named = [&](const std::string& model) {
        std::string text = kHeader + body;
        const std::string from = "*ModelName: \"Test\"";
        return text.replace(text.find(from), from.size(), "*ModelName: \"" + model + "\"");
    };
    // Both names have seven letters. The place handed over below consists of a descriptor and an
    // offset, without a length, so the two texts must be equally long for the one in the file to
    // end where the passed one does.
    const std::string inFile = named("Spliced"), passed = named("Written");
    ASSERT_EQ(inFile.size(), passed.size());
    ASSERT_GT(inFile.size(), std::size_t{64 * 1024});

    const std::string path = ::testing::TempDir() + "harvestor-ppd-place.txt";
    // 5000 is 4096 + 904, so the text starts inside a page of 4096 bytes. The bytes before it are
    // filled with '#', which would spoil the PPD if reading began at the start of the file.
    constexpr std::size_t kOffset = 5000;
    {
        // The inner scope closes the file, and so flushes what stdio still buffers, before the
        // descriptors below are used to read it.
        const UniqueFile file(std::fopen(path.c_str(), "wb"));
        ASSERT_TRUE(file);
        ASSERT_EQ(std::fwrite(std::string(kOffset, '#').data(), 1, kOffset, file.get()), kOffset);
        ASSERT_EQ(std::fwrite(inFile.data(), 1, inFile.size(), file.get()), inFile.size());
    }
    const int readable = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Reading from a write-only descriptor fails, although the file and the offset are right. That
    // forces the way back to the passed text. Without O_TRUNC, opening it leaves the contents as
    // they are.
    const int writeOnly = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(readable, 0);
    ASSERT_GE(writeOnly, 0);

    const struct {
        const char* what;
        PpdTextPlace place;
        // Null leaves TMPDIR as the test found it. The cases that fall back to the passed text
        // need a folder that works, while the one with a missing folder shows that reading from
        // the file needs none.
        const char* tmpdir;
        // Tells the source: "Spliced" is only in the file, "Written" only in the passed text.
        std::u16string model;
    } cases[] = {
        {"in a readable file", {readable, kOffset}, nullptr, u"Spliced"},
        {"in a readable file, without a temporary folder",
         {readable, kOffset},
         "/nonexistent-harvestor-tmpdir",
         u"Spliced"},
        {"in a file that cannot be read", {writeOnly, kOffset}, nullptr, u"Written"},
        {"nowhere else", {}, nullptr, u"Written"},
    };
    const char* saved = std::getenv("TMPDIR");
    const std::string kept = saved ? saved : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir, 1);
        // A thread of its own: each reading thread makes its temporary file once.
        std::thread([&] {
            Loaded loaded;
            std::string fault;
            // Inside the lambda a failed ASSERT_TRUE returns from the lambda only. The thread is
            // still joined, TMPDIR is still restored and the next case still runs.
            ASSERT_TRUE(ReadDriverModel(passed, u"test", CupsQueueFacts{}, loaded.model, loaded.rejections,
                                        fault, c.place))
                << fault;
            EXPECT_EQ(loaded.model.modelName, c.model);
            // The model name stands near the start of the text and would be found even if only the
            // first part arrived. The full count of papers shows that the rest came through as
            // well.
            EXPECT_EQ(loaded.model.papers.size(), std::size_t{kSizes});
        }).join();
        // Restored after each case, not once at the end: the case after the missing folder has to
        // write a temporary file.
        if (saved)
            ::setenv("TMPDIR", kept.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ::close(readable);
    ::close(writeOnly);
    std::remove(path.c_str());
}

TEST(CupsDriverModel, ExtentsLongerThanASignedShortHoldsAreGivenAsTheLongestItHolds) {
    // A roll printer: a listed roll of 4.7 m, custom lengths up to 100 m.
    const Loaded roll = Read(R"PPD(*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize A0Roll: "<</PageSize[2384 13323]>>setpagedevice"
*CloseUI: *PageSize
*PaperDimension A4: "595 842"
*PaperDimension A0Roll: "2384 13323"
*ImageableArea A4: "0 0 595 842"
*ImageableArea A0Roll: "0 0 2384 13323"
*VariablePaperSize: True
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]>>setpagedevice"
*ParamCustomPageSize Width: 1 points 72 2592
*ParamCustomPageSize Height: 2 points 72 283465
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*MaxMediaWidth: "2592"
*MaxMediaHeight: "283465"
*HWMargins: 0 0 0 0
)PPD");
    // Extents are in tenths of a millimetre, points x 254 / 72. The custom width of 2592 points
    // gives 9144, more than the roll's 8410. Both lengths are too long for 16 signed bits: the
    // roll's 13323 points are about 47,000, the custom 283465 about a million.
    const Extent largest = ExtentOf(roll.model, DC_MAXEXTENT);
    EXPECT_EQ(largest.width, 9144); // 36 inches
    EXPECT_EQ(largest.length, 32767);
    // The smallest custom size, 72 points or one inch on each side, is below the A4 sheet and so
    // sets both halves.
    const Extent smallest = ExtentOf(roll.model, DC_MINEXTENT);
    EXPECT_EQ(smallest.width, 254);
    EXPECT_EQ(smallest.length, 254);

    // Without custom sizes the listed papers alone set them, the roll too.
    const Loaded listed = Read(R"PPD(*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize A0Roll: "<</PageSize[2384 13323]>>setpagedevice"
*CloseUI: *PageSize
*PaperDimension A4: "595 842"
*PaperDimension A0Roll: "2384 13323"
)PPD");
    // The roll's 2384 x 13323 points give the largest extent, its length again held at 32767. A4's
    // 595 x 842 points give the smallest: 595 x 254 / 72 = 2099.03, cut to 2099, and 842 likewise
    // to 2970.
    EXPECT_EQ(ExtentOf(listed.model, DC_MAXEXTENT).length, 32767);
    EXPECT_EQ(ExtentOf(listed.model, DC_MAXEXTENT).width, 8410);
    EXPECT_EQ(ExtentOf(listed.model, DC_MINEXTENT).width, 2099);
    EXPECT_EQ(ExtentOf(listed.model, DC_MINEXTENT).length, 2970);
}

// Letter only, with margins of a quarter inch, for the resolution fixtures.
constexpr const char* kLetter = R"PPD(*OpenUI *PageSize: PickOne
*DefaultPageSize: Letter
*PageSize Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*PaperDimension Letter: "612 792"
*ImageableArea Letter: "18 18 594 774"
)PPD";

using Pairs = std::vector<std::pair<LONG, LONG>>;

// Turns the points into pairs, which vectors can compare as a whole. The order is kept, so a test
// also fixes the order in which resolutions are listed. at() throws where the capability is
// missing altogether, so a model without resolutions still has to carry an empty list.
Pairs Resolutions(const CupsDriverModel& model) {
    Pairs pairs;
    for (const POINT& point : model.capabilities.at(DC_ENUMRESOLUTIONS).points)
        pairs.emplace_back(point.x, point.y);
    return pairs;
}

TEST(CupsDriverModel, ResolutionsSetByQualityAndMediaOptionsAreTheDriversResolutions) {
    struct Case {
        const char* what;
        const char* options;
        // In the order in which the PPD first gives them, with duplicates dropped: the media types
        // giving 360, 720 and 360 again leave two entries.
        Pairs resolutions;
        POINT deflt;
        // Empty means that no warning at all is expected, because the text is compared as a whole.
        const char* fault = "";
    };
    // Where a choice's code sets HWResolution, the code counts and not the keyword: FastRes1200
    // gives 600, and 361x360dpi gives 720 x 360. The keyword is read only where the code names no
    // resolution, as with Foomatic. Where two options disagree by default, the higher
    // *OrderDependency is told last and wins: CMAndResolution at 20 over Resolution at 10, hence
    // 1200.
    const Case cases[] = {
        {"hpcups: the print quality sets it", R"PPD(*OpenUI *ColorModel/Output Mode: PickOne
*OrderDependency: 10 AnySetup *ColorModel
*DefaultColorModel: RGB
*ColorModel RGB/Color: "<</cupsColorOrder 0/cupsColorSpace 17/cupsBitsPerColor 8>>setpagedevice"
*ColorModel Gray/Grayscale: "<</cupsColorOrder 0/cupsColorSpace 18/cupsBitsPerColor 8>>setpagedevice"
*CloseUI: *ColorModel
*OpenUI *OutputMode/Print Quality: PickOne
*OrderDependency: 10 AnySetup *OutputMode
*DefaultOutputMode: Normal
*OutputMode Normal/Normal: "<</OutputType(0)/HWResolution[300 300]>>setpagedevice"
*OutputMode Draft/Draft: "<</OutputType(-1)/HWResolution[150 150]>>setpagedevice"
*OutputMode Best/Best: "<</OutputType(1)/HWResolution[600 600]>>setpagedevice"
*CloseUI: *OutputMode
)PPD",
         Pairs{{300, 300}, {150, 150}, {600, 600}}, POINT{300, 300}},
        {"ESC/P-R: the media type sets it, each resolution once", R"PPD(*OpenUI *MediaType/Media Type: PickOne
*OrderDependency: 20 AnySetup *MediaType
*DefaultMediaType: PLAIN_NORMAL
*MediaType PLAIN_NORMAL/Plain Paper - Standard: "<</HWResolution[360 360]>>setpagedevice"
*MediaType PLAIN_HIGH/Plain Paper - Best: "<</HWResolution[720 720]>>setpagedevice"
*MediaType PMPHOTO_NORMAL/Premium Glossy Photo Paper - Standard: "<</HWResolution[360 360]>>setpagedevice"
*MediaType 300GSM/Card 300 g: ""
*CloseUI: *MediaType
*OpenUI *Ink/Ink: PickOne
*OrderDependency: 30 AnySetup *Ink
*DefaultInk: COLOR
*Ink COLOR/Color: "<</cupsColorModel 1>>setpagedevice"
*Ink MONO/Monochrome: "<</cupsColorModel 0>>setpagedevice"
*CloseUI: *Ink
)PPD",
         Pairs{{360, 360}, {720, 720}}, POINT{360, 360}},
        {"HP PostScript: a quality option whose keywords say other numbers",
         R"PPD(*OpenUI *HPPrintQuality/Print Quality: PickOne
*OrderDependency: 20 AnySetup *HPPrintQuality
*DefaultHPPrintQuality: FastRes1200
*HPPrintQuality FastRes1200/FastRes 1200: "<< /HWResolution [600 600] /PreRenderingEnhance true >> setpagedevice"
*HPPrintQuality ProRes1200/ProRes 1200: "<< /HWResolution [1200 1200] /PreRenderingEnhance false >> setpagedevice"
*HPPrintQuality 600dpi/600 dpi: "<< /HWResolution [600 600] >> setpagedevice"
*CloseUI: *HPPrintQuality
)PPD",
         Pairs{{600, 600}, {1200, 1200}}, POINT{600, 600}},
        {"Resolution first, then another option's; the default of the one told last",
         R"PPD(*OpenUI *Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 600dpi/600 dpi: "<</HWResolution[600 600]>>setpagedevice"
*Resolution 1200dpi/1200 dpi: "<</HWResolution[1200 1200]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *CMAndResolution/Print Color as Gray: PickOne
*OrderDependency: 20 AnySetup *CMAndResolution
*DefaultCMAndResolution: CMYKImageRET3600
*CMAndResolution CMYKImageRET3600/Off - ImageRET 3600: "<< /ProcessColorModel /DeviceCMYK /HWResolution [1200 1200] >> setpagedevice"
*CMAndResolution Gray600x600dpi/On - 600 dpi: "<< /ProcessColorModel /DeviceGray /HWResolution [600 600] >> setpagedevice"
*CloseUI: *CMAndResolution
)PPD",
         Pairs{{600, 600}, {1200, 1200}}, POINT{1200, 1200},
         "sets different resolutions by default (Resolution 600dpi 600x600, CMAndResolution CMYKImageRET3600 "
         "1200x1200): the last the printer is told, 1200x1200, counts"},
        {"Gutenprint: a placeholder keyword read by its code", R"PPD(*OpenUI *Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 361x360dpi
*Resolution 360dpi/360 DPI: "<</HWResolution[360 360]>>setpagedevice"
*Resolution 361x360dpi/720 x 360 DPI: "<</HWResolution[720 360]>>setpagedevice"
*Resolution 720dpi/720 DPI: "<</HWResolution[720 720]>>setpagedevice"
*CloseUI: *Resolution
)PPD",
         Pairs{{360, 360}, {720, 360}, {720, 720}}, POINT{720, 360}},
        {"Foomatic: keywords without code", R"PPD(*OpenUI *Resolution: PickOne
*DefaultResolution: 300x300dpi
*Resolution 300x300dpi/300x300 DPI: "%% FoomaticRIPOptionSetting: Resolution=300x300dpi"
*Resolution 600x300dpi/600x300 DPI: "%% FoomaticRIPOptionSetting: Resolution=600x300dpi"
*CloseUI: *Resolution
)PPD",
         Pairs{{300, 300}, {600, 300}}, POINT{300, 300}},
        {"Code that chooses between resolutions as it runs sets none of its own",
         R"PPD(*DefaultResolution: 600dpi
*OpenUI *ARCCMYKS/CMYK Simulation: Boolean
*OrderDependency: 280 AnySetup *ARCCMYKS
*DefaultARCCMYKS: False
*ARCCMYKS False/Off: "ARCPPriority 2 eq {<</HWResolution [1200 1200]>> setpagedevice} {<</HWResolution [600 600]>> setpagedevice} ifelse"
*ARCCMYKS True/On: "ARCPPriority 2 eq {<</HWResolution [1200 1200]>> setpagedevice} {<</HWResolution [600 600]>> setpagedevice} ifelse"
*CloseUI: *ARCCMYKS
)PPD",
         Pairs{{600, 600}}, POINT{600, 600}},
        {"No option: *DefaultResolution", "*DefaultResolution: 203dpi\n", Pairs{{203, 203}}, POINT{203, 203}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Letter comes first, so that every case has a paper of known size and margins for the
        // measurements below.
        const Loaded loaded = Read(std::string(kLetter) + c.options);
        const CupsDriverModel& model = loaded.model;
        EXPECT_EQ(Resolutions(model), c.resolutions);
        EXPECT_EQ(model.capabilities.at(DC_ENUMRESOLUTIONS).count, static_cast<int>(c.resolutions.size()));
        // The DEVMODE fields mean something only when their flag is set, so without it the checks
        // that follow would compare nothing of use.
        ASSERT_TRUE(model.defaults.dmFields & DM_PRINTQUALITY);
        // A positive dmPrintQuality is the horizontal resolution and dmYResolution the vertical
        // one. The 720 x 360 case tells them apart, and shows that deviceDpi follows the
        // horizontal.
        EXPECT_EQ(model.defaults.dmPrintQuality, c.deflt.x);
        EXPECT_EQ(model.defaults.dmYResolution, c.deflt.y);
        EXPECT_EQ(model.deviceDpi, c.deflt.x);
        EXPECT_EQ(loaded.rejections.resolutionFault, c.fault);

        // Measured at each resolution it offers, the page is the PPD's at that resolution.
        for (const auto& [x, y] : c.resolutions) {
            const POINT at{x, y};
            // A copy of the defaults with only the resolution changed, so paper and orientation
            // stay the same and differences in the page come from the resolution.
            DEVMODEW dm = model.defaults;
            dm.dmPrintQuality = static_cast<SHORT>(at.x);
            dm.dmYResolution = static_cast<SHORT>(at.y);
            const PageGeometry page = MeasureDriverPage(model, dm);
            EXPECT_EQ(page.dpiX, at.x);
            EXPECT_EQ(page.dpiY, at.y);
            // Adding 36, half of 72, rounds to the nearest pixel: 18 points at 203 dpi are 50.75
            // pixels, and (3654 + 36) / 72 gives 51.
            const auto px = [](LONG points, LONG dpi) { return (points * dpi + 36) / 72; };
            EXPECT_EQ(page.physicalWidth, px(612, at.x));
            EXPECT_EQ(page.offsetX, px(18, at.x));
            // Each edge is rounded by itself before subtracting. At 203 dpi that gives 2182 - 51 =
            // 2131, whereas rounding the height of 756 points at once would give 2132.
            EXPECT_EQ(page.printableHeight, px(774, at.y) - px(18, at.y));
        }
    }
}

TEST(CupsDriverModel, TheDeviceContextIsMeasuredFromThePpdsPointsNotFromTenthsOfAMillimetre) {
    // Env9 is 279 x 639 points: 984 x 2254 tenths of a millimetre, which at 600 dpi would be
    // 2324 x 5324 pixels, where the points give 2325 x 5325.
    const Loaded env9 = Read(R"PPD(*OpenUI *PageSize: PickOne
*DefaultPageSize: Env9
*PageSize Env9: "<</PageSize[279 639]>>setpagedevice"
*CloseUI: *PageSize
*PaperDimension Env9: "279 639"
*ImageableArea Env9: "9.36 12.6 269.64 626.4"
*DefaultResolution: 600dpi
)PPD");
    const CupsDriverModel& model = env9.model;
    // The paper list does go through tenths of a millimetre: 279 points are 984.25 and are listed
    // as 984. The quarter lost here is what would cost a pixel if the page were measured from this
    // list.
    EXPECT_EQ(model.capabilities.at(DC_PAPERSIZE).points.at(0).x, 984);
    EXPECT_EQ(model.capabilities.at(DC_PAPERSIZE).points.at(0).y, 2254);
    // *ImageableArea gives left, bottom, right and top, counted from the lower left corner, while
    // the page counts from the upper left. Vertical values are therefore taken from the paper's
    // length of 639 points.
    const PageGeometry page = MeasureDriverPage(model, model.defaults);
    EXPECT_EQ(page.physicalWidth, 2325);
    EXPECT_EQ(page.physicalHeight, 5325);
    EXPECT_EQ(page.offsetX, 78);           // 9.36 pt
    EXPECT_EQ(page.offsetY, 105);          // 639 - 626.4 = 12.6 pt
    EXPECT_EQ(page.printableWidth, 2169);  // 2247 - 78: 269.64 pt is 2247 pixels
    EXPECT_EQ(page.printableHeight, 5115); // 5220 - 105: 639 - 12.6 = 626.4 pt is 5220 pixels
}

TEST(CupsDriverModel, PrinterResolutionMarksTheChoiceThatGivesIt) {
    // The queue facts keep a pointer to this list, so it has to live until the read is done.
    const CupsOptionList user = {{"printer-resolution", "150dpi"}};
    CupsQueueFacts facts;
    facts.userOptions = &user;
    Loaded loaded;
    std::string fault;
    // Calls ReadDriverModel directly because Read passes empty queue facts and could not hand over
    // the user's options.
    ASSERT_TRUE(
        ReadDriverModel(std::string(kHeader) + kLetter + R"PPD(*OpenUI *OutputMode/Print Quality: PickOne
*OrderDependency: 10 AnySetup *OutputMode
*DefaultOutputMode: Normal
*OutputMode Normal/Normal: "<</OutputType(0)/HWResolution[300 300]>>setpagedevice"
*OutputMode Draft/Draft: "<</OutputType(-1)/HWResolution[150 150]>>setpagedevice"
*CloseUI: *OutputMode
)PPD",
                        u"test", facts, loaded.model, loaded.rejections, fault))
        << fault;
    // The user's settings are optional, so this must hold before the next line looks inside them.
    ASSERT_TRUE(loaded.model.userDefaults);
    // 150dpi is matched against what the choices set, not against their names: Draft's code gives
    // 150 x 150. The printer's own default stays at Normal's 300, as the user's option applies to
    // the user's settings alone.
    EXPECT_EQ(loaded.model.userDefaults->dmPrintQuality, 150);
    EXPECT_EQ(loaded.model.defaults.dmPrintQuality, 300);
    EXPECT_TRUE(loaded.rejections.userOptions.empty());
}

TEST(CupsDriverModel, ResolutionsThatCannotBeAreLeftOutWithOneWarning) {
    const Loaded loaded = Read(std::string(kLetter) + R"PPD(*OpenUI *Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 600dpi/600 dpi: "<</HWResolution[600 600]>>setpagedevice"
*Resolution 0dpi/Nothing: "<</HWResolution[0 0]>>setpagedevice"
*Resolution 99999dpi/Huge: ""
*Resolution 300dpi/Negative: "<</HWResolution[-300 -300]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *OutputMode/Print Quality: PickOne
*OrderDependency: 20 AnySetup *OutputMode
*DefaultOutputMode: Normal
*OutputMode Normal/Normal: "<</HWResolution[300 300]>>setpagedevice"
*OutputMode Best/Best: "<</HWResolution[4000000000 4000000000]>>setpagedevice"
*CloseUI: *OutputMode
)PPD");
    // 300 comes from OutputMode Normal. The Resolution choice named 300dpi is dropped for the -300
    // in its code, without falling back on its keyword. 99999dpi has no code, so its keyword is
    // judged, and it is more than the 16-bit dmPrintQuality can hold.
    EXPECT_EQ(Resolutions(loaded.model), (Pairs{{600, 600}, {300, 300}}));
    // The two defaults disagree: OutputMode is told last.
    EXPECT_EQ(loaded.model.defaults.dmPrintQuality, 300);
    // Both findings go into one text, joined by a semicolon. The choices left out are listed in
    // the order of the PPD, each with its option's name, since choice names alone could repeat
    // between options.
    EXPECT_EQ(loaded.rejections.resolutionFault,
              "sets resolutions that cannot be (Resolution 0dpi, Resolution 99999dpi, Resolution 300dpi, "
              "OutputMode Best): they are left out; sets different resolutions by default (Resolution 600dpi "
              "600x600, OutputMode Normal 300x300): the last the printer is told, 300x300, counts");

    // Nothing sound at all: no resolution, measured at 600 dpi, still a printer.
    const Loaded nothing = Read(std::string(kLetter) + R"PPD(*OpenUI *Resolution: PickOne
*DefaultResolution: 0dpi
*Resolution 0dpi/Nothing: "<</HWResolution[0 0]>>setpagedevice"
*CloseUI: *Resolution
)PPD");
    // The list is there but empty, as Resolutions would throw if the capability were missing.
    EXPECT_TRUE(Resolutions(nothing.model).empty());
    EXPECT_EQ(nothing.model.deviceDpi, 600);
    // The 600 above serves for measuring only. The flag stays unset, so that the defaults do not
    // claim a resolution the PPD never gave.
    EXPECT_FALSE(nothing.model.defaults.dmFields & DM_PRINTQUALITY);
    EXPECT_EQ(nothing.model.papers.size(), 1u);
    EXPECT_NE(nothing.rejections.resolutionFault, "");
}

} // namespace
