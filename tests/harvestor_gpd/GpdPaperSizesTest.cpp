/*
 * Checks the step that turns a driver's paper list into GPD option text, stored in the printer
 * record as "GPDPaperSizes" beside "DefaultPaperSize". A test describes a simulated printer in
 * JSON with UsePrinter, runs the step alone through Collect or as part of BuildPrinterRecord, then
 * compares the stored text, the string resources, the device mode or the log. The description has
 * to be in place before Collect, which enumerates the printer afresh on each call. Tests that loop
 * over cases replace m_record between runs, so that a value stored by one case cannot satisfy the
 * next.
 */
#include "general/propertysets/PropertySet.h"
#include "tests/harvestor_gpd/GpdTestSupport.h"
#include "tools/harvestor/CollectionState.h"
#include "tools/harvestor/GpdFragments.h"
#include "tools/harvestor/PrinterRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using PropertySets::PropertySet;

namespace gpd_test {
namespace {

// Expected when no paper qualifies and the step returns false. The "P" is the printer name that
// UsePrinter gives.
constexpr const char* kNoPaperMessage =
    "Printer: P, has not system or custom paper sizes defined and can't be redirected";

// A standard paper option as a GPD file holds it.
std::string StandardOption(const std::string& name, int width, int height, int x, int y) {
    // The printable area comes before the origin, both in master units, and the closing braces end
    // first the command and then the option. Tests compare this text whole, so a change in spacing
    // or line order here has to match what the step writes.
    return "*Option: " + name + "\n{\n*rcNameID: =RCID_DMPAPER_SYSTEM_NAME\n*PrintableArea: PAIR(" +
           std::to_string(width) + ", " + std::to_string(height) + ")\n*PrintableOrigin: PAIR(" +
           std::to_string(x) + ", " + std::to_string(y) +
           ")\n*Command: CmdSelect\n{\n*Order: DOC_SETUP.10\n*Cmd: \"\"\n}\n}\n\n";
}

// Counts matches that do not overlap. The part must not be empty: the search resumes part.size()
// characters further on, so a zero length would find the same place forever.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Holds the record that Collect fills, so a test can look at it after the step has returned.
// GoogleTest builds a new fixture for each test, so the record starts empty.
class GpdPaperSizes : public GpdTest {
protected:
    // Runs the paper-size step alone with the given master units and flags.
    bool Collect(DWORD flags = kDefaultCollectFlags, std::int64_t master = 600,
                 std::vector<std::u16string>* resources = nullptr, std::int32_t userDefaultPaper = 0) {
        // The state works on m_record by reference, which is how results outlive this call. Both
        // axes get the same master units, and a user default of 0 leaves the choice to the device
        // mode's paper.
        CollectionState state(Printer(), m_record, flags);
        state.masterX = state.masterY = master;
        state.defaultPaperSize = userDefaultPaper;
        // The caller's strings go in before the run and come back after it, even when the step
        // fails, so a test can check both where numbering starts and that a failed run added
        // nothing.
        if (resources)
            state.stringResources = *resources;
        const bool result = CollectGpdPaperSizes(state);
        if (resources)
            *resources = state.stringResources;
        return result;
    }
    // The "<absent>" text keeps an entry that was never stored apart from one stored as an empty
    // string; both occur and mean different outcomes.
    std::string Fragment() const { return Text(m_record, "GPDPaperSizes").value_or("<absent>"); }

    PropertySet m_record;
};

// Letter on a 600 dpi printer, through the whole record: the master units come out 600 by 600,
// so device pixels are master units, and Letter is the default paper.
TEST_F(GpdPaperSizes, LetterAt600DpiThroughTheWholeRecord) {
    UsePrinter(R"("devmode": {"dmPaperSize": 1, "dmPrintQuality": 600},
        "defaultMargins": [12, 12, 12, 12],
        "capabilities": {"DC_ENUMRESOLUTIONS": [[600, 600]], "DC_PAPERS": [1], "DC_PAPERNAMES": ["Letter"],
                         "DC_PAPERSIZE": [[2159, 2794]]})");
    PropertySet record;
    ASSERT_TRUE(BuildPrinterRecord(Printer(), record, kDefaultCollectFlags));

    // With 600 master units, Letter's width is 2159 * 600 / 254 = 5100. The 12-point margins are
    // 100 pixels on each side, which leaves 4900 across, and 6600 - 200 = 6400 down.
    EXPECT_EQ(Number(record, "GPDMasterUnitX"), 600u);
    EXPECT_EQ(Number(record, "DefaultPaperSize"), 1u);
    EXPECT_EQ(Text(record, "GPDPaperSizes"),
              "*DefaultOption: LETTER\n" + StandardOption("LETTER", 4900, 6400, 100, 100));
    // The paper geometry file measured the same paper the same way.
    EXPECT_EQ(FileBytes("P.standardpapers"), "600, 600, 1, Letter, 4900, 6400, 100, 100\n");
    // An empty string here means that the file exists without lines; a missing file would give
    // nullopt and fail the comparison.
    EXPECT_EQ(FileBytes("P.custompapers"), "");
}

TEST_F(GpdPaperSizes, DefaultLineLeadsAndOptionsFollowPaperOrder) {
    UsePrinter(R"("devmode": {"dmPaperSize": 9, "dmPrintQuality": 600}, "defaultMargins": [12, 12, 12, 12],
        "capabilities": {"DC_PAPERS": [1, 9, 5], "DC_PAPERNAMES": ["Letter", "A4", "Legal"],
                         "DC_PAPERSIZE": [[2159, 2794], [2100, 2970], [2159, 3556]]})");
    // The default, A4, sits in the middle of the driver's list, and the ids 1, 9, 5 are not in
    // numeric order. So neither moving the default to the front nor sorting by id would pass.
    ASSERT_TRUE(Collect());
    const std::string text = Fragment();
    // Searching backwards from position 0 can match only at the start of the text, which makes
    // this a prefix test.
    EXPECT_EQ(text.rfind("*DefaultOption: A4\n*Option: LETTER\n", 0), 0u) << text;
    EXPECT_EQ(Occurrences(text, "*DefaultOption:"), 1u);
    const std::size_t letter = text.find("*Option: LETTER\n");
    const std::size_t a4 = text.find("*Option: A4\n");
    const std::size_t legal = text.find("*Option: LEGAL\n");
    EXPECT_LT(letter, a4);
    EXPECT_LT(a4, legal);
    // The two order checks already prove that Letter and A4 were found, because npos is the
    // largest value and cannot be less than anything. A missing Legal would pass them, so it needs
    // its own check.
    EXPECT_NE(legal, std::string::npos);
    EXPECT_EQ(Number(m_record, "DefaultPaperSize"), 9u);
}

TEST_F(GpdPaperSizes, TheUsersDefaultPaperWinsOverTheDeviceMode) {
    UsePrinter(R"("devmode": {"dmPaperSize": 9, "dmPrintQuality": 600},
        "capabilities": {"DC_PAPERS": [1, 9], "DC_PAPERNAMES": ["Letter", "A4"],
                         "DC_PAPERSIZE": [[2159, 2794], [2100, 2970]]})");
    // The last argument makes Letter (1) the user's default against A4 (9) in the device mode.
    // Both the default line and the stored number must follow the user.
    ASSERT_TRUE(Collect(kDefaultCollectFlags, 600, nullptr, 1));
    EXPECT_EQ(Fragment().rfind("*DefaultOption: LETTER\n*Option: LETTER\n", 0), 0u) << Fragment();
    EXPECT_EQ(Number(m_record, "DefaultPaperSize"), 1u);
}

// The default line may name only a standard option that was really written. Otherwise it would
// point at an option the text does not contain.
TEST_F(GpdPaperSizes, NoDefaultLineWhenTheDefaultPaperIsNotAStandardOption) {
    struct Case {
        const char* what;
        const char* fields;
    };
    // In the second case A4 loses 300 points on the left and on the right. At 600 dpi that is 5000
    // pixels of a page 4960 wide, so A4 gets no option although it is the default.
    const Case cases[] = {
        {"default is a driver-defined paper",
         R"("devmode": {"dmPaperSize": 300, "dmPrintQuality": 600},
            "capabilities": {"DC_PAPERS": [1, 300], "DC_PAPERNAMES": ["Letter", "Own"],
                             "DC_PAPERSIZE": [[2159, 2794], [1000, 1000]]})"},
        {"default paper has no printable area",
         R"("devmode": {"dmPaperSize": 9, "dmPrintQuality": 600}, "margins": {"9": [300, 0, 300, 0]},
            "capabilities": {"DC_PAPERS": [1, 9], "DC_PAPERNAMES": ["Letter", "A4"],
                             "DC_PAPERSIZE": [[2159, 2794], [2100, 2970]]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_record = PropertySet();
        UsePrinter(c.fields);
        ASSERT_TRUE(Collect());
        EXPECT_EQ(Fragment().find("*DefaultOption"), std::string::npos) << Fragment();
        // Letter must still be there, which shows that the missing default line does not come from
        // an empty fragment.
        EXPECT_NE(Fragment().find("*Option: LETTER\n"), std::string::npos);
        EXPECT_EQ(Fragment().find("*Option: A4\n"), std::string::npos);
    }
}

// How master units per device pixel follow the device mode's resolution, and how the page size
// follows the master units. Letter (2159 x 2794) with 12-point margins throughout.
TEST_F(GpdPaperSizes, ScaleFactorsFollowTheDeviceModeResolution) {
    struct Case {
        const char* what;
        std::int64_t master;
        const char* devmode;
        int width, height, x, y;
    };
    // For the second row the factor is 1200 / 600 = 2, so a margin of 100 pixels becomes 200 units
    // and the width is 10200 - 400 = 9800. In the first row the factor is 1 and the margin 60
    // pixels, giving 5100 - 120 = 4980.
    const Case cases[] = {
        // 600 / 360 truncates to 1: 360 dpi pixels taken as master units.
        {"quality 360 at master 600", 600, R"({"dmPaperSize": 1, "dmPrintQuality": 360})", 4980, 6480, 60,
         60},
        {"quality 600 at master 1200", 1200, R"({"dmPaperSize": 1, "dmPrintQuality": 600})", 9800, 12800, 200,
         200},
        // A quality code keeps the factors at 1 (the device measures at 1200 dpi).
        {"quality code -4", 1200, R"({"dmPaperSize": 1, "dmPrintQuality": -4})", 9800, 12800, 200, 200},
        // ... unless a Y resolution is given: the device measures Y at 300 dpi, 4 master units each.
        {"quality code -4 with Y 300", 1200,
         R"({"dmPaperSize": 1, "dmPrintQuality": -4, "dmYResolution": 300})", 9800, 12800, 200, 200},
        // A quality the device mode does not flag is not used: factor 1 at the device's 600 dpi.
        {"quality not flagged", 1200, R"({"dmFields": 2, "dmPaperSize": 1, "dmPrintQuality": 1200})", 10000,
         13000, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_record = PropertySet();
        // The "dpi" field is the simulated device's own resolution, which counts when the device
        // mode does not flag a quality. That is why the last row has margins of 100 units and a
        // width of 10200 - 200 = 10000.
        UsePrinter(std::string(R"("dpi": 600, "defaultMargins": [12, 12, 12, 12], "devmode": )") + c.devmode +
                   R"(, "capabilities": {"DC_PAPERS": [1], "DC_PAPERNAMES": ["Letter"],
                        "DC_PAPERSIZE": [[2159, 2794]]})");
        ASSERT_TRUE(Collect(kDefaultCollectFlags, c.master));
        EXPECT_EQ(Fragment(),
                  "*DefaultOption: LETTER\n" + StandardOption("LETTER", c.width, c.height, c.x, c.y));
    }
}

TEST_F(GpdPaperSizes, StandardSizesFlagTakesThePageFromTheBuiltInTable) {
    // The driver says 2159 x 2794, the table 2160 x 2790: at 1200 master units 10200 x 13200 against
    // 10204 x 13181, each less the 200-unit margins.
    UsePrinter(R"("defaultMargins": [12, 12, 12, 12], "devmode": {"dmPaperSize": 1, "dmPrintQuality": 1200},
        "capabilities": {"DC_PAPERS": [1], "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": [[2159, 2794]]})");
    // Without the flag the table's 2160 x 2790 is used: 2160 * 1200 / 254 truncates to 10204 and
    // 2790 * 1200 / 254 to 13181, so this run shows which of the two sources the default flags
    // pick.
    ASSERT_TRUE(Collect(kDefaultCollectFlags, 1200));
    EXPECT_NE(Fragment().find("*PrintableArea: PAIR(9800, 12800)\n"), std::string::npos) << Fragment();

    m_record = PropertySet();
    ASSERT_TRUE(Collect(kDefaultCollectFlags | COLLECT_GPD_STANDARD_SIZES, 1200));
    EXPECT_NE(Fragment().find("*PrintableArea: PAIR(9804, 12781)\n"), std::string::npos) << Fragment();
}

TEST_F(GpdPaperSizes, DriverDefinedPapersBecomeNumberedCustomOptions) {
    UsePrinter(R"("defaultMargins": [12, 12, 12, 12], "devmode": {"dmPaperSize": 300, "dmPrintQuality": 1200},
        "capabilities": {"DC_PAPERS": [300, 9, 301], "DC_PAPERNAMES": ["Photo 10x15", "A4", "Banner"],
                         "DC_PAPERSIZE": [[2160, 2790], [2100, 2970], [1000, 3000]]})");
    // One string is already in the list, so the first custom paper must take resource 1. That
    // separates the resource number from the number in the option name, which still starts at 0.
    std::vector<std::u16string> resources = {u"earlier name"};
    ASSERT_TRUE(Collect(kDefaultCollectFlags, 1200, &resources));

    // PageDimensions is the whole sheet and PrintableArea the sheet less 200 units on each side:
    // 10204 - 400 = 9804 and 13181 - 400 = 12781. A standard option has no PageDimensions line.
    const std::string first =
        "*Option: \"ZelCustom0\"\n{\n*rcNameID: RESDLL.ZELRES.1\n"
        "*PageDimensions: PAIR(10204, 13181)\n*PrintableArea: PAIR(9804, 12781)\n"
        "*PrintableOrigin: PAIR(200, 200)\n*Command: CmdSelect\n{\n*Order: DOC_SETUP.10\n"
        "*Cmd: \"\"\n}\n}\n\n";
    const std::string text = Fragment();
    // The text starts with the first custom option because the default paper, 300, is not a
    // standard one and so gets no default line. A4 follows directly, as custom and standard papers
    // share the driver's order.
    EXPECT_EQ(text.rfind(first + "*Option: A4\n", 0), 0u) << text;
    // A4 stands between the two custom papers but uses up neither an option number nor a string
    // resource, so Banner is number 1 with resource 2.
    EXPECT_NE(text.find("*Option: \"ZelCustom1\"\n{\n*rcNameID: RESDLL.ZELRES.2\n"), std::string::npos)
        << text;
    EXPECT_EQ(resources, (std::vector<std::u16string>{u"earlier name", u"Photo 10x15", u"Banner"}));
}

TEST_F(GpdPaperSizes, CustomPapersNeedBothCustomAndStringResourceFlags) {
    UsePrinter(R"("devmode": {"dmPaperSize": 300, "dmPrintQuality": 600},
        "capabilities": {"DC_PAPERS": [300], "DC_PAPERNAMES": ["Own paper"], "DC_PAPERSIZE": [[1000, 1000]]})");
    // Each entry takes one flag away and leaves the other set. An option refers to its name by
    // resource number, so a custom paper cannot be written without the string list.
    const DWORD cases[] = {kDefaultCollectFlags & ~COLLECT_GPD_CUSTOM_PAPERS,
                           kDefaultCollectFlags & ~COLLECT_GPD_STRING_RESOURCES};
    for (const DWORD flags : cases) {
        SCOPED_TRACE(flags);
        m_record = PropertySet();
        // Both cases expect the same message, so the first one's line must be gone before the
        // second is checked.
        ClearLog();
        std::vector<std::u16string> resources;
        EXPECT_FALSE(Collect(flags, 600, &resources));
        EXPECT_EQ(Fragment(), ""); // measured, none qualified: stored empty
        EXPECT_TRUE(resources.empty());
        EXPECT_TRUE(Logged(kNoPaperMessage));
    }
}

TEST_F(GpdPaperSizes, OnlyDriverPaperThroughTheWholeRecordNamesItsStringResource) {
    UsePrinter(R"("devmode": {"dmPaperSize": 300, "dmPrintQuality": 600},
        "capabilities": {"DC_PAPERS": [300], "DC_PAPERNAMES": ["Own paper"], "DC_PAPERSIZE": [[1000, 1000]]})");
    PropertySet record;
    // Nothing precedes this paper's name in the string list, so its option refers to resource 0,
    // and the same index reappears as the four digits at the end of the key "StringResources0000".
    ASSERT_TRUE(BuildPrinterRecord(Printer(), record, kDefaultCollectFlags));
    EXPECT_NE(Text(record, "GPDPaperSizes")
                  .value_or("")
                  .find("*Option: \"ZelCustom0\"\n{\n*rcNameID: RESDLL.ZELRES.0\n"),
              std::string::npos);
    PropertySet resources;
    ASSERT_TRUE(record.GetSet("StringResources", resources));
    const char16_t* name = nullptr;
    ASSERT_TRUE(resources.Get("StringResources0000", name));
    EXPECT_EQ(std::u16string(name), u"Own paper");

    PropertySet without;
    // Without the custom flag the printer's one paper no longer counts, and the failure of this
    // step makes the whole record fail.
    EXPECT_FALSE(BuildPrinterRecord(Printer(), without, kDefaultCollectFlags & ~COLLECT_GPD_CUSTOM_PAPERS));
    EXPECT_TRUE(Logged(kNoPaperMessage));
}

TEST_F(GpdPaperSizes, PapersWithoutPrintableAreaAreLeftOut) {
    // A4's margins leave nothing across (the device reports HORZRES 0), Legal's nothing down.
    UsePrinter(R"("devmode": {"dmPaperSize": 1, "dmPrintQuality": 600},
        "margins": {"9": [300, 0, 300, 0], "5": [0, 0, 0, 1100]},
        "capabilities": {"DC_PAPERS": [9, 1, 5], "DC_PAPERNAMES": ["A4", "Letter", "Legal"],
                         "DC_PAPERSIZE": [[2100, 2970], [2159, 2794], [2159, 3556]]})");
    ASSERT_TRUE(Collect());
    // Only Letter survives, and it also keeps its default line. No margins are given for it, so
    // the printable area is the full page of 5100 x 6600 at origin 0, 0.
    EXPECT_EQ(Fragment(), "*DefaultOption: LETTER\n" + StandardOption("LETTER", 5100, 6600, 0, 0));
}

TEST_F(GpdPaperSizes, DriverFailuresDropThePrinter) {
    // The valid paper and name lists, shared by the cases that change nothing but the sizes.
    const std::string papers = R"("DC_PAPERS": [1], "DC_PAPERNAMES": ["Letter"], )";
    struct Case {
        const char* what;
        std::string capabilities;
        bool stored; // "GPDPaperSizes" stored (empty) because papers were measured
    };
    const Case cases[] = {
        {"no papers", R"("DC_PAPERNAMES": [], "DC_PAPERSIZE": [])", false},
        {"paper count fails",
         R"("DC_PAPERS": {"count": -1}, "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": [[2159, 2794]])", false},
        {"fewer sizes than papers", papers + R"("DC_PAPERSIZE": {"count": 2, "fill": [[2159, 2794]]})",
         false},
        {"more names than papers",
         R"("DC_PAPERS": [1], "DC_PAPERNAMES": ["Letter", "A4"], "DC_PAPERSIZE": [[2159, 2794]])", false},
        {"paper fill fails",
         R"("DC_PAPERS": {"count": 1, "fill": -1}, "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": [[2159, 2794]])",
         false},
        {"size fill answers 0", papers + R"("DC_PAPERSIZE": {"count": 1, "fill": 0})", false},
        {"size fill fails", papers + R"("DC_PAPERSIZE": {"count": 1, "fill": -1})", false},
        {"name fill fails",
         R"("DC_PAPERS": [1], "DC_PAPERNAMES": {"count": 1, "fill": -1}, "DC_PAPERSIZE": [[2159, 2794]])",
         false},
        {"nothing printable", papers + R"("DC_PAPERSIZE": [[0, 0]])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_record = PropertySet();
        ClearLog();
        // The cases supply only the capabilities, so each failure comes from the paper queries and
        // not from a different device mode.
        UsePrinter(R"("devmode": {"dmPaperSize": 1}, "capabilities": {)" + c.capabilities + "}");
        EXPECT_FALSE(Collect());
        EXPECT_TRUE(Logged(kNoPaperMessage));
        // Both entries appear together or not at all. A failed query stores neither, while a paper
        // of size 0 x 0 was measured and leaves an empty text and the default paper number.
        EXPECT_EQ(Text(m_record, "GPDPaperSizes").has_value(), c.stored);
        EXPECT_EQ(Number(m_record, "DefaultPaperSize").has_value(), c.stored);
    }
}

TEST_F(GpdPaperSizes, NoDeviceContextKeepsThePrinterWithoutPaperSizes) {
    UsePrinter(R"("createDCFails": true, "devmode": {"dmPaperSize": 1},
        "capabilities": {"DC_PAPERS": [1], "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": [[2159, 2794]]})");
    // A device that cannot be opened is not treated like a printer without papers: the step
    // succeeds, stores nothing and logs no complaint. No start label appears either, so no timed
    // query was begun.
    EXPECT_TRUE(Collect());
    EXPECT_FALSE(Text(m_record, "GPDPaperSizes").has_value());
    EXPECT_FALSE(Number(m_record, "DefaultPaperSize").has_value());
    EXPECT_FALSE(Logged("has not system or custom paper sizes"));
    EXPECT_TRUE(StartedLabels().empty());
}

TEST_F(GpdPaperSizes, MeasuringLeavesTheLastPaperInTheDeviceMode) {
    UsePrinter(R"("devmode": {"dmFields": 1024, "dmPaperSize": 1, "dmPrintQuality": 600},
        "capabilities": {"DC_PAPERS": [1, 9], "DC_PAPERNAMES": ["Letter", "A4"],
                         "DC_PAPERSIZE": [[2159, 2794], [2100, 2970]]})");
    // The state is built by hand instead of through Collect, because the test has to look at the
    // same enumeration entry after the run. Another call to Printer() would refill the buffer
    // behind this reference.
    platform::PRINTER_INFO_2W& printer = Printer();
    PropertySet record;
    CollectionState state(printer, record, kDefaultCollectFlags);
    ASSERT_TRUE(CollectGpdPaperSizes(state));
    // The step writes each paper into the caller's device mode and does not put the old one back,
    // so A4, the last in the list, remains. Later users of this entry see that paper.
    EXPECT_EQ(printer.pDevMode->dmPaperSize, 9);
    // The mode began with just the print quality flag (1024); the paper size flag is added and the
    // quality keeps both its flag and its value.
    EXPECT_EQ(printer.pDevMode->dmFields, platform::DM_PRINTQUALITY | platform::DM_PAPERSIZE);
    EXPECT_EQ(printer.pDevMode->dmPrintQuality, 600);
}

TEST_F(GpdPaperSizes, QueriesAreTimedUnderTheirLabels) {
    UsePrinter(R"("devmode": {"dmPaperSize": 1},
        "capabilities": {"DC_PAPERS": [1, 9], "DC_PAPERNAMES": ["Letter", "A4"],
                         "DC_PAPERSIZE": [[2159, 2794], [2100, 2970]]})");
    ASSERT_TRUE(Collect());
    // The counts are asked for before the lists are filled, and the device context is reset once
    // for each of the two papers.
    EXPECT_EQ(StartedLabels(),
              (std::vector<std::string>{"Get papers count", "Get paper sizes count", "Get paper names count",
                                        "Get papers, names and sizes", "Reset DC", "Reset DC"}));
    for (const std::string& line : LoggedLines())
        EXPECT_EQ(line.rfind("[I 00/00000000] ", 0), 0u) << line;
    // Six labels with two lines each make 12.
    EXPECT_EQ(LoggedLines().size(), 12u); // each start with its elapsed line

    // A failed fill leaves its start line without an elapsed line.
    m_record = PropertySet();
    ClearLog();
    UsePrinter(R"("devmode": {"dmPaperSize": 1},
        "capabilities": {"DC_PAPERS": [1], "DC_PAPERNAMES": {"count": 1, "fill": -1}, "DC_PAPERSIZE": [[2159, 2794]]})");
    EXPECT_FALSE(Collect());
    const std::vector<std::string> lines = LoggedLines();
    auto fill = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Start: Get papers, names and sizes") != std::string::npos;
    });
    ASSERT_NE(fill, lines.end());
    // Makes sure a line follows the start line before fill[1] reads it.
    ASSERT_NE(fill + 1, lines.end());
    EXPECT_NE(fill[1].find(kNoPaperMessage), std::string::npos) << fill[1];
}

} // namespace
} // namespace gpd_test
