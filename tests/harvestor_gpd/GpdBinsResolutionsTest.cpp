/*
 * Checks the texts that the paper bin and resolution steps store for a printer, together with the
 * default values stored beside them. A test hands UsePrinter a piece of JSON with the device mode
 * and the capability answers, runs one step through CollectBins or CollectResolutions, and reads
 * the outcome from m_record. UsePrinter has to come first, because State builds on Printer(). The
 * record and the string table outlive a run, so a test that runs a step again replaces m_record in
 * between. Expected texts are compared whole or from their beginning, so a changed line break or
 * option order fails as well.
 */
#include "general/propertysets/PropertySet.h"
#include "platform/text/Utf.h"
#include "tests/harvestor_gpd/GpdTestSupport.h"
#include "tools/harvestor/CollectionState.h"
#include "tools/harvestor/GpdFragments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using PropertySets::PropertySet;

namespace gpd_test {
namespace {

// The expected block of a bin whose name is a reference into the string table. `resource` is the
// zero-based index in that table, `option` the running number in the text and `id` the driver's
// bin number: (2, 2, 1) is Bin2, named by entry 2, with id 1.
std::string BinByResource(int option, int resource, int id) {
    return "*Option: Bin" + std::to_string(option) + "\n{\n*rcNameID: RESDLL.ZELRES." +
           std::to_string(resource) + "\n*OptionID: " + std::to_string(id) +
           "\n*Command: CmdSelect\n{\n*Order: DOC_SETUP.9\n*Cmd: \"\"\n}\n}\n\n";
}

// The same block with the name written in place, as expected when string resources are switched
// off. `name` must already be in the ANSI code page, since it is pasted in unchanged.
std::string BinByName(int option, const std::string& name, int id) {
    return "*Option: Bin" + std::to_string(option) + "\n{\n*Name: \"" + name +
           "\"\n*OptionID: " + std::to_string(id) +
           "\n*Command: CmdSelect\n{\n*Order: DOC_SETUP.9\n*Cmd: \"\"\n}\n}\n\n";
}

// The expected block of one resolution. The numbers go in as given, negative ones too, so a caller
// that expects a quality code in dpi has to pass the dpi: 600, 600 for a device mode of -3.
std::string Resolution(int option, int x, int y) {
    const std::string pair = std::to_string(x) + ", " + std::to_string(y);
    return "*Option: Option" + std::to_string(option) + "\n{\n*Name: \"" + std::to_string(x) + " x " +
           std::to_string(y) + " DPI\"\n*DPI: PAIR(" + pair + ")\n*TextDPI: PAIR(" + pair +
           ")\n*MinStripBlankPixels: 32\nEXTERN_GLOBAL: *StripBlanks: "
           "LIST(ENCLOSED,TRAILING)\n*SpotDiameter: 100\n"
           "*Command: CmdBeginRaster { *Cmd : \"\" }\n*Command: CmdEndRaster { *Cmd : \"\" }\n"
           "*Command: CmdSendBlockData { *Cmd : \"\" }\n*Command: CmdSelect\n{\n*Order: DOC_SETUP.4\n*Cmd: "
           "\"\"\n}\n}\n\n";
}

// The user's own defaults from the device-mode step; 0 means not set.
struct UserDefaults {
    std::int32_t paperSource = 0;
    std::int32_t xResolution = 0;
    std::int32_t yResolution = 0;
};

class GpdBinsAndResolutions : public GpdTest {
protected:
    // Puts the fixture's record, string table and user defaults into a new state, standing in for
    // the steps that would have filled them. Each run gets its own state, so nothing but m_record
    // and m_resources carries over.
    CollectionState State(DWORD flags, const UserDefaults& user) {
        CollectionState state(Printer(), m_record, flags);
        state.defaultPaperSource = user.paperSource;
        state.defaultXResolution = user.xResolution;
        state.defaultYResolution = user.yResolution;
        state.stringResources = m_resources;
        return state;
    }
    // Copies the string table back after the run, because the step appends to the state's table
    // and not to m_resources. Without that line the tests could not see which names were added.
    void CollectBins(DWORD flags = kDefaultCollectFlags, const UserDefaults& user = {}) {
        CollectionState state = State(flags, user);
        CollectGpdPaperBins(state);
        m_resources = state.stringResources;
    }
    void CollectResolutions(const UserDefaults& user = {}) {
        CollectionState state = State(kDefaultCollectFlags, user);
        CollectGpdResolutions(state);
    }

    PropertySet m_record;
    std::vector<std::u16string> m_resources;
};

// Members for UsePrinter, without the outer braces. Bin 15 is the form source, which must not
// become an option, and the last name has 25 characters, one more than a bin name element holds.
constexpr const char* kThreeBins = R"json("devmode": {"dmDefaultSource": 1},
    "capabilities": {"DC_BINS": [7, 15, 1], "DC_BINNAMES": ["Automatic", "Form source", "Tray 3 (500-sheet feeder)"]})json";

TEST_F(GpdBinsAndResolutions, BinsNamedThroughStringResourcesSkipTheFormSource) {
    UsePrinter(kThreeBins);
    m_resources = {u"Photo 10x15"};
    CollectBins();
    // Options are numbered after the form source is dropped, so id 1, third in the list, becomes
    // Bin2, and the default follows it there. The resource numbers start at 1 because "Photo
    // 10x15" already holds entry 0.
    EXPECT_EQ(Text(m_record, "GPDPaperBins"),
              "*DefaultOption: Bin2\n" + BinByResource(1, 1, 7) + BinByResource(2, 2, 1));
    // The stored default is the driver's bin id, not the option number 2.
    EXPECT_EQ(Number(m_record, "DefaultPaperBin"), 1u);
    // A name that fills its whole element arrives without a terminator, cut to 24 units.
    EXPECT_EQ(m_resources,
              (std::vector<std::u16string>{u"Photo 10x15", u"Automatic", u"Tray 3 (500-sheet feeder"}));
    EXPECT_EQ(StartedLabels(),
              (std::vector<std::string>{"Get bins count", "Get bin names count", "Get bins and names"}));
}

TEST_F(GpdBinsAndResolutions, BinsNamedInPlaceWithoutStringResources) {
    UsePrinter(kThreeBins);
    m_resources = {u"Photo 10x15"};
    CollectBins(kDefaultCollectFlags & ~COLLECT_GPD_STRING_RESOURCES);
    EXPECT_EQ(Text(m_record, "GPDPaperBins"), "*DefaultOption: Bin2\n" + BinByName(1, "Automatic", 7) +
                                                  BinByName(2, "Tray 3 (500-sheet feeder", 1));
    // With the flag off the table must stay as it was; an added name would be one that no text
    // refers to.
    EXPECT_EQ(m_resources, (std::vector<std::u16string>{u"Photo 10x15"}));

    // Names go through the ANSI code page (UTF-8 on unix, the system's code page on Windows).
    m_record = PropertySet();
    UsePrinter(R"("devmode": {}, "capabilities": {"DC_BINS": [260], "DC_BINNAMES": ["Fach 2 – groß"]})");
    CollectBins(kDefaultCollectFlags & ~COLLECT_GPD_STRING_RESOURCES);
    EXPECT_EQ(Text(m_record, "GPDPaperBins"),
              BinByName(1, platform::WideToAnsi(u"Fach 2 \u2013 gro\u00DF"), 260));
    // The empty device mode names no source: the text has no *DefaultOption line, yet the key is
    // stored with 0. Bins that can't be read leave the key out instead.
    EXPECT_EQ(Number(m_record, "DefaultPaperBin"), 0u);
}

TEST_F(GpdBinsAndResolutions, TheUsersPaperSourceWinsOverTheDeviceMode) {
    UsePrinter(kThreeBins);
    CollectBins(kDefaultCollectFlags, {.paperSource = 7});
    // rfind with position 0 matches at the beginning only. The device mode's source 1 would have
    // given Bin2; the user's 7 is the first bin, so Bin1 is expected. A missing text becomes ""
    // and fails.
    EXPECT_EQ(Text(m_record, "GPDPaperBins").value_or("").rfind("*DefaultOption: Bin1\n*Option: Bin1\n", 0),
              0u);
    EXPECT_EQ(Number(m_record, "DefaultPaperBin"), 7u);
}

TEST_F(GpdBinsAndResolutions, UnreadableBinsLeaveAnEmptyFragment) {
    // "count" replaces the answer to the count query and "fill" the answer to the call that
    // fetches the data, so either can fail while the other works.
    const char* cases[] = {
        R"("DC_BINNAMES": [])",                                              // no bins
        R"("DC_BINS": {"count": -1}, "DC_BINNAMES": ["Tray 1"])",            // count fails
        R"("DC_BINS": [1, 2], "DC_BINNAMES": ["Tray 1"])",                   // fewer names
        R"("DC_BINS": {"count": 1, "fill": -1}, "DC_BINNAMES": ["Tray 1"])", // id fill fails
        R"("DC_BINS": [1], "DC_BINNAMES": {"count": 1, "fill": -1})",        // name fill fails
    };
    for (const char* capabilities : cases) {
        SCOPED_TRACE(capabilities);
        m_record = PropertySet();
        m_resources.clear();
        UsePrinter(std::string(R"("devmode": {"dmDefaultSource": 1}, "capabilities": {)") + capabilities +
                   "}");
        CollectBins();
        // The key must exist and be empty: an absent key reads as no value, which differs from "".
        // The default is left out although the device mode names source 1, and no name may reach
        // the table, even where the names could be counted.
        EXPECT_EQ(Text(m_record, "GPDPaperBins"), "");
        EXPECT_FALSE(Number(m_record, "DefaultPaperBin").has_value());
        EXPECT_TRUE(m_resources.empty());
    }
}

TEST_F(GpdBinsAndResolutions, ListedResolutionsWithTheDefaultFirst) {
    UsePrinter(
        R"("devmode": {"dmPrintQuality": 600}, "capabilities": {"DC_ENUMRESOLUTIONS": [[300, 300], [600, 600]]})");
    CollectResolutions();
    // The pairs keep the driver's order; just the default line goes ahead of them. The device mode
    // gives 600 without a Y resolution, so Y follows X and 600 x 600, the second pair, is the
    // default.
    EXPECT_EQ(Text(m_record, "GPDResolutions"),
              "*DefaultOption: Option2\n" + Resolution(1, 300, 300) + Resolution(2, 600, 600));
    EXPECT_EQ(Number(m_record, "DefaultXResolution"), 600u);
    EXPECT_EQ(Number(m_record, "DefaultYResolution"), 600u);
    EXPECT_EQ(StartedLabels(), (std::vector<std::string>{"Get resolutions count", "Get resolutions"}));
}

TEST_F(GpdBinsAndResolutions, DefaultResolutionFromDeviceModeAndUser) {
    struct Case {
        const char* what;
        const char* pairs;
        const char* devmode;
        UserDefaults user;
        const char* firstLines; // the text's beginning
        std::uint32_t x, y;     // the stored defaults
    };
    // The default is looked up by the raw values, before a quality code is turned into dpi. With
    // -4 in the device mode, [-4, -4] matches and [1200, 1200] does not, though both read 1200 in
    // the text. The stored default keeps the code as an unsigned number: -4 becomes 4294967296 - 4
    // = 4294967292. The user's X and Y replace the device mode's separately, so X 300 alone joins
    // with Y 600 and picks [300, 600]. When no pair matches, the default line is missing but the
    // values are still stored.
    const Case cases[] = {
        {"quality code pair is shown in dpi",
         "[[-4, -4], [600, 600]]",
         R"({"dmPrintQuality": 600})",
         {},
         "*DefaultOption: Option2\n*Option: Option1\n{\n*Name: \"1200 x 1200 DPI\"\n*DPI: PAIR(1200, 1200)\n",
         600,
         600},
        {"quality code pair is the default only for the code",
         "[[-4, -4], [1200, 1200]]",
         R"({"dmPrintQuality": -4})",
         {},
         "*DefaultOption: Option1\n*Option: Option1\n",
         4294967292u,
         4294967292u},
        {"Y resolution of the device mode",
         "[[600, 600], [600, 1200]]",
         R"({"dmPrintQuality": 600, "dmYResolution": 1200})",
         {},
         "*DefaultOption: Option2\n",
         600,
         1200},
        {"Y resolution not flagged",
         "[[600, 600], [600, 1200]]",
         R"({"dmFields": 1024, "dmPrintQuality": 600, "dmYResolution": 1200})",
         {},
         "*DefaultOption: Option1\n",
         600,
         600},
        {"the user's resolution",
         "[[300, 300], [600, 600]]",
         R"({"dmPrintQuality": 600})",
         {.xResolution = 300, .yResolution = 300},
         "*DefaultOption: Option1\n",
         300,
         300},
        {"the user's X only",
         "[[300, 600], [300, 300]]",
         R"({"dmPrintQuality": 600})",
         {.xResolution = 300},
         "*DefaultOption: Option1\n",
         300,
         600},
        {"no pair is the default",
         "[[300, 300]]",
         R"({"dmPrintQuality": 600})",
         {},
         "*Option: Option1\n",
         600,
         600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_record = PropertySet();
        UsePrinter(std::string(R"("devmode": )") + c.devmode +
                   R"(, "capabilities": {"DC_ENUMRESOLUTIONS": )" + c.pairs + "}");
        CollectResolutions(c.user);
        // A missing key gets a text that no case begins with, so it fails with a readable message.
        const std::string text = Text(m_record, "GPDResolutions").value_or("<absent>");
        EXPECT_EQ(text.rfind(c.firstLines, 0), 0u) << text;
        EXPECT_EQ(text.find("*DefaultOption"), text.rfind("*DefaultOption")); // at most one
        EXPECT_EQ(Number(m_record, "DefaultXResolution"), c.x);
        EXPECT_EQ(Number(m_record, "DefaultYResolution"), c.y);
    }
}

TEST_F(GpdBinsAndResolutions, UncountedResolutionsFallBackToTheDeviceMode) {
    // Neither count nor list: the device mode's quality code, and no default keys.
    UsePrinter(
        R"("devmode": {"dmPrintQuality": -3}, "capabilities": {"DC_ENUMRESOLUTIONS": {"count": -1, "fill": -1}})");
    CollectResolutions();
    // The code -3 is written as 600 x 600 dpi, and the single option is its own default.
    EXPECT_EQ(Text(m_record, "GPDResolutions"), "*DefaultOption: Option1\n" + Resolution(1, 600, 600));
    EXPECT_FALSE(Number(m_record, "DefaultXResolution").has_value());
    EXPECT_FALSE(Number(m_record, "DefaultYResolution").has_value());

    // A list of only empty pairs: the device mode's own resolution, and the defaults are known.
    m_record = PropertySet();
    UsePrinter(R"("devmode": {"dmPrintQuality": 600, "dmYResolution": 300},
        "capabilities": {"DC_ENUMRESOLUTIONS": {"count": -1, "fill": [[0, 0], [600, 0]]}})");
    CollectResolutions();
    // [600, 0] counts as empty as well, so one zero is enough to drop a pair. The Y resolution 300
    // comes from the device mode.
    EXPECT_EQ(Text(m_record, "GPDResolutions"), "*DefaultOption: Option1\n" + Resolution(1, 600, 300));
    EXPECT_EQ(Number(m_record, "DefaultXResolution"), 600u);
    EXPECT_EQ(Number(m_record, "DefaultYResolution"), 300u);
}

TEST_F(GpdBinsAndResolutions, UncountedResolutionsListUpToFourPairsAsGiven) {
    UsePrinter(R"("devmode": {"dmPrintQuality": -4},
        "capabilities": {"DC_ENUMRESOLUTIONS": {"count": -1, "fill": [[300, 300], [0, 0], [-4, -4]]}})");
    // The default is again matched on raw values: -4 finds [-4, -4], third in the list but Option2
    // in the text.
    CollectResolutions();
    // Quality codes are not turned into dpi here; the empty pair takes no option number.
    EXPECT_EQ(Text(m_record, "GPDResolutions"),
              "*DefaultOption: Option2\n" + Resolution(1, 300, 300) + Resolution(2, -4, -4));
    EXPECT_EQ(Number(m_record, "DefaultXResolution"), 4294967292u);
}

// Unlike the bins, which leave an empty text, resolutions that can't be read leave no key at all.
// The device mode's 600 is not used as a substitute here; that happens just for a count of -1.
TEST_F(GpdBinsAndResolutions, UnreadableResolutionsStoreNothing) {
    const char* cases[] = {
        R"({})",                                                          // no resolutions
        R"({"DC_ENUMRESOLUTIONS": {"count": 2, "fill": -1}})",            // fill fails
        R"({"DC_ENUMRESOLUTIONS": {"count": -2, "fill": [[300, 300]]}})", // neither a count nor "unknown"
    };
    for (const char* capabilities : cases) {
        SCOPED_TRACE(capabilities);
        m_record = PropertySet();
        UsePrinter(std::string(R"("devmode": {"dmPrintQuality": 600}, "capabilities": )") + capabilities);
        CollectResolutions();
        // An empty record also rules out default keys stored before the failure.
        EXPECT_TRUE(m_record.IsEmpty());
    }
}

} // namespace
} // namespace gpd_test
