// Job options over a PPD's defaults, as CUPS applies them: the names of the standard job
// attributes, and the layering of the queue's defaults and the user's options over a small PPD.
#include "platform/spooler/cups/CupsJobOptions.h"
#include "platform/spooler/cups/CupsDriverModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace platform;

namespace {

// The option takes part in the result: Upper is "top" as an input slot but stays "upper" as an
// output bin. Names without a keyword of their own are split at capitals and digits, so ByPassTray
// becomes by-pass-tray, and Tray10 keeps its number whole as tray-10. The spelling "lower" shows
// that case does not matter for the input slots.
TEST(CupsJobOptions, PpdChoicesStandForThePwgKeywordsCupsGivesThem) {
    struct Case {
        const char* option;
        const char* choice;
        const char* pwg;
    };
    const Case cases[] = {
        {"InputSlot", "Tray2", "tray-2"},
        {"InputSlot", "Tray10", "tray-10"},
        {"InputSlot", "ByPassTray", "by-pass-tray"},
        {"InputSlot", "LargeCapacity", "large-capacity"},
        {"InputSlot", "Upper", "top"},
        {"InputSlot", "lower", "bottom"},
        {"InputSlot", "AutoSelect", "auto"},
        {"InputSlot", "Cassette", "main"},
        {"InputSlot", "MPTray", "by-pass-tray"},
        {"InputSlot", "ManualFeed", "manual"},
        {"OutputBin", "FaceDown", "face-down"},
        {"OutputBin", "Upper", "upper"},
        {"MediaType", "PhotographicGlossy", "photographic-glossy"},
        {"MediaType", "Labels", "labels"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PwgKeywordOfChoice(c.option, c.choice), c.pwg) << c.option << " " << c.choice;
}

TEST(CupsJobOptions, PwgMediaNamesGiveTheirSize) {
    // Filled in points, 72 to the inch, whatever unit the name uses.
    double width = 0, length = 0;
    ASSERT_TRUE(PwgMediaSize("iso_a4_210x297mm", width, length));
    // 210 mm are 210 x 72 / 25.4 = 595.276 points, which has no exact binary value, so a tolerance
    // is needed. The inches of Letter come out whole, 8.5 x 72 = 612, and are compared without
    // one.
    EXPECT_NEAR(width, 595.28, 0.01);
    EXPECT_NEAR(length, 841.89, 0.01);
    ASSERT_TRUE(PwgMediaSize("na_letter_8.5x11in", width, length));
    EXPECT_DOUBLE_EQ(width, 612);
    EXPECT_DOUBLE_EQ(length, 792);
    // In turn: a PPD name, a size without a unit, one with a single dimension, one of zero, and a
    // keyword for a tray. The last matters because a media option can name a tray as well as a
    // size.
    for (const char* name : {"A4", "iso_a4_210x297", "iso_a4_210mm", "custom_0x0mm", "tray-2"})
        EXPECT_FALSE(PwgMediaSize(name, width, length)) << name;
}

// A color printer with the options the layering concerns.
constexpr const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "LAYERS.PPD"
*Manufacturer: "Test"
*Product: "(Layers)"
*ModelName: "Layers"
*NickName: "Layers"
*ShortNickName: "Layers"
*PSVersion: "(3010.000) 0"
*ColorDevice: True
*OpenUI *PageSize: PickOne
*DefaultPageSize: Letter
*PageSize Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPaperDimension: Letter
*PaperDimension Letter: "612 792"
*PaperDimension A4: "595 842"
*DefaultImageableArea: Letter
*ImageableArea Letter: "18 18 594 774"
*ImageableArea A4: "18 18 577 824"
*OpenUI *InputSlot: PickOne
*DefaultInputSlot: Upper
*InputSlot Upper: ""
*InputSlot Lower: ""
*CloseUI: *InputSlot
*OpenUI *Resolution: PickOne
*DefaultResolution: 300dpi
*Resolution 300dpi: "<</HWResolution[300 300]>>setpagedevice"
*Resolution 600dpi: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *ColorModel: PickOne
*DefaultColorModel: RGB
*ColorModel RGB: ""
*ColorModel Gray: ""
*CloseUI: *ColorModel
*OpenUI *Duplex: PickOne
*DefaultDuplex: None
*Duplex None: ""
*Duplex DuplexNoTumble: ""
*Duplex DuplexTumble: ""
*CloseUI: *Duplex
)PPD";

// Puts the small PPD into a file, because LoadDriverModel takes a path and not a text. gtest
// builds a new fixture for each test, so each test has a file and rejections of its own.
class Layers : public ::testing::Test {
protected:
    Layers() {
        // An array and not a pointer to a literal, since mkstemp writes the name it chose over the
        // X's.
        char path[] = "/tmp/harvestor-layers-XXXXXX";
        const int fd = mkstemp(path);
        close(fd);
        m_path = path;
        // The stream is a temporary that is destroyed at the end of the statement, so the text is
        // flushed and the file closed before a test loads it.
        std::ofstream(m_path) << kPpd;
    }
    // Runs after a failed ASSERT too, so no file is left behind by a test that stops early.
    ~Layers() override { std::remove(m_path.c_str()); }

    // Either list may be null, which stands for a layer without options. The limit of 99 copies is
    // what makes a request for 100 fail. Rejections are cleared first, so afterwards they belong
    // to this load alone. A test that loads twice must make the load whose rejections it checks
    // the last one.
    CupsDriverModel Load(const CupsOptionList* queue, const CupsOptionList* user) {
        CupsQueueFacts facts;
        facts.maxCopies = 99;
        facts.queueDefaults = queue;
        facts.userOptions = user;
        CupsDriverModel model;
        std::string fault;
        m_rejected = CupsOptionRejections{};
        EXPECT_TRUE(LoadDriverModel(m_path, u"layers", facts, model, m_rejected, fault)) << fault;
        return model;
    }

    std::string m_path;
    CupsOptionRejections m_rejected;
};

TEST_F(Layers, TheUsersOptionsOverTheQueuesOverThePpds) {
    // One media value can carry both a size and a tray: this one sets A4 and, through "bottom",
    // the Lower slot.
    const CupsOptionList queue = {{"media", "iso_a4_210x297mm,bottom"},
                                  {"print-color-mode", "monochrome"},
                                  {"sides", "two-sided-short-edge"},
                                  {"copies", "2"}};
    const CupsOptionList user = {{"ColorModel", "RGB"}, {"printer-resolution", "600dpi"}, {"copies", "5"}};
    const CupsDriverModel model = Load(&queue, &user);
    const DEVMODEW& defaults = model.defaults;
    // The printer's defaults hold the PPD's and the queue's layers only: two copies, not the
    // user's five, and the PPD's 300 dpi, as the queue says nothing about resolution. Binding on
    // the short edge is DMDUP_HORIZONTAL.
    EXPECT_EQ(defaults.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(defaults.dmDefaultSource, DMBIN_LOWER);
    EXPECT_EQ(defaults.dmColor, DMCOLOR_MONOCHROME);
    EXPECT_EQ(defaults.dmDuplex, DMDUP_HORIZONTAL);
    EXPECT_EQ(defaults.dmCopies, 2);
    EXPECT_EQ(defaults.dmPrintQuality, 300);
    ASSERT_TRUE(model.userDefaults);
    const DEVMODEW& mine = *model.userDefaults;
    // Paper, tray and duplex are not in the user's list and come through from the queue.
    EXPECT_EQ(mine.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(mine.dmDefaultSource, DMBIN_LOWER);
    // The user's ColorModel=RGB undoes the queue's print-color-mode=monochrome, although the two
    // layers name the setting differently.
    EXPECT_EQ(mine.dmColor, DMCOLOR_COLOR);
    EXPECT_EQ(mine.dmDuplex, DMDUP_HORIZONTAL);
    EXPECT_EQ(mine.dmCopies, 5);
    EXPECT_EQ(mine.dmPrintQuality, 600);
    EXPECT_TRUE(m_rejected.queueDefaults.empty());
    EXPECT_TRUE(m_rejected.userOptions.empty());
}

TEST_F(Layers, WithinOneSetAPpdOptionWinsOverTheAttributeThatStandsForIt) {
    // In both pairs the PPD option comes first and the attribute after it, so a rule by which the
    // last one wins would give color and Letter.
    const CupsOptionList user = {{"ColorModel", "Gray"},
                                 {"print-color-mode", "color"},
                                 {"PageSize", "A4"},
                                 {"media", "na_letter_8.5x11in"}};
    const CupsDriverModel model = Load(nullptr, &user);
    EXPECT_EQ(model.userDefaults->dmColor, DMCOLOR_MONOCHROME);
    EXPECT_EQ(model.userDefaults->dmPaperSize, DMPAPER_A4);
    // With no queue options these are the PPD's own defaults, which the user's choices leave
    // alone.
    EXPECT_EQ(model.defaults.dmColor, DMCOLOR_COLOR);
    EXPECT_EQ(model.defaults.dmPaperSize, DMPAPER_LETTER);
}

TEST_F(Layers, OptionsThePrinterCannotTakeAreRejectedWithTheSettingBelowStanding) {
    // A3 and 1200dpi are not in the PPD, and 100 copies are one more than Load allows.
    const CupsOptionList queue = {{"media", "iso_a3_297x420mm"},
                                  {"sides", "sideways"},
                                  {"print-quality", "5"},
                                  {"copies", "100"},
                                  {"number-up", "3"},
                                  {"orientation-requested", "7"},
                                  {"printer-resolution", "1200dpi"},
                                  {"print-color-mode", "sepia"},
                                  {"media-source", "tray-9"},
                                  {"output-bin", "face-up"}};
    // "600" fails for want of a unit, although the PPD does offer 600dpi.
    const CupsOptionList user = {
        {"PageSize", "Tabloid"}, {"printer-resolution", "600"}, {"job-sheets", "none"}};
    // The reference for the comparison at the end. It is loaded first because the next load
    // replaces the rejections, which are checked below.
    const CupsDriverModel plain = Load(nullptr, nullptr);
    const CupsDriverModel model = Load(&queue, &user);
    std::vector<std::string> queueNames, userNames;
    for (const CupsRejectedOption& option : m_rejected.queueDefaults) {
        // For the queue only the names are compared, in the order of its list, and a reason merely
        // has to be there. For the user's options the full wording is compared.
        queueNames.push_back(option.name);
        EXPECT_FALSE(option.reason.empty()) << option.name;
    }
    // The expected order differs from the user's list: the attribute printer-resolution is
    // reported before the PPD option PageSize, which was given first.
    for (const CupsRejectedOption& option : m_rejected.userOptions)
        userNames.push_back(option.name + "=" + option.value + ": " + option.reason);
    // print-quality=5 is no fault: this PPD has no quality presets, so CUPS changes nothing for it.
    EXPECT_EQ(queueNames, (std::vector<std::string>{"media", "sides", "copies", "number-up",
                                                    "orientation-requested", "printer-resolution",
                                                    "print-color-mode", "media-source", "output-bin"}));
    // Options that concern no device-mode setting (job-sheets) are no business of the inventory.
    EXPECT_EQ(userNames, (std::vector<std::string>{"printer-resolution=600: not a resolution",
                                                   "PageSize=Tabloid: not a choice of the PPD's PageSize"}));
    // Compares just the settings that the options above could have changed, so a failure points to
    // an option that took effect although it was rejected.
    const auto same = [](const DEVMODEW& a, const DEVMODEW& b) {
        return a.dmPaperSize == b.dmPaperSize && a.dmDefaultSource == b.dmDefaultSource &&
               a.dmColor == b.dmColor && a.dmDuplex == b.dmDuplex && a.dmCopies == b.dmCopies &&
               a.dmNup == b.dmNup && a.dmOrientation == b.dmOrientation &&
               a.dmPrintQuality == b.dmPrintQuality;
    };
    EXPECT_TRUE(same(model.defaults, plain.defaults));
    // With both lists rejected, the user's settings fall back on the queue's and those on the
    // PPD's, so they too must equal the plain load.
    EXPECT_TRUE(same(*model.userDefaults, plain.defaults));
}

} // namespace
