// The inventory on a terminal: columns aligned by the width the characters take, cut to fit the
// terminal, and the total line.
#include "tools/propset/InventorySummary.h"
#include "tests/report/ReportTestSupport.h"
#include "tools/propset/TerminalText.h"

#include <gtest/gtest.h>

#include <sstream>

namespace report_test {
namespace {

// DisplayWidth and FitToWidth are checked on single texts first, then InventorySummaryText on
// whole tables, which need both measures to line up. ThreePrinters supplies the report: a plain
// printer, one with wide characters and a long driver name, and a mono one. Lines splits the table
// so that the cut widths can be checked line by line.
TEST(TerminalText, WidthsAndCutsByTheColumnsCharactersTake) {
    // The ellipsis takes a column of the room itself: "Office" in 4 keeps three letters. A wide
    // character is not split, so in 4 columns one of two and the ellipsis fill just 3. A line feed
    // and a bad byte are each replaced by a character one column wide, and no room gives no
    // ellipsis either.
    const struct {
        std::string text;
        std::size_t width; // what DisplayWidth gives
        std::size_t fitTo; // the room given to FitToWidth
        std::string fitted;
    } cases[] = {
        {"Office", 6, 10, "Office"},
        {"Office", 6, 6, "Office"},
        {"Office", 6, 4, "Off\xE2\x80\xA6"},
        {"B\xC3\xBCro", 4, 3, "B\xC3\xBC\xE2\x80\xA6"},                             // ü is one column
        {"\xE5\x8D\xB0\xE5\x88\xB7\xE6\xA9\x9F", 6, 4, "\xE5\x8D\xB0\xE2\x80\xA6"}, // 印刷機: two each
        {"e\xCC\x81t\xC3\xA9", 3, 3, "e\xCC\x81t\xC3\xA9"}, // a combining accent takes none
        {"two\nlines", 9, 20, "two?lines"},
        {"bad \xFF byte", 10, 20, "bad \xEF\xBF\xBD byte"},
        {"x", 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DisplayWidth(c.text), c.width);
        EXPECT_EQ(FitToWidth(c.text, c.fitTo), c.fitted);
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

InventoryReport ThreePrinters() {
    // The name takes 11 columns, five characters of two and a space, one more than "Front desk",
    // so it sets the width of the first column.
    PropertySet wide = SampleRecord(u"\u5370\u5237\u6A5F \u7B2C\u4E00"); // 印刷機 第一
    wide.Set("OriginalDriverName", u"A driver with a long name for a narrow terminal");
    wide.Set("Duplex", std::uint32_t{1});
    PropertySet mono = SampleRecord(u"Mono");
    mono.Set("Colordevice", std::uint32_t{0});
    return ReadInventoryReport(Inventory({SampleRecord(u"Front desk"), wide, mono}));
}

TEST(InventorySummary, ALinePerPrinterInAlignedColumnsAndATotal) {
    // Without a width nothing is cut, and the driver column grows to the 47 columns of the longest
    // name.
    const std::string text = InventorySummaryText(ThreePrinters(), std::nullopt);
    EXPECT_EQ(text,
              "Printer      Driver                                           Colour  Duplex  Papers  Bins  "
              "Resolutions  Default paper\n"
              "Front desk   Sample Laser Driver                              colour  no           3     3  "
              "          2  Letter\n"
              "\u5370\u5237\u6A5F \u7B2C\u4E00  A driver with a long name for a narrow terminal  colour  yes "
              "         3     3  "
              "          2  Letter\n"
              "Mono         Sample Laser Driver                              mono    no           3     3  "
              "          2  Letter\n"
              "3 printers (2 colour, 1 duplex): 9 papers, 9 bins, 6 resolutions\n");
    EXPECT_EQ(InventorySummaryText(ReadInventoryReport(Inventory({})), 80),
              "Printer  Driver  Colour  Duplex  Papers  Bins  Resolutions  Default paper\n"
              "0 printers (0 colour, 0 duplex): 0 papers, 0 bins, 0 resolutions\n");
}

TEST(InventorySummary, ColumnsAreCutToFitTheTerminal) {
    // Uncut, the table is 118 columns wide. At 72 even the heading line has to be shortened, as
    // the headings and their gaps alone take 73.
    for (const std::size_t width : {100u, 80u, 72u}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = Lines(InventorySummaryText(ThreePrinters(), width));
        ASSERT_EQ(lines.size(), 5u);
        // The last line is the total, which has no columns.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_LE(DisplayWidth(lines[i]), width) << lines[i];
            // Every line keeps the columns in the same place: the colour column starts below its heading.
            const std::size_t colour =
                i == 0 ? lines[i].find("Colour") : lines[i].find(i == 3 ? "mono" : "colour");
            // The search for "mono" passes over the printer's name, which has a capital M. Without
            // a match, substr would measure the whole line.
            ASSERT_NE(colour, std::string::npos) << lines[i];
            // Compared in columns, since the wide name takes more bytes than columns and byte
            // offsets would differ.
            EXPECT_EQ(DisplayWidth(lines[i].substr(0, colour)),
                      DisplayWidth(lines[0].substr(0, lines[0].find("Colour"))));
        }
        EXPECT_NE(lines[2].find("\xE2\x80\xA6"), std::string::npos) << lines[2]; // the long driver is cut
        EXPECT_EQ(lines[3].find("Mono"), 0u);
    }
}

} // namespace
} // namespace report_test
