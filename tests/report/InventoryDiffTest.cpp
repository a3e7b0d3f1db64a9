// What the comparison of two inventories finds: printers matched by name whatever their record
// numbers, each changed field with its old and new value, and fragments as unified diffs.
#include "tools/propset/InventoryDiff.h"
#include "tests/report/ReportTestSupport.h"
#include "tools/propset/LineDiff.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace report_test {
namespace {

using Lines = std::vector<std::string>;

// Pairs of texts go through UnifiedLineDiff and pairs of inventories through CompareInventories,
// and the tests check the hunks and findings that come back. Loaded turns records made in memory
// into the LoadedInventory that the comparison takes, and Changes flattens a changed printer into
// pairs of field and "old -> new". The records come from SampleRecord, some of them altered, and
// those alterations are what a test expects to see. The last test renders one InventoryDiff as
// text and as JSON, so both forms answer for the same findings.
TEST(LineDiff, HunksAsDiffPrintsThem) {
    const std::string ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
    const struct {
        const char* what;
        std::string before, after;
        Lines hunks;
    } cases[] = {
        {"same lines", ten, ten, {}},
        {"one line changed in the middle",
         ten,
         "1\n2\n3\n4\n5\nsix\n7\n8\n9\n10\n",
         {"@@ -3,7 +3,7 @@", " 3", " 4", " 5", "-6", "+six", " 7", " 8", " 9"}},
        {"changes far apart make two hunks",
         ten,
         "one\n2\n3\n4\n5\n6\n7\n8\n9\nten\n",
         {"@@ -1,4 +1,4 @@", "-1", "+one", " 2", " 3", " 4", "@@ -7,4 +7,4 @@", " 7", " 8", " 9", "-10",
          "+ten"}},
        {"changes six lines apart make one hunk",
         "a\n1\n2\n3\n4\n5\n6\nb\n",
         "A\n1\n2\n3\n4\n5\n6\nB\n",
         {"@@ -1,8 +1,8 @@", "-a", "+A", " 1", " 2", " 3", " 4", " 5", " 6", "-b", "+B"}},
        {"lines added to an empty text", "", "x\ny", {"@@ -0,0 +1,2 @@", "+x", "+y"}},
        {"every line removed", "x\ny\n", "", {"@@ -1,2 +0,0 @@", "-x", "-y"}},
        {"an insertion after the first line",
         "a\nb\n",
         "a\nnew\nb\n",
         {"@@ -1,2 +1,3 @@", " a", "+new", " b"}},
        {"a carriage return is part of its line",
         "a\r\nb\n",
         "a\nb\n",
         {"@@ -1,2 +1,2 @@", "-a\r", "+a", " b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UnifiedLineDiff(c.before, c.after), c.hunks);
    }
}

TEST(LineDiff, TextsTooLargeToAlignStillGiveACorrectDiff) {
    // 5000 different lines each side: no table of their alignment is made, all go and come.
    std::string before = "head\n", after = "head\n";
    for (int i = 0; i < 5000; ++i) {
        before += "old " + std::to_string(i) + "\n";
        after += "new " + std::to_string(i) + "\n";
    }
    const Lines hunks = UnifiedLineDiff(before + "tail\n", after + "tail\n");
    // One header, the common head and tail, 5000 lines removed and 5000 added. Index 1 is " head",
    // 2 to 5001 are the removed lines and 5002 is the first added one.
    ASSERT_EQ(hunks.size(), 1u + 2 + 10000);
    EXPECT_EQ(hunks[0], "@@ -1,5002 +1,5002 @@");
    EXPECT_EQ(hunks[2], "-old 0");
    EXPECT_EQ(hunks[5002], "+new 0");
    EXPECT_EQ(hunks.back(), " tail");
}

// The report is read from the document already stored in the result, so document has to be set
// first.
LoadedInventory Loaded(const std::vector<PropertySet>& records) {
    LoadedInventory inventory;
    inventory.document = Inventory(records);
    inventory.report = ReadInventoryReport(inventory.document);
    return inventory;
}

// A vector of pairs keeps the order of the changes and lets a field come twice, as "Resolution"
// does when one goes and another comes. The line diff of a fragment is not carried over.
std::vector<std::pair<std::string, std::string>> Changes(const PrinterChange& printer) {
    std::vector<std::pair<std::string, std::string>> changes;
    for (const FieldChange& change : printer.changes)
        changes.emplace_back(change.field,
                             change.before.value_or("(none)") + " -> " + change.after.value_or("(none)"));
    return changes;
}

TEST(InventoryDiff, PrintersAreMatchedByNameNotByRecordNumber) {
    // A queue added in front renumbers every record; only it is added.
    const LoadedInventory before = Loaded({SampleRecord(u"B"), SampleRecord(u"C"), SampleRecord(u"Gone")});
    // Matched by position, B would meet A, C would meet B and Gone would meet C: three changed
    // printers and none added.
    const LoadedInventory after = Loaded({SampleRecord(u"A"), SampleRecord(u"B"), SampleRecord(u"C")});
    const InventoryDiff diff = CompareInventories(before, after);
    EXPECT_EQ(diff.added, Lines{"A"});
    EXPECT_EQ(diff.removed, Lines{"Gone"});
    EXPECT_TRUE(diff.changed.empty());
    EXPECT_EQ(diff.unchanged, 2u);
    EXPECT_FALSE(diff.Same());
    EXPECT_TRUE(CompareInventories(after, after).Same());
}

TEST(InventoryDiff, PrintersThatShareANameAreToldApartByRawName) {
    PropertySet local = SampleRecord(u"Lab"), connection = SampleRecord(u"Lab"), moved = SampleRecord(u"Lab");
    connection.Set("RawName", u"\\\\srv\\Lab");
    moved.Set("RawName", u"\\\\srv\\Lab");
    moved.Set("Location", u"Cellar");
    // The two queues swap places between the sides, so pairing the Labs in the order they come
    // would match local with moved.
    const InventoryDiff diff = CompareInventories(Loaded({local, connection}), Loaded({moved, local}));
    ASSERT_EQ(diff.changed.size(), 1u);
    EXPECT_EQ(diff.changed[0].name, "Lab [\\\\srv\\Lab]");
    EXPECT_EQ(Changes(diff.changed[0]),
              (std::vector<std::pair<std::string, std::string>>{{"Location", "Room 12 -> Cellar"}}));
    EXPECT_EQ(diff.unchanged, 1u);
}

TEST(InventoryDiff, EachChangedFieldWithItsOldAndNewValue) {
    PropertySet before = SampleRecord(u"Office");
    PropertySet after = SampleRecord(u"Office");
    after.Set("Location", u"Room 14");
    after.Set("Comment", u"");
    after.Set("Duplex", std::uint32_t{1});
    // Bin 15 is taken out of Bins below, so no name is left for it and the new default is expected
    // as "bin 15".
    after.Set("DefaultPaperBin", std::uint32_t{15});
    after.Set("Orientation", std::uint32_t{90});
    PropertySet names, sizes, bins, resolutions, devMode;
    // The sets GetSet fills share their contents with the record: the edits below reach after
    // without a SetSet. devMode is a new set and has to be put in.
    after.GetSet("PaperNames", names);
    after.GetSet("PaperSizes", sizes);
    // A paper has its name and its size under the same key in two sets, so both are edited. Sizes
    // are tenths of a millimetre: 2100x2970 is 210 x 297 mm.
    names.Set("Paper_9", u"A4");
    sizes.Set("Paper_9", u"2100x2970");
    names.Remove("Paper_8");
    sizes.Remove("Paper_8");
    sizes.Set("Paper_256", u"1020x1524");
    after.GetSet("Bins", bins);
    bins.Set("Bin_1", u"Top");
    bins.Remove("Bin_15");
    after.GetSet("Resolutions", resolutions);
    // Resolutions are matched by value, not by key, so overwriting this one counts as one removed
    // and one added.
    resolutions.Set("Resolution0001", u"1200x1200");
    devMode.Set("dmCopies", std::uint32_t{2});
    after.SetSet("DevMode", devMode);
    // Letter's printable area 1/6 inch narrower at the right.
    const std::string papers = "*DefaultOption: LETTER\n" + StandardOption("LETTER", 4800, 6400, 100, 100) +
                               CustomOption(0, 0, 2400, 3600, 2376, 3576, 12, 12);
    after.Set("GPDPaperSizes", papers.c_str());

    std::string beforePapers;
    before.GetString("GPDPaperSizes", beforePapers);
    const InventoryDiff diff = CompareInventories(Loaded({before}), Loaded({after}));
    ASSERT_EQ(diff.changed.size(), 1u);
    const auto changes = Changes(diff.changed[0]);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Location", "Room 12 -> Room 14"},
        {"Comment", "For tests -> (none)"},
        {"Duplex", "no -> yes"},
        {"Default bin", "Auto -> bin 15"},
        {"Paper A3", "297 x 420 mm -> (none)"},
        {"Paper A4", "(none) -> 210 x 297 mm"},
        {"Paper Letter printable area", "left 4.23, top 4.23, 207.43 x 270.93 mm -> left 4.23, top 4.23, "
                                        "203.2 x 270.93 mm"},
        {"Paper Photo 10x15 size", "101.6 x 152.4 mm -> 102 x 152.4 mm"},
        {"Bin 1", "Upper -> Top"},
        {"Bin 15", "Manual -> (none)"},
        {"Resolution", "600 x 600 dpi -> (none)"},
        {"Resolution", "(none) -> 1200 x 1200 dpi"},
        {"DevMode/dmCopies", "(none) -> 2"},
        {"Orientation", "(none) -> 90"},
        {"GPDPaperSizes", beforePapers + " -> " + papers},
    };
    // The order is the comparison's own, not that of the edits: Orientation, set early, comes near
    // the end.
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(diff.changed[0].changes.back().lines,
              (Lines{"@@ -2,7 +2,7 @@", " *Option: LETTER", " {", " *rcNameID: =RCID_DMPAPER_SYSTEM_NAME",
                     "-*PrintableArea: PAIR(4900, 6400)", "+*PrintableArea: PAIR(4800, 6400)",
                     " *PrintableOrigin: PAIR(100, 100)", " *Command: CmdSelect", " {"}));
}

TEST(InventoryDiff, TextAndJsonShowTheSameFindings) {
    PropertySet after = SampleRecord(u"Office");
    // The text form must keep a change on one line, so the line feed and quotes are escaped there;
    // parsed JSON gives the value back unaltered.
    after.Set("Location", u"Line one\nline \"two\"");
    // The sample's GPDColor is empty, so the old range is 0,0. A range of one line is written
    // without its count, as "+1".
    after.Set("GPDColor", "*Feature: ColorMode\n");
    const InventoryDiff diff = CompareInventories(Loaded({SampleRecord(u"Office"), SampleRecord(u"Old")}),
                                                  Loaded({SampleRecord(u"New"), after}));
    EXPECT_EQ(InventoryDiffText(diff, "old.xml", "new.xml"),
              "--- old.xml\n+++ new.xml\n"
              "added: New\n"
              "removed: Old\n"
              "changed: Office\n"
              "  Location: \"Room 12\" -> \"Line one\\nline \\\"two\\\"\"\n"
              "  GPDColor:\n"
              "    @@ -0,0 +1 @@\n"
              "    +*Feature: ColorMode\n"
              "1 added, 1 removed, 1 changed, 0 the same\n");
    const nlohmann::json json = nlohmann::json::parse(InventoryDiffJson(diff, "old.xml", "new.xml"));
    EXPECT_EQ(json["same"], false);
    EXPECT_EQ(json["added"], nlohmann::json::array({"New"}));
    EXPECT_EQ(json["removed"], nlohmann::json::array({"Old"}));
    ASSERT_EQ(json["changed"].size(), 1u);
    EXPECT_EQ(json["changed"][0]["name"], "Office");
    const nlohmann::json& changes = json["changed"][0]["changes"];
    ASSERT_EQ(changes.size(), 2u);
    // Comparing the whole object also shows that a plain field has no "diff" member.
    EXPECT_EQ(changes[0],
              nlohmann::json({{"field", "Location"}, {"old", "Room 12"}, {"new", "Line one\nline \"two\""}}));
    EXPECT_EQ(changes[1]["old"], "");
    EXPECT_EQ(changes[1]["diff"], nlohmann::json::array({"@@ -0,0 +1 @@", "+*Feature: ColorMode"}));
    EXPECT_EQ(json["unchanged"], 0);

    const InventoryDiff same =
        CompareInventories(Loaded({SampleRecord(u"Office")}), Loaded({SampleRecord(u"Office")}));
    EXPECT_EQ(InventoryDiffText(same, "a", "b"), "no differences: 1 printer the same\n");
    EXPECT_EQ(nlohmann::json::parse(InventoryDiffJson(same, "a", "b"))["same"], true);
}

} // namespace
} // namespace report_test
