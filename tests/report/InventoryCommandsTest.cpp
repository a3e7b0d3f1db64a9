// propset diff, export and summary as a user runs them: their output, their exit status, and the one
// line that an input which is not an inventory gets, with no output file left behind.
#include "tests/report/ReportTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace report_test {
namespace {

class InventoryCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        WriteInventoryFile(Inventory({SampleRecord(u"Front desk"), SampleRecord(u"Back office")}),
                           m_folder.Path("old.xml"));
        PropertySet moved = SampleRecord(u"Back office");
        moved.Set("Location", u"Room 14");
        WriteInventoryFile(Inventory({SampleRecord(u"Annex"), moved}), m_folder.Path("new.xml"));
        PropertySet damaged = SampleRecord(u"P");
        damaged.Set("Copies", u"many");
        WriteInventoryFile(Inventory({damaged}), m_folder.Path("damaged.xml"));
        WriteBytes(m_folder.Path("truncated.xml"), ReadBytes(m_folder.Path("old.xml")).substr(0, 300));
        WriteBytes(m_folder.Path("other.xml"), "<Settings><Colour>blue</Colour></Settings>");
    }

    // A failure: `status`, nothing on standard output, one line on standard error holding `fault`.
    static void ExpectFailure(const Outcome& run, int status, const std::string& fault) {
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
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
    EXPECT_EQ(differ.out,
              "--- old.xml\n+++ new.xml\nadded: Annex\nremoved: Front desk\nchanged: Back office\n"
              "  Location: \"Room 12\" -> \"Room 14\"\n1 added, 1 removed, 1 changed, 0 the same\n");
    const Outcome json = RunPropset({"diff", "--json", "old.xml", "new.xml"}, m_folder.Path());
    EXPECT_EQ(json.status, 1);
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["changed"][0]["changes"][0]["new"], "Room 14");
    // --output writes the same text to a file.
    EXPECT_EQ(RunPropset({"diff", "--output", "changes.txt", "old.xml", "new.xml"}, m_folder.Path()).status,
              1);
    EXPECT_EQ(ReadBytes(m_folder.Path("changes.txt")), differ.out);
}

TEST_F(InventoryCommands, DiffExitsTwoOnTrouble) {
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
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
        ExpectFailure(RunPropset(c.arguments, m_folder.Path()), 2, c.fault);
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("out.txt")));
}

} // namespace
} // namespace report_test
