// The report's HTML: texts from printers are escaped and isolated, never read as markup; the
// document is self-contained; papers are drawn in their own units.
#include "tools/propset/ReportHtml.h"
#include "tests/report/ReportTestSupport.h"
#include "tools/propset/HtmlText.h"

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
    // One name covers a tag, an ampersand, right-to-left letters and a character outside the BMP,
    // so escaping and the conversion from UTF-16 are tested together. SampleRecord stores it as
    // both Name and RawName.
    const std::u16string hostile = u"<img src=x onerror=alert(1)> & \u05e9\u05dc\u05d5\u05dd \U0001F5A8";
    PropertySet record = SampleRecord(hostile);
    record.Set("Location", u"</td><script>alert(2)</script>");
    PropertySet names;
    // `names` is changed below without being stored back, yet its text is expected in the page:
    // the test relies on GetSet handing out the set that the record holds.
    record.GetSet("PaperNames", names);
    // The quote would end an attribute value if it were copied as it is, and the rest would become
    // an event handler.
    names.Set("Paper_8", u"A3\" onmouseover=\"x");
    const std::string html = RenderReportHtml(ReadInventoryReport(Inventory({record})), "in<ventory>.xml");
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("\" onmouseover"), std::string::npos);
    // The inventory's file name comes from outside as well and needs the same escaping as the
    // texts in the records.
    EXPECT_EQ(html.find("in<ventory>"), std::string::npos);
    const std::string escaped =
        "&lt;img src=x onerror=alert(1)&gt; &amp; \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x96\xa8";
    // In the table, the heading, and as the raw name; always isolated from the text around it.
    EXPECT_EQ(Count(html, "<bdi>" + escaped + "</bdi>"), 3u) << html;
    EXPECT_NE(html.find("&lt;/td&gt;&lt;script&gt;"), std::string::npos);
    EXPECT_NE(html.find("A3&quot; onmouseover=&quot;x"), std::string::npos);
}

TEST(ReportHtml, TheDocumentFetchesNothingAndRunsNothing) {
    const std::string html = RenderReportHtml(ReadInventoryReport(Inventory({SampleRecord(u"P")})), "i.xml");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    // This policy tells a browser to load nothing and to accept inline styles only. The checks
    // below look at the markup itself, so the page does not depend on the policy being enforced.
    EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
    for (const char* fetching :
         {"<script", "<link", "<img", "<iframe", "src=", "url(", "@import", "href=\"http"})
        EXPECT_EQ(html.find(fetching), std::string::npos) << fetching;
    // The only address is the SVG namespace name, which is never fetched.
    for (const std::string& address : Between(html, "http:", "\""))
        EXPECT_EQ(address, "//www.w3.org/2000/svg");
    // Needs its own check because the search above looks for "http:", which "https:" does not
    // contain.
    EXPECT_EQ(html.find("https:"), std::string::npos);
}

TEST(ReportHtml, PapersAreDrawnInMasterUnitsAtTheirSizeInMillimetres) {
    const std::string html = RenderReportHtml(ReadInventoryReport(Inventory({SampleRecord(u"P")})), "i.xml");
    // The closing quote is left out of the pattern so that it also matches the class "paper
    // not-offered".
    EXPECT_EQ(Count(html, "<figure class=\"paper"), 3u);
    // Letter: a page of 5100 x 6600 units, 215.9 x 279.4 mm; A3 is the largest paper, 420 mm tall,
    // so the scale is 220 px / 420 mm and Letter is 113.1 x 146.4 px.
    EXPECT_NE(html.find("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 5100 6600\" width=\"113.1\" "
                        "height=\"146.4\""),
              std::string::npos)
        << html;
    // The rectangle is the *PrintableOrigin and *PrintableArea that SampleRecord gives for LETTER,
    // with no conversion, because the viewBox is in the same units.
    EXPECT_NE(html.find("<rect class=\"printable\" x=\"100\" y=\"100\" width=\"4900\" height=\"6400\"/>"),
              std::string::npos);
    // Right margin: 5100 - 100 - 4900 = 100 units; bottom margin: 6600 - 100 - 6400 = 100 units.
    // At 600 units to the inch, 100 x 25.4 / 600 is 4.23 mm, shown as 4.2 on all four sides.
    EXPECT_NE(html.find("margins 4.2 / 4.2 / 4.2 / 4.2 mm"), std::string::npos);
    EXPECT_NE(html.find("215.9 &#215; 279.4 mm"), std::string::npos);
    // A3 is not offered: its outline only, in tenths of a millimetre, dashed by its class.
    EXPECT_NE(html.find("<figure class=\"paper not-offered\" data-paper-id=\"8\">"), std::string::npos);
    EXPECT_NE(html.find("viewBox=\"0 0 2970 4200\""), std::string::npos);
    // Letter and the photo paper have a printable area; A3, without a GPD option, adds none.
    EXPECT_EQ(Count(html, "<rect class=\"printable\""), 2u);
    EXPECT_EQ(Count(html, "badge default\">default"), 3u); // Letter, bin Auto, 600 x 600
    EXPECT_EQ(Count(html, "badge custom\">custom"), 1u);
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
