// What an inventory gives spreadsheets and programs: RFC 4180 rows per printer and per paper, the
// paper geometry files read back, and plain JSON.
#include "tools/propset/InventoryExport.h"
#include "tests/report/ReportTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace report_test {
namespace {

// Records from SampleRecord are read into an InventoryReport, which PrintersCsv, PapersCsv and
// InventoryJson turn into text. The CSV tests compare header, rows and line ends as they stand;
// JSON is mostly parsed first, so that its layout does not matter. PapersCsv and InventoryJson
// also take a PrinterGeometry, filled from ReadPaperGeometryLines, and then give a paper's sizes
// per resolution. PaperGeometryFileStems gives the names of the files such lines are kept in.
TEST(InventoryExport, CsvFieldsAreQuotedOnlyWhereTheyMustBe) {
    // A comma, a quote, a line feed or a carriage return calls for quotes, and a quote inside is
    // doubled. Semicolons, tabs, apostrophes and UTF-8 letters do not, nor does an empty field.
    const struct {
        std::string text, field;
    } cases[] = {
        {"Office", "Office"},
        {"", ""},
        {"Building A, 2nd floor", "\"Building A, 2nd floor\""},
        {"the \"big\" one", "\"the \"\"big\"\" one\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"B\xC3\xBCro 'Nord'; tab\there", "B\xC3\xBCro 'Nord'; tab\there"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(InventoryExport, ARowPerPrinterWithTheReportsColumns) {
    PropertySet connection = SampleRecord(u"Lab, \"east\"");
    connection.Set("RawName", u"\\\\srv\\Lab, \"east\"");
    connection.Set("Colordevice", std::uint32_t{0});
    // Read as a signed number this is -1, so the row must say "no answer" and not 4294967295.
    connection.Set("Copies", std::uint32_t{0xFFFFFFFF});
    const InventoryReport report = ReadInventoryReport(Inventory({SampleRecord(u"Front"), connection}));
    EXPECT_EQ(
        PrintersCsv(report),
        "Printer,Raw name,Driver,Location,Colour,Duplex,Copies,Collate,Staple,Default paper,Default bin,"
        "Default resolution,Master units,Papers,Bins,Resolutions,GPD check\r\n"
        "Front,,Sample Laser Driver,Room 12,colour,no,999,yes,no answer,Letter,Auto,600 x 600 dpi,600 x 600,"
        "3,3,2,pass\r\n"
        "\"Lab, \"\"east\"\"\",\"\\\\srv\\Lab, \"\"east\"\"\",Sample Laser Driver,Room 12,mono,no,no "
        "answer,yes,"
        "no answer,Letter,Auto,600 x 600 dpi,600 x 600,3,3,2,pass\r\n");
    // An inventory without printers still gets the header: the first line ends at the same place
    // in both texts.
    EXPECT_EQ(PrintersCsv(ReadInventoryReport(Inventory({}))).find("\r\n"), PrintersCsv(report).find("\r\n"));
}

constexpr char kPapersHeader[] = "Printer,Paper,Paper id,GPD option,Custom,Default,Resolution,Width (mm),"
                                 "Length (mm),Printable left (mm),Printable top (mm),Printable width (mm),"
                                 "Printable height (mm)\r\n";

TEST(InventoryExport, ARowPerPaperInMillimetresAtTheDefaultResolution) {
    // A3 has no option in the GPD text, so its option and its four printable columns stay empty
    // instead of zero. The custom option's name has quotes of its own, which is why three stand in
    // a row.
    const InventoryReport report = ReadInventoryReport(Inventory({SampleRecord(u"Front")}));
    // Letter: 100 units of 600 per inch are 4.23 mm; its printable area 4900 x 6400 units.
    EXPECT_EQ(PapersCsv(report),
              std::string(kPapersHeader) +
                  "Front,Letter,1,LETTER,no,yes,600 x 600,215.9,279.4,4.23,4.23,207.43,270.93\r\n"
                  "Front,Photo 10x15,256,\"\"\"ZelCustom0\"\"\",yes,no,600 x 600,101.6,152.4,0.51,"
                  "0.51,100.58,151.38\r\n"
                  "Front,A3,8,,no,no,600 x 600,297,420,,,,\r\n");
}

TEST(InventoryExport, ARowPerPaperPerResolutionFromTheGeometryFiles) {
    const InventoryReport report = ReadInventoryReport(Inventory({SampleRecord(u"Front")}));
    const std::string standard =
        "300, 300, 1, Letter, 2450, 3200, 50, 50\n600, 600, 1, Letter, 4900, 6400, 100, 100\n";
    // A custom line has two numbers more, the page's width and length before the printable size.
    // 1200 x 1800 units at 600 per inch are 50.8 x 76.2 mm, and the row shows these in place of
    // the inventory's 101.6 x 152.4. The comma in the name does not reach the row, which keeps the
    // report's name.
    const std::string custom = "300, 300, 256, Photo, 10x15, 1200, 1800, 1188, 1788, 6, 6\n";
    // The key is that of the printer's record, not its name.
    PrinterGeometry geometry;
    for (const auto& [text, isCustom] : {std::pair{standard, false}, std::pair{custom, true}})
        for (const PaperGeometryLine& line : ReadPaperGeometryLines(text, isCustom))
            geometry["Printer0000"].push_back(line);
    // The master units stay 600 per inch: 50 units are 2.12 mm whatever the resolution.
    EXPECT_EQ(PapersCsv(report, &geometry),
              std::string(kPapersHeader) +
                  "Front,Letter,1,LETTER,no,yes,300 x 300,215.9,279.4,2.12,2.12,103.72,135.47\r\n"
                  "Front,Letter,1,LETTER,no,yes,600 x 600,215.9,279.4,4.23,4.23,207.43,270.93\r\n"
                  "Front,Photo 10x15,256,\"\"\"ZelCustom0\"\"\",yes,no,300 x "
                  "300,50.8,76.2,0.25,0.25,50.29,75.69\r\n");
    const nlohmann::json json = nlohmann::json::parse(InventoryJson(report, &geometry));
    const nlohmann::json& letter = json["printers"][0]["papers"][0];
    ASSERT_EQ(letter["resolutions"].size(), 2u);
    EXPECT_EQ(letter["resolutions"][0]["dpi"], nlohmann::json::array({300, 300}));
    EXPECT_EQ(letter["resolutions"][0]["printable"]["widthMm"], 103.72);
    // A3 has no geometry line: it gets no CSV row above, but JSON keeps the paper with an empty
    // list.
    EXPECT_EQ(json["printers"][0]["papers"][2]["resolutions"], nlohmann::json::array());
}

// The names harvestor gives the files of printers whose names make one file name: the first keeps
// it, each later one the first free "NAME (N)".
TEST(InventoryExport, GeometryFileNamesOfPrintersOnOneNameAreTheOnesHarvestorGave) {
    // Slashes and backslashes become "_", so "a/b" takes "a_b" and "a\b" gets "a_b (2)". The real
    // "a_b" then finds both taken and gets "a_b (3)", and the printer named "a_b (2)" finds its
    // own name gone and becomes "a_b (2) (2)". Results stand in the order of the printers.
    EXPECT_EQ(PaperGeometryFileStems({"a/b", "a\\b", "Other", "a_b", "a_b (2)", "\\\\srv\\q"}),
              (std::vector<std::string>{"a_b", "a_b (2)", "Other", "a_b (3)", "a_b (2) (2)", "__srv_q"}));
}

TEST(InventoryExport, GeometryLinesOfAnotherFormAreRefusedWithTheirLine) {
    // In turn: a number missing, a second line with a letter for its ID, an ID too large, a
    // standard line read as a custom one, and a size too large. Lines count from 1, and one bad
    // line refuses the whole text even when the line before it is good.
    const struct {
        std::string text;
        bool custom;
        const char* fault;
    } cases[] = {
        {"600, 600, 9, A4, 4760, 6815, 100\n", false, "line 1 is not"},
        {"600, 600, 9, A4, 4760, 6815, 100, 100\n600, 600, x, A4, 1, 2, 3, 4\n", false, "line 2 is not"},
        {"600, 600, 70000, A4, 4760, 6815, 100, 100\n", false, "line 1"},
        {"600, 600, 256, Photo, 1, 2, 3, 4\n", true, "line 1 is not \"X, Y, ID, NAME, PAGE WIDTH"},
        {"600, 600, 9, A4, 99999999999, 6815, 100, 100\n", false, "line 1"},
    };
    for (const auto& c : cases) {
        try {
            ReadPaperGeometryLines(c.text, c.custom);
            // Reached when nothing was thrown. An exception of another type is not caught here and
            // fails the test too.
            ADD_FAILURE() << "read: " << c.text;
        } catch (const std::runtime_error& fault) {
            EXPECT_NE(std::string(fault.what()).find(c.fault), std::string::npos) << fault.what();
        }
    }
    // A name with ", " inside it, and no line feed after the last line.
    const auto lines = ReadPaperGeometryLines("-4, -4, 9, A4, wide, bright, 4760, 6815, 100, 120", false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        std::make_tuple(lines[0].xResolution, lines[0].paperId, lines[0].printableHeight, lines[0].originY),
        std::make_tuple(-4, 9u, std::int64_t{6815}, std::int64_t{120}));
    EXPECT_TRUE(ReadPaperGeometryLines("", true).empty());
}

TEST(InventoryExport, JsonHoldsNamesAndValuesWithoutTypeWrappers) {
    const nlohmann::json json =
        nlohmann::json::parse(InventoryJson(ReadInventoryReport(Inventory({SampleRecord(u"Front")}))));
    ASSERT_EQ(json.size(), 1u);
    ASSERT_EQ(json["printers"].size(), 1u);
    const nlohmann::json& printer = json["printers"][0];
    EXPECT_EQ(printer["name"], "Front");
    EXPECT_EQ(printer["colour"], true);
    EXPECT_EQ(printer["duplex"], false);
    EXPECT_EQ(printer["staple"], nullptr); // the driver answered -1
    EXPECT_EQ(printer["copies"], 999);
    EXPECT_EQ(printer["masterUnits"], nlohmann::json::array({600, 600}));
    EXPECT_EQ(printer["defaultBin"], "Auto");
    // No geometry was passed, so the paper has no "resolutions" member; comparing the whole object
    // would show one.
    EXPECT_EQ(printer["papers"][0],
              nlohmann::json::parse(R"({"name": "Letter", "id": 1, "gpdOption": "LETTER",
        "custom": false, "default": true, "widthMm": 215.9, "lengthMm": 279.4,
        "printable": {"leftMm": 4.23, "topMm": 4.23, "widthMm": 207.43, "heightMm": 270.93}})"));
    EXPECT_EQ(printer["papers"][2]["printable"], nullptr);
    EXPECT_EQ(printer["papers"][2]["note"], "not offered in the GPD text");
    EXPECT_EQ(printer["bins"][1], nlohmann::json::parse(R"({"id": 7, "name": "Auto", "default": true})"));
    EXPECT_EQ(printer["resolutions"][1], nlohmann::json::parse(R"({"dpi": [600, 600], "default": true})"));
    EXPECT_EQ(printer["gpd"]["fragments"]["GPDColor"], "");
    EXPECT_EQ(printer["gpd"]["failures"], nlohmann::json::array());
    // Nothing of the inventory's own form: no {"type": ..., "value": ...} anywhere.
    EXPECT_EQ(json.dump().find("\"type\""), std::string::npos);
    // Compared unparsed, so this also fixes the layout: an indent of two spaces and a line feed at
    // the end.
    EXPECT_EQ(InventoryJson(ReadInventoryReport(Inventory({}))), "{\n  \"printers\": []\n}\n");
}

} // namespace
} // namespace report_test
