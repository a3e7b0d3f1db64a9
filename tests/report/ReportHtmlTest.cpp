// The report's HTML: texts from printers are escaped and isolated, never read as markup; the
// document is self-contained; papers are drawn in their own units.
#include "tools/propset/ReportHtml.h"
#include "tests/report/ReportTestSupport.h"
#include "tools/propset/HtmlText.h"

#include "platform/text/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace report_test {
namespace {

// Counts matches that do not overlap: "aaa" holds "aa" once. `part` must not be empty, since the
// search would then find the same place for ever.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The texts between each `open` and the next `close` after it.
std::vector<std::string> Between(const std::string& text, const std::string& open, const std::string& close) {
    std::vector<std::string> found;
    // The search resumes one character after the last match, so an `open` inside a text already
    // taken starts a result of its own.
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t start = at + open.size();
        const std::size_t end = text.find(close, start);
        // When no `close` follows this `open`, none can follow a later one either, so the search
        // ends with what it has.
        if (end == std::string::npos)
            break;
        found.push_back(text.substr(start, end - start));
    }
    return found;
}

TEST(EscapeHtml, MarkupIsEscapedAndUnsafeCharactersShowAsReplacement) {
    const struct {
        const char* what;
        // A std::string with an explicit length where needed, because the NUL case would end early
        // as a plain C string.
        std::string text;
        // The bytes EF BF BD are U+FFFD, the replacement character. In the NUL case the literal is
        // split before "b", which would otherwise be read as one more digit of the hex escape.
        std::string html;
    } cases[] = {
        {"markup", "<b>A & \"B\" 'C'</b>", "&lt;b&gt;A &amp; &quot;B&quot; &#39;C&#39;&lt;/b&gt;"},
        {"an entity stays text", "&amp;", "&amp;amp;"},
        {"right to left", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
        {"outside the BMP", "\xf0\x9f\x96\xa8 \xf0\x9d\x84\x9e", "\xf0\x9f\x96\xa8 \xf0\x9d\x84\x9e"},
        {"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
        {"C0 and C1 controls", std::string("a\x01z\x7f", 4) + "\xc2\x85",
         "a\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd"},
        {"NUL", std::string("a\0b", 3),
         "a\xef\xbf\xbd"
         "b"},
        {"a noncharacter", "\xef\xbf\xbe", "\xef\xbf\xbd"},
        {"invalid UTF-8", "\xff\xc3(", "\xef\xbf\xbd\xef\xbf\xbd("},
        {"an encoded surrogate", "\xed\xa0\x80", "\xef\xbf\xbd"},
    };
    // In the invalid UTF-8 case each bad byte gets its own replacement and the bracket after the
    // unfinished sequence survives, while the three bytes of an encoded surrogate give a single
    // one.
    for (const auto& c : cases)
        EXPECT_EQ(EscapeHtml(c.text), c.html) << c.what;
}

TEST(ReportHtml, NamesFromThePrinterAreNeverMarkup) {
    const std::u16string hostile = u"<img src=x onerror=alert(1)> & \u05e9\u05dc\u05d5\u05dd \U0001F5A8";
    PropertySet record = SampleRecord(hostile);
    record.Set("Location", u"</td><script>alert(2)</script>");
    PropertySet names;
    record.GetSet("PaperNames", names);
    names.Set("Paper_8", u"A3\" onmouseover=\"x");
    const std::string html = RenderReportHtml(ReadInventoryReport(Inventory({record})), "in<ventory>.xml");
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("\" onmouseover"), std::string::npos);
    EXPECT_EQ(html.find("in<ventory>"), std::string::npos);
    const std::string escaped =
        "&lt;img src=x onerror=alert(1)&gt; &amp; \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x96\xa8";
    // In the index, the table, the heading, and as the raw name; always isolated from the text
    // around it.
    EXPECT_EQ(Count(html, "<bdi>" + escaped + "</bdi>"), 4u) << html;
    EXPECT_NE(html.find("&lt;/td&gt;&lt;script&gt;"), std::string::npos);
    EXPECT_NE(html.find("A3&quot; onmouseover=&quot;x"), std::string::npos);
}

TEST(ReportHtml, TheDocumentFetchesNothingAndRunsNothing) {
    const std::string html = RenderReportHtml(ReadInventoryReport(Inventory({SampleRecord(u"P")})), "i.xml");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
    for (const char* fetching :
         {"<script", "<link", "<img", "<iframe", "src=", "url(", "@import", "href=\"http"})
        EXPECT_EQ(html.find(fetching), std::string::npos) << fetching;
    // No address at all: the drawings refer only to symbols of the document ("#d1").
    EXPECT_EQ(html.find("http:"), std::string::npos);
    EXPECT_EQ(html.find("https:"), std::string::npos);
    for (const std::string& reference : Between(html, "href=\"", "\""))
        EXPECT_EQ(reference.front(), '#') << reference;
}

TEST(ReportHtml, PapersAreDrawnToScaleOnceForEveryPrinterThatHasThem) {
    PropertySet fine = SampleRecord(u"Q");
    fine.Set("GPDMasterUnitX", std::uint32_t{1200}); // the same Letter, measured in finer units
    fine.Set("GPDMasterUnitY", std::uint32_t{1200});
    const std::string papers = "*DefaultOption: LETTER\n" + StandardOption("LETTER", 9800, 12800, 200, 200) +
                               CustomOption(0, 0, 4800, 7200, 4752, 7152, 24, 24);
    fine.Set("GPDPaperSizes", papers.c_str());
    const std::string html =
        RenderReportHtml(ReadInventoryReport(Inventory({SampleRecord(u"P"), fine})), "i.xml");
    EXPECT_EQ(Count(html, "<figure class=\"paper"), 6u);
    // Letter: a page of 215.9 x 279.4 mm drawn in tenths of a millimetre, its printable area 100
    // units of 600 per inch (4.2 mm) inside each edge; A3 is the largest paper, 420 mm tall, so the
    // scale is 220 px / 420 mm and Letter is 113.1 x 146.4 px.
    EXPECT_NE(html.find("<symbol id=\"d1\" viewBox=\"0 0 2159 2794\" preserveAspectRatio=\"none\"><rect "
                        "class=\"page\" width=\"2159\" height=\"2794\"/><rect class=\"printable\" x=\"42\" "
                        "y=\"42\" width=\"2074\" height=\"2709\"/></symbol>"),
              std::string::npos)
        << html;
    // Both printers' papers are the same drawings: three symbols, six figures that use them.
    EXPECT_EQ(Count(html, "<symbol "), 3u);
    EXPECT_EQ(Count(html, "<svg width=\"113.1\" height=\"146.4\"><use href=\"#d1\"/></svg>"), 2u);
    EXPECT_EQ(Count(html, "<use href=\"#d"), 6u);
    EXPECT_NE(html.find("margins 4.2 mm"), std::string::npos);
    EXPECT_NE(html.find("215.9 \u00D7 279.4 mm"), std::string::npos);
    // A3 is not offered: its outline only, dashed.
    EXPECT_NE(html.find("<figure class=\"paper not-offered\" data-paper-id=\"8\">"), std::string::npos);
    EXPECT_NE(html.find("viewBox=\"0 0 2970 4200\" preserveAspectRatio=\"none\"><rect class=\"page dashed\" "
                        "width=\"2970\" height=\"4200\"/></symbol>"),
              std::string::npos);
    EXPECT_EQ(Count(html, "<rect class=\"printable\""), 2u);
    EXPECT_EQ(Count(html, "badge default\">default"), 6u); // Letter, bin Auto, 600 x 600 for each
    EXPECT_EQ(Count(html, "badge custom\">custom"), 2u);
}

TEST(ReportHtml, APrintableAreaOutsideItsPageIsDrawnApart) {
    PropertySet record = SampleRecord(u"P");
    const std::string papers = "*DefaultOption: LETTER\n" + StandardOption("LETTER", 5000, 6400, 200, 100);
    record.Set("GPDPaperSizes", papers.c_str());
    const std::string html = RenderReportHtml(ReadInventoryReport(Inventory({record})), "i.xml");
    EXPECT_NE(html.find("<figure class=\"paper outside\" data-paper-id=\"1\">"), std::string::npos);
    EXPECT_NE(
        html.find("<rect class=\"printable outside\" x=\"85\" y=\"42\" width=\"2117\" height=\"2709\"/>"),
        std::string::npos)
        << html;
    EXPECT_NE(html.find("margins 8.5 / 4.2 / -4.2 / 4.2 mm"), std::string::npos);
}

TEST(ReportHtml, TheTopSaysWhenWhatAndByWhatAndIndexesThePrinters) {
    PropertySet connection = SampleRecord(u"Lab");
    connection.Set("RawName", u"\\\\srv\\Lab");
    const InventoryReport report = ReadInventoryReport(Inventory({SampleRecord(u"Front"), connection}));
    // 1798761600 is 2027-01-01 00:00 UTC; 86399 seconds later it is still that day.
    const std::string html =
        RenderReportHtml(report, ReportOrigin{"inv.xml", 1798761600 + 86399, "2.5", false});
    EXPECT_NE(
        html.find("Inventory written <time datetime=\"2027-01-01T23:59:59Z\">2027-01-01 23:59 UTC</time>. "
                  "Report made by propset 2.5."),
        std::string::npos)
        << html;
    EXPECT_NE(html.find("<span id=\"printer-count\">2</span> printers"), std::string::npos);
    EXPECT_NE(
        html.find(
            "<nav class=\"index\"><h2>Printers</h2><ol><li><a href=\"#printer-1\"><bdi>Front</bdi></a></li>"
            "<li><a href=\"#printer-2\"><bdi>Lab</bdi></a></li></ol></nav>"),
        std::string::npos);
    // The Windows words explained once, in the legend.
    const std::vector<std::string> legends = Between(html, "<dl class=\"legend\">", "</dl>");
    ASSERT_EQ(legends.size(), 1u);
    for (const char* word : {"<dt>Device mode</dt>", "<dt>Master units</dt>", "<dt>GPD</dt>"})
        EXPECT_EQ(Count(legends[0], word), 1u) << word;
    // Each printer folded, its name and a brief line showing.
    EXPECT_NE(
        html.find("<details class=\"printer\" id=\"printer-2\" data-entry=\"Printer0001\"><summary><h2>"
                  "<bdi>Lab</bdi></h2><span class=\"brief\"><bdi>Sample Laser Driver</bdi> \u00B7 3 papers"
                  "</span></summary>"),
        std::string::npos);
    EXPECT_EQ(Count(html, "<details class=\"printer\""), 2u);
    // A raw name that differs from the name makes a column of its own; without one there is none.
    EXPECT_NE(html.find("<th>Printer</th><th>Raw name</th><th>Driver</th>"), std::string::npos);
    EXPECT_NE(html.find("<td><bdi>\\\\srv\\Lab</bdi></td>"), std::string::npos);
    const std::string plain =
        RenderReportHtml(ReadInventoryReport(Inventory({SampleRecord(u"Front")})), "i.xml");
    EXPECT_NE(plain.find("<th>Printer</th><th>Driver</th>"), std::string::npos);
    EXPECT_EQ(plain.find("<th>Raw name</th>"), std::string::npos);
    EXPECT_NE(plain.find("Report made by propset.</p>"), std::string::npos); // no file time, no version given
    EXPECT_EQ(plain.find("<time"), std::string::npos);
}

TEST(ReportHtml, AFragmentTextShownOnceIsLinkedFromThePrintersThatShareIt) {
    const std::string html =
        RenderReportHtml(ReadInventoryReport(Inventory({SampleRecord(u"A"), SampleRecord(u"B")})), "i.xml");
    // The paper sizes (over 256 bytes) are shown for A, and B links to them; short ones are repeated.
    EXPECT_EQ(Count(html, "<pre>*DefaultOption: LETTER\n"), 1u);
    EXPECT_NE(html.find("<details id=\"printer-1-GPDPaperSizes\">"), std::string::npos);
    EXPECT_NE(
        html.find(
            "<code>GPDPaperSizes</code> (27 lines): the same text as <a href=\"#printer-1-GPDPaperSizes\">"
            "that of <bdi>A</bdi></a>"),
        std::string::npos)
        << html;
    EXPECT_EQ(Count(html, "<pre>*Feature: Collate\n"), 2u);
    // Quotation marks in a fragment's text stay as they are; markup characters do not.
    EXPECT_NE(html.find("*Cmd: \"\"\n}\n}"), std::string::npos);
}

TEST(ReportHtml, ABigReportLeavesOutLongFragmentTextsUnlessToldNotTo) {
    std::vector<PropertySet> records;
    for (std::size_t i = 0; i <= kPrintersWithEveryFragmentText; ++i) {
        PropertySet record = SampleRecord(platform::Utf8ToUtf16("P" + std::to_string(i)).c_str());
        // Every printer's own text, so that none is linked to another's.
        const std::string papers = "*DefaultOption: LETTER\n" +
                                   StandardOption("LETTER", 4000 + static_cast<int>(i), 6400, 100, 100) +
                                   std::string(kLongFragment, '\n');
        record.Set("GPDPaperSizes", papers.c_str());
        records.push_back(record);
    }
    const InventoryReport report = ReadInventoryReport(Inventory(records));
    const std::string light = RenderReportHtml(report, "i.xml");
    EXPECT_EQ(Count(light, "<pre>*DefaultOption: LETTER"), 0u);
    EXPECT_EQ(Count(light, ": its text is left out of a report this big."), records.size());
    EXPECT_NE(light.find("<code>propset report --full</code> keeps them"), std::string::npos);
    EXPECT_EQ(Count(light, "<pre>*Feature: Collate\n"), records.size()); // the short ones stay
    const std::string full = RenderReportHtml(report, ReportOrigin{"i.xml", std::nullopt, "", true});
    EXPECT_EQ(Count(full, "<pre>*DefaultOption: LETTER"), records.size());
    EXPECT_EQ(full.find("left out"), std::string::npos);
    // One printer fewer: every text, without being told.
    records.pop_back();
    EXPECT_EQ(Count(RenderReportHtml(ReadInventoryReport(Inventory(records)), "i.xml"),
                    "<pre>*DefaultOption: LETTER"),
              records.size());
}

TEST(ReportHtml, TheCheckColumnSaysPassFailOrNoFragments) {
    PropertySet failing = SampleRecord(u"Failing");
    // One fragment with two independent faults: its brace is never closed and it names two
    // defaults. Both must be counted and listed, so the first may not end the check.
    failing.Set("GPDCollate", "{\n*DefaultOption: ON\n*DefaultOption: OFF\n");
    PropertySet plain = SampleRecord(u"Plain");
    // Takes the GPD texts away and leaves the papers and bins, so the record is still a full
    // printer with nothing to check.
    for (const char* name : kGpdFragmentNames)
        plain.Remove(name);
    const std::string html =
        RenderReportHtml(ReadInventoryReport(Inventory({SampleRecord(u"Sound"), failing, plain})), "i.xml");
    // The cells come in the order of the records, which the indexes below rely on.
    const std::vector<std::string> cells = Between(html, "<td class=\"gpd\">", "</td>");
    ASSERT_EQ(cells.size(), 3u);
    // The 5 includes GPDColor, which SampleRecord stores as an empty text: an empty fragment
    // counts as present and passes.
    EXPECT_EQ(cells[0], "<span class=\"pass\">&#10003; all 5 pass</span>");
    // The link's number is the printer's position counted from 1, so the second record is
    // printer-2.
    EXPECT_EQ(cells[1], "<a class=\"fail\" href=\"#printer-2\">&#10007; 2 failures</a>");
    EXPECT_EQ(cells[2], "<span class=\"none\">no fragments</span>");
    EXPECT_NE(html.find("<li><code>GPDCollate</code>: 1 brace(s) left open</li>"), std::string::npos);
    EXPECT_NE(html.find("<li><code>GPDCollate</code>: 2 *DefaultOption lines</li>"), std::string::npos);
    EXPECT_NE(html.find("The record holds no GPD fragments."), std::string::npos);
}

TEST(ReportHtml, AnEmptyInventorySaysSo) {
    const std::string html = RenderReportHtml(ReadInventoryReport(Inventory({})), "empty.xml");
    EXPECT_NE(html.find("<span id=\"printer-count\">0</span> printers"), std::string::npos);
    EXPECT_NE(html.find("The inventory holds no printers."), std::string::npos);
    EXPECT_EQ(html.find("<table"), std::string::npos);
    // "</html>\n" is 8 characters long, so finding it first at size() - 8 means that the document
    // ends with it and holds it once.
    EXPECT_EQ(html.find("</html>\n"), html.size() - 8);
}

} // namespace
} // namespace report_test
