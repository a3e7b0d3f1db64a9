// propset diff, export and summary as a user runs them: their output, their exit status, and the one
// line that an input which is not an inventory gets, with no output file left behind.
#include "tests/report/ReportTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace report_test {
namespace {

// Runs propset in a temporary folder and compares what it prints and writes with fixed texts.
// SetUp lays down two sound inventories that differ in a known way and three bad inputs: a wrong
// value, a cut file and a foreign root. Most expected texts depend on the contents of
// SampleRecord, so a change there shows up here. Most failures go through ExpectFailure. For a bad
// input diff exits with 2, as its 1 means a difference, while export and summary exit with 1 and
// keep 2 for wrong arguments.
class InventoryCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        // Against old.xml, new.xml has one printer added (Annex), one removed (Front desk) and one
        // changed (Back office, from Room 12 to Room 14), so a single diff shows each kind once.
        WriteInventoryFile(Inventory({SampleRecord(u"Front desk"), SampleRecord(u"Back office")}),
                           m_folder.Path("old.xml"));
        PropertySet moved = SampleRecord(u"Back office");
        moved.Set("Location", u"Room 14");
        WriteInventoryFile(Inventory({SampleRecord(u"Annex"), moved}), m_folder.Path("new.xml"));
        PropertySet damaged = SampleRecord(u"P");
        // Text in place of a number: the XML stays well-formed, and the fault is in the entry's
        // value.
        damaged.Set("Copies", u"many");
        WriteInventoryFile(Inventory({damaged}), m_folder.Path("damaged.xml"));
        // Takes its bytes from old.xml, so it has to come after that file is written. The first
        // 300 bytes end long before the root is closed.
        WriteBytes(m_folder.Path("truncated.xml"), ReadBytes(m_folder.Path("old.xml")).substr(0, 300));
        WriteBytes(m_folder.Path("other.xml"), "<Settings><Colour>blue</Colour></Settings>");
    }

    // A failure: `status`, nothing on standard output, one line on standard error holding `fault`.
    static void ExpectFailure(const Outcome& run, int status, const std::string& fault) {
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.out, "");
        // Has to stop here when the text is empty: find would give npos, which equals size() - 1
        // for size 0, and the check for one line would pass.
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        // rfind from position 0 can match at the start only, so this tests for a prefix.
        EXPECT_EQ(run.err.rfind("propset: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(fault), std::string::npos) << run.err;
    }

    TempFolder m_folder;
};

TEST_F(InventoryCommands, DiffExitsZeroWhenTheSameOneWhenTheyDiffer) {
    const Outcome same = RunPropset({"diff", "old.xml", "old.xml"}, m_folder.Path());
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "no differences: 2 printers the same\n");
    const Outcome differ = RunPropset({"diff", "old.xml", "new.xml"}, m_folder.Path());
    EXPECT_EQ(differ.status, 1) << differ.err;
    EXPECT_EQ(differ.err, "");
    // Printers are matched by name and not by position: Annex and Front desk are both first in
    // their files, yet count as one added and one removed.
    EXPECT_EQ(differ.out,
              "--- old.xml\n+++ new.xml\nadded: Annex\nremoved: Front desk\nchanged: Back office\n"
              "  Location: \"Room 12\" -> \"Room 14\"\n1 added, 1 removed, 1 changed, 0 the same\n");
    const Outcome json = RunPropset({"diff", "--json", "old.xml", "new.xml"}, m_folder.Path());
    EXPECT_EQ(json.status, 1);
    // parse throws on text that is not JSON, which fails the test as well.
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["changed"][0]["changes"][0]["new"], "Room 14");
    // --output writes the same text to a file.
    EXPECT_EQ(RunPropset({"diff", "--output", "changes.txt", "old.xml", "new.xml"}, m_folder.Path()).status,
              1);
    // With --output the status is still 1, since it reports the difference and not how the writing
    // went.
    EXPECT_EQ(ReadBytes(m_folder.Path("changes.txt")), differ.out);
}

TEST_F(InventoryCommands, DiffExitsTwoOnTrouble) {
    // The bad file stands first in one case and second in others, so both operands are covered.
    // The fault for the missing file ends after its name, leaving the system's wording open.
    const struct {
        std::vector<std::string> arguments;
        std::string fault;
    } cases[] = {
        {{"diff", "old.xml", "damaged.xml"},
         "damaged.xml: PrintersInfo/Printers/Printer0000/Copies is \"many\""},
        {{"diff", "truncated.xml", "old.xml"}, "truncated.xml: not well-formed XML"},
        {{"diff", "old.xml", "other.xml"}, "other.xml: the root element is \"Settings\", not PrintersInfo"},
        {{"diff", "old.xml", "missing.xml"}, "missing.xml: "},
        {{"diff", "old.xml"}, "usage: propset diff"},
        {{"diff", "--colour", "old.xml", "new.xml"}, "usage: propset diff"},
        {{"diff", "--output", "out.txt", "old.xml", "damaged.xml"}, "damaged.xml: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ExpectFailure(RunPropset(c.arguments, m_folder.Path()), 2, c.fault);
    }
    // One check after the loop is enough, because only the last case names out.txt.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("out.txt")));
}

TEST_F(InventoryCommands, ExportWritesEachFormToStandardOutputOrAFile) {
    const Outcome csv = RunPropset({"export", "--csv", "old.xml"}, m_folder.Path());
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("Printer,Raw name,Driver,", 0), 0u) << csv.out;
    // The two commas in a row are an empty Raw name column.
    EXPECT_NE(csv.out.find("\nBack office,,Sample Laser Driver,Room 12,"), std::string::npos) << csv.out;
    const Outcome papers = RunPropset({"export", "--papers", "old.xml"}, m_folder.Path());
    EXPECT_EQ(papers.status, 0) << papers.err;
    EXPECT_NE(papers.out.find("\nFront desk,A3,8,"), std::string::npos) << papers.out;
    const Outcome json = RunPropset({"export", "--json", "--output", "out.json", "old.xml"}, m_folder.Path());
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "");
    // Index 1 is the second record of old.xml, so the export keeps the order of the inventory.
    EXPECT_EQ(nlohmann::json::parse(ReadBytes(m_folder.Path("out.json")))["printers"][1]["name"],
              "Back office");
}

TEST_F(InventoryCommands, ExportPerResolutionReadsTheGeometryFilesBesideTheInventory) {
    ASSERT_TRUE(std::filesystem::create_directory(m_folder.Path("run")));
    // The geometry files carry the printer's name with each backslash turned into an underscore:
    // \\srv\Lab becomes __srv_Lab. They are looked for in the inventory's folder, run, and not in
    // the folder the command runs in.
    WriteInventoryFile(Inventory({SampleRecord(u"\\\\srv\\Lab")}), m_folder.Path("run/nuvprintersdata.xml"));
    // The second geometry file is left out at first, so the export has to fail on it although this
    // one can be read.
    WriteBytes(m_folder.Path("run/__srv_Lab.standardpapers"), "300, 300, 1, Letter, 2450, 3200, 50, 50\n");
    const Outcome missing = RunPropset(
        {"export", "--papers", "--all-resolutions", "--output", "papers.csv", "run/nuvprintersdata.xml"},
        m_folder.Path());
    ExpectFailure(missing, 1, "run/__srv_Lab.custompapers: cannot be opened");
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("papers.csv")));
    // An empty file is accepted and adds no papers; a missing one is an error.
    WriteBytes(m_folder.Path("run/__srv_Lab.custompapers"), "");
    const Outcome run =
        RunPropset({"export", "--papers", "--all-resolutions", "run/nuvprintersdata.xml"}, m_folder.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The last four numbers are the row's 50, 50, 2450 and 3200 counted as 600 to the inch, in
    // millimetres: 50 / 600 * 25.4 = 2.12, 2450 / 600 * 25.4 = 103.72 and 3200 / 600 * 25.4 =
    // 135.47.
    EXPECT_NE(
        run.out.find("\n\\\\srv\\Lab,Letter,1,LETTER,no,yes,300 x 300,215.9,279.4,2.12,2.12,103.72,135.47\n"),
        std::string::npos)
        << run.out;
    WriteBytes(m_folder.Path("run/__srv_Lab.custompapers"), "garbage\n");
    ExpectFailure(
        RunPropset({"export", "--json", "--all-resolutions", "run/nuvprintersdata.xml"}, m_folder.Path()), 1,
        "run/__srv_Lab.custompapers: line 1 is not");
}

TEST_F(InventoryCommands, SummaryIsAsWideAsTheTextsUnlessToldOtherwise) {
    // Standard output is a pipe here: nothing is cut.
    const Outcome natural = RunPropset({"summary", "old.xml"}, m_folder.Path());
    EXPECT_EQ(natural.status, 0) << natural.err;
    // Text columns are as wide as their longest text or heading, and the last line adds up the
    // rows: 3 + 3 papers, 3 + 3 bins, 2 + 2 resolutions.
    EXPECT_EQ(natural.out,
              "Printer      Driver               Colour  Duplex  Papers  Bins  Resolutions  Default paper\n"
              "Front desk   Sample Laser Driver  colour  no           3     3            2  Letter\n"
              "Back office  Sample Laser Driver  colour  no           3     3            2  Letter\n"
              "2 printers (2 colour, 0 duplex): 6 papers, 6 bins, 4 resolutions\n");
    // The full table is 90 columns wide, so 76 forces cuts. "Front desk" keeps eight characters
    // and an ellipsis, which is one column but three bytes in UTF-8.
    const Outcome narrow = RunPropset({"summary", "--width", "76", "old.xml"}, m_folder.Path());
    EXPECT_EQ(narrow.status, 0) << narrow.err;
    EXPECT_NE(narrow.out.find("\nFront de\xE2\x80\xA6  Sample La\xE2\x80\xA6  colour"), std::string::npos)
        << narrow.out;
    // A width of 0 means no limit, not an error; negative, non-numeric and empty widths get status
    // 2.
    EXPECT_EQ(RunPropset({"summary", "--width", "0", "old.xml"}, m_folder.Path()).out, natural.out);
    for (const char* bad : {"-1", "wide", ""})
        EXPECT_EQ(RunPropset({"summary", "--width", bad, "old.xml"}, m_folder.Path()).status, 2) << bad;
}

// Every command that reads one inventory: 1 and one line for a file that is not one or is damaged,
// and no output file started.
TEST_F(InventoryCommands, BadInventoriesGetOneLineAndNoOutputFile) {
    const struct {
        const char* file;
        const char* fault;
    } inputs[] = {
        {"damaged.xml", "damaged.xml: PrintersInfo/Printers/Printer0000/Copies is \"many\", not a number"},
        {"truncated.xml", "truncated.xml: not well-formed XML"},
        {"other.xml", "other.xml: the root element is \"Settings\", not PrintersInfo: not an inventory"},
        {"missing.xml", "missing.xml: "},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"export", "--csv"}, {"export", "--papers"}, {"export", "--json"}, {"summary"}};
    for (const auto& input : inputs)
        for (std::vector<std::string> arguments : commands) {
            // The loop copies each command, so these additions do not pile up in the table from
            // one input to the next.
            arguments.insert(arguments.end(), {"--output", "out.txt", input.file});
            SCOPED_TRACE(::testing::PrintToString(arguments));
            ExpectFailure(RunPropset(arguments, m_folder.Path()), 1, input.fault);
            // Checked after each of the 16 runs, since all of them name the same output file.
            EXPECT_FALSE(std::filesystem::exists(m_folder.Path("out.txt")));
        }
}

TEST_F(InventoryCommands, WrongArgumentsGetTheUsageLine) {
    // The cases cover no form, two forms, a form given twice, --all-resolutions with a form that
    // does not take it, no file, two files, --output without a name and unknown options.
    const std::vector<std::vector<std::string>> cases = {
        {"export", "old.xml"},
        {"export", "--csv", "--json", "old.xml"},
        {"export", "--csv", "--all-resolutions", "old.xml"},
        {"export", "--csv", "--csv", "old.xml"},
        {"export", "--csv"},
        {"export", "--csv", "old.xml", "new.xml"},
        {"export", "--csv", "--output"},
        {"export", "--tsv", "old.xml"},
        {"summary"},
        {"summary", "--wide", "old.xml"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const Outcome run = RunPropset(arguments, m_folder.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The usage line has to be that of the command that was called, so its name is taken from
        // the arguments. The space after it makes sure the name ends there.
        EXPECT_EQ(run.err.rfind("propset: usage: propset " + arguments[0] + " ", 0), 0u) << run.err;
    }
}

} // namespace
} // namespace report_test
