/*
 * Builds the inventory page by appending markup to one growing string, with small helpers for
 * cells, figures and lists at the bottom and RenderReportHtml at the top. Control runs from the
 * head and totals to the printer index, the summary table, one folded section per printer and, at
 * the end, the shared drawings. Two pieces of state live through the whole run: the ReportDrawings
 * object, which gathers the paper shapes that figures refer to, and the ShownFragments map, which
 * remembers fragment texts already printed. Both depend on the printers being handled in order,
 * and the drawings can be written out only after the last figure has asked for its symbol.
 */
#include "tools/propset/ReportHtml.h"

#include "tools/propset/HtmlText.h"
#include "tools/propset/ReportDrawings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

// Pasted unchanged into the style element of the head. The class names here are tied by spelling
// alone to those the functions below write, so a rename has to happen on both sides. The
// content-visibility rule lets a browser skip laying out printer sections that are off screen,
// which matters when there are thousands of them.
constexpr char kStyle[] =
    R"(:root{color-scheme:light;font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:#1d2430;background:#f4f6f8}
body{margin:0 auto;max-width:1440px;padding:20px 28px;overflow-wrap:anywhere}
h1{font-size:1.5rem;margin:0 0 4px}
h2{font-size:1.2rem;margin:0 0 8px}
h3{font-size:.95rem;margin:16px 0 6px;color:#374151}
.lead,.made{color:#4b5563;margin:0 0 8px}
dl.legend{display:grid;grid-template-columns:max-content 1fr;gap:2px 14px;margin:8px 0 14px;font-size:.8rem;color:#4b5563}
dl.legend dt{font-weight:600}
dl.legend dd{margin:0}
nav.index ol{columns:14em;margin:4px 0 16px;padding-left:2.6em;font-size:.8rem}
.wrap{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;background:#fff;font-size:.8rem}
table.printers{overflow-wrap:normal;white-space:nowrap}
th,td{border:1px solid #d7dce3;padding:3px 7px;text-align:left;vertical-align:top}
th{background:#eceff3;font-weight:600}
td.n{text-align:right;font-variant-numeric:tabular-nums}
.pass{color:#17663a;font-weight:600}
.fail{color:#b42318;font-weight:600}
.none{color:#8a94a3}
details.printer{background:#fff;border:1px solid #d7dce3;border-radius:6px;margin:10px 0;padding:8px 20px;content-visibility:auto;contain-intrinsic-size:auto 3em}
details.printer>summary{cursor:pointer}
details.printer>summary h2{display:inline;font-size:1.1rem;margin:0}
details.printer>summary .brief{color:#4b5563;font-size:.8rem;margin-left:10px}
details.printer[open]{padding-bottom:14px}
dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:2px 14px;margin:10px 0 0;font-size:.85rem}
dl.facts dt{color:#6b7280}
dl.facts dd{margin:0}
ul.failures{margin:0;padding-left:20px;font-size:.85rem;color:#b42318}
.papers{display:flex;flex-wrap:wrap;gap:14px 18px;align-items:flex-end}
figure.paper{margin:0;display:flex;flex-direction:column;align-items:center;max-width:170px}
svg{overflow:visible}
svg.drawings{position:absolute}
.page{fill:#fff;stroke:#374151;vector-effect:non-scaling-stroke}
.page.dashed{stroke:#9aa3b0;stroke-dasharray:4 3}
.printable{fill:#dbe8fd;stroke:#2563eb;vector-effect:non-scaling-stroke}
.printable.outside{fill:#fde2e0;stroke:#b42318}
figcaption{font-size:.72rem;text-align:center;margin-top:4px;line-height:1.35}
.badge{display:inline-block;padding:0 5px;border-radius:7px;font-size:.68rem;background:#e5e7eb;margin:1px}
.badge.default{background:#d1fadf}
.badge.custom{background:#fdf0c4}
.badge.outside{background:#fde2e0}
.lists{display:flex;flex-wrap:wrap;gap:28px}
.scale{color:#6b7280;font-size:.75rem;margin:0 0 8px}
details details{margin:4px 0}
details details summary{cursor:pointer;font-size:.85rem}
p.same{font-size:.85rem;margin:4px 0}
pre{background:#f3f4f6;padding:8px;overflow:auto;max-height:22em;font-size:.72rem;margin:4px 0}
)";

std::string Escaped(const std::string& text) {
    return EscapeHtml(text);
}

// Isolated from the text around it, so that right-to-left names keep their own direction.
std::string Isolated(const std::string& text) {
    return "<bdi>" + Escaped(text) + "</bdi>";
}

// Rounds to the given number of decimals. A small negative value would print with a stray sign, so
// -0.04 first becomes "-0.0" and then "0.0"; the check covers the forms with one decimal and with
// none.
std::string Fixed(double value, int decimals = 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    if (result == "-0.0" || result == "-0")
        result.erase(0, 1);
    return result;
}

// Tenths of a millimetre as millimetres: 2100 gives "210", 2159 "215.9".
std::string TenthsAsMm(std::int64_t tenths) {
    // The sign is taken apart from the digits because the whole part can be zero: -5 has magnitude
    // 5, gives "-" and "0", then ".5", so "-0.5". Dividing the signed number directly would lose
    // the minus there.
    const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
    std::string text = (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10);
    if (magnitude % 10)
        text += "." + std::to_string(magnitude % 10);
    return text;
}

// Expects finished markup and escapes nothing, so plain text has to go through Isolated or Escaped
// first. Without a class name the cell gets no class attribute at all.
std::string Cell(const std::string& html, const char* cls = nullptr) {
    return cls ? std::string("<td class=\"") + cls + "\">" + html + "</td>" : "<td>" + html + "</td>";
}

// A dash as ready markup, for a value the record does not hold. It must not be escaped again,
// which is why the helpers return it in place of the escaped text.
const std::string kAbsent = "<span class=\"none\">&#8212;</span>";

std::string TextOrAbsent(const std::string& text) {
    return text.empty() ? kAbsent : Isolated(text);
}

// A capability answer that is 1 for yes and 0 for no.
std::string YesNo(const std::optional<std::int64_t>& answer, const char* yes = "yes", const char* no = "no") {
    // Four outcomes are kept apart: a missing value gives the dash, -1 gives "no answer", 0 and 1
    // give the two words, and a number outside these, such as 2, is shown as it stands so that an
    // odd answer remains visible.
    if (!answer)
        return kAbsent;
    if (*answer == 1)
        return yes;
    if (*answer == 0)
        return no;
    if (*answer == -1)
        return "<span class=\"none\">no answer</span>";
    return std::to_string(*answer);
}

// Unlike YesNo, treats every negative number as no answer and prints zero and above as a plain
// count, so 0 shows as "0" and not as the dash.
std::string Copies(const std::optional<std::int64_t>& answer) {
    if (!answer)
        return kAbsent;
    if (*answer < 0)
        return "<span class=\"none\">no answer</span>";
    return std::to_string(*answer);
}

std::string GpdCell(const PrinterReport& printer, const std::string& anchor) {
    const PrinterGpdCheck& check = printer.gpd;
    // Tested before the failures, because a printer without fragments has an empty failure list
    // too and would otherwise be shown as passing.
    if (check.fragmentsChecked == 0)
        return "<span class=\"none\">no fragments</span>";
    if (check.failures.empty())
        return "<span class=\"pass\">&#10003; all " + std::to_string(check.fragmentsChecked) + " pass</span>";
    // The link leads to the printer's own section, where AppendFragments lists each failure with
    // its fragment and problem.
    return "<a class=\"fail\" href=\"#" + anchor + "\">&#10007; " + std::to_string(check.failures.size()) +
           (check.failures.size() == 1 ? " failure" : " failures") + "</a>";
}

// The one source of printer ids: the index list, the summary table and the printer sections all
// call it with the position in report.printers, so their links meet. Position 0 gives "printer-1".
// Using the position rather than the name keeps ids distinct when two printers share a name.
std::string Anchor(std::size_t index) {
    return "printer-" + std::to_string(index + 1);
}

// Header cells and row cells are written separately and must stay in the same order and number: 16
// columns, or 17 with the raw name. The flag rawNames decides both the heading and the cell, so a
// change to one has to be made to the other.
void AppendSummaryTable(std::string& html, const InventoryReport& report) {
    // The raw name is a column of its own only where it says something the name does not.
    const bool rawNames = std::any_of(report.printers.begin(), report.printers.end(),
                                      [](const PrinterReport& p) { return p.rawName != p.name; });
    html += "<div class=\"wrap\"><table class=\"printers\"><thead><tr><th>Printer</th>";
    if (rawNames)
        html += "<th>Raw name</th>";
    html += "<th>Driver</th><th>Location</th><th>Colour</th><th>Duplex</th><th>Copies</th><th>Collate</th>"
            "<th>Staple</th><th>Default paper</th><th>Default bin</th><th>Default resolution</th>"
            "<th>Master units</th><th>Papers</th><th>Bins</th><th>Resolutions</th><th>GPD check</th>"
            "</tr></thead><tbody>\n";
    for (std::size_t i = 0; i < report.printers.size(); ++i) {
        const PrinterReport& p = report.printers[i];
        html += "<tr class=\"printer-row\" data-entry=\"" + Escaped(p.entryName) + "\">";
        html += Cell("<a href=\"#" + Anchor(i) + "\">" + Isolated(p.name) + "</a>");
        // A raw name equal to the shown name is replaced by an empty string, which TextOrAbsent
        // turns into the dash. Only the rows that differ then stand out in the column.
        if (rawNames)
            html += Cell(TextOrAbsent(p.rawName == p.name ? std::string() : p.rawName));
        html += Cell(TextOrAbsent(p.driver));
        html += Cell(TextOrAbsent(p.location));
        html += Cell(YesNo(p.colorDevice, "colour", "mono"));
        html += Cell(YesNo(p.duplex));
        html += Cell(Copies(p.copies), "n");
        html += Cell(YesNo(p.collate));
        html += Cell(YesNo(p.staple));
        html += Cell(TextOrAbsent(p.defaultPaper));
        html += Cell(TextOrAbsent(p.defaultBin));
        html += Cell(TextOrAbsent(p.defaultResolution));
        html += Cell(TextOrAbsent(p.masterUnits));
        html += Cell(std::to_string(p.paperCount), "n");
        html += Cell(std::to_string(p.binCount), "n");
        html += Cell(std::to_string(p.resolutionCount), "n");
        html += Cell(GpdCell(p, Anchor(i)), "gpd");
        html += "</tr>\n";
    }
    html += "</tbody></table></div>\n";
}

// The size of a figure in millimetres, when it can be known.
std::optional<std::pair<double, double>> FigureMm(const PaperFigure& paper, const PrinterReport& printer) {
    // An empty optional compares as less than 0 here, so these tests cover both a missing master
    // unit and a zero one, and the division below is never by zero. The page in master units wins
    // over the recorded size: 5100 units at 600 per inch give 5100 * 25.4 / 600 = 215.9 mm.
    if (paper.page && printer.masterUnitX > 0 && printer.masterUnitY > 0)
        return std::make_pair(paper.page->width * 25.4 / *printer.masterUnitX,
                              paper.page->height * 25.4 / *printer.masterUnitY);
    // The fallback when the page or the master units are unknown. Both sides have to be present
    // and positive; one alone gives no size, and the caller then draws nothing.
    if (paper.widthTenths > 0 && paper.lengthTenths > 0)
        return std::make_pair(*paper.widthTenths / 10.0, *paper.lengthTenths / 10.0);
    return std::nullopt;
}

// Millimetres as whole tenths, the unit of the drawings.
std::int64_t Tenths(double millimetres) {
    return static_cast<std::int64_t>(std::llround(millimetres * 10));
}

// Writes one figure: the drawing if a size is known, then a caption with name, size, GPD name,
// margins, badges and note, each only where there is something to say. The scale comes from
// AppendPapers, so it is the same for the printer's other papers.
void AppendFigure(std::string& html, const PaperFigure& paper, const PrinterReport& printer, double pxPerMm,
                  ReportDrawings& drawings) {
    const std::string name = paper.name.empty() ? paper.gpdName : paper.name;
    const auto mm = FigureMm(paper, printer);
    // Repeats the first condition of FigureMm, and the two have to agree: when it holds, mm was
    // computed from the page, so the printable area can be converted with the same units and will
    // fit the same box.
    const bool drawnFromUnits = paper.page && printer.masterUnitX > 0 && printer.masterUnitY > 0;
    std::string sizeText;
    // The recorded size is preferred for the caption even when the drawing is made from the page,
    // since it needs no conversion: 2100 by 2970 reads "210 × 297 mm". The converted size is used
    // only when a recorded side is missing.
    if (paper.widthTenths && paper.lengthTenths)
        sizeText = TenthsAsMm(*paper.widthTenths) + " \u00D7 " + TenthsAsMm(*paper.lengthTenths) + " mm";
    else if (mm)
        sizeText = Fixed(mm->first) + " \u00D7 " + Fixed(mm->second) + " mm";

    std::string classes = "paper";
    if (!paper.printable)
        classes += " not-offered";
    else if (!paper.insidePage)
        classes += " outside";
    html += "<figure class=\"" + classes + "\"";
    if (paper.id)
        html += " data-paper-id=\"" + std::to_string(*paper.id) + "\"";
    html += ">";
    if (mm) {
        // The floor of 2 pixels keeps a very small paper visible. At a scale of 0.6, a side of 210
        // mm becomes 126 pixels, and one of 1 mm would be 0.6 and is raised to 2.
        const double width = std::max(2.0, mm->first * pxPerMm), height = std::max(2.0, mm->second * pxPerMm);
        // Drawn in tenths of a millimetre, so that the same paper looks the same at any master units
        // and printers share its drawing.
        const double ux = drawnFromUnits ? 254.0 / static_cast<double>(*printer.masterUnitX) : 0;
        const double uy = drawnFromUnits ? 254.0 / static_cast<double>(*printer.masterUnitY) : 0;
        // Rounding could turn a tiny positive size into 0: 0.04 mm is 0.4 tenths and rounds to 0.
        // The box is therefore kept at 1 or more in each direction.
        const std::int64_t boxWidth = std::max<std::int64_t>(1, Tenths(mm->first));
        const std::int64_t boxHeight = std::max<std::int64_t>(1, Tenths(mm->second));
        // Stays empty when the paper has no printable area or its units cannot be converted; the
        // symbol is then requested for the bare page.
        std::optional<ReportDrawings::Area> area;
        if (drawnFromUnits && paper.printable)
            area = ReportDrawings::Area{
                std::llround(paper.printable->x * ux), std::llround(paper.printable->y * uy),
                std::llround(paper.printable->width * ux), std::llround(paper.printable->height * uy)};
        // Returns the id that the use element below refers to. The shape itself is not written
        // here but with the definitions at the end of the page, so the same drawings object has to
        // be passed to every figure.
        const std::string symbol =
            drawings.Symbol(boxWidth, boxHeight, area, paper.printable && !paper.insidePage);
        html += "<svg width=\"" + Fixed(width) + "\" height=\"" + Fixed(height) + "\"><use href=\"#" +
                symbol + "\"/></svg>";
    }
    html += "<figcaption>" + Isolated(name);
    if (!sizeText.empty())
        html += "<br>" + sizeText;
    if (!paper.gpdName.empty())
        html += "<br>GPD <code>" + Escaped(paper.gpdName) + "</code>";
    if (paper.printable && drawnFromUnits) {
        // Here ux and uy are units per inch, the inverse sense of the tenths-per-unit factors of
        // the same names used for the drawing above.
        const double ux = static_cast<double>(*printer.masterUnitX),
                     uy = static_cast<double>(*printer.masterUnitY);
        const UnitRect& page = *paper.page;
        const UnitRect& area = *paper.printable;
        // Left, top, right, bottom, in the order the legend promises. The far margins are what
        // remains of the page: with a page 5100 wide and an area starting at 100 and 4900 wide,
        // 100 units are left, which at 600 per inch is 4.2 mm.
        const std::string margins[] = {Fixed(area.x * 25.4 / ux), Fixed(area.y * 25.4 / uy),
                                       Fixed((page.width - area.x - area.width) * 25.4 / ux),
                                       Fixed((page.height - area.y - area.height) * 25.4 / uy)};
        // Four equal margins are given once.
        if (margins[0] == margins[1] && margins[0] == margins[2] && margins[0] == margins[3])
            html += "<br>margins " + margins[0] + " mm";
        else
            html += "<br>margins " + margins[0] + " / " + margins[1] + " / " + margins[2] + " / " +
                    margins[3] + " mm";
    }
    // The badges are independent of each other, so a paper can carry several. They are collected
    // first so that the line break before them is written only if there is at least one.
    std::string badges;
    if (paper.isDefault)
        badges += "<span class=\"badge default\">default</span>";
    if (paper.custom)
        badges += "<span class=\"badge custom\">custom</span>";
    if (paper.printable && !paper.insidePage)
        badges += "<span class=\"badge outside\">outside the page</span>";
    if (!badges.empty())
        html += "<br>" + badges;
    if (!paper.note.empty())
        html += "<br><span class=\"none\">" + Escaped(paper.note) + "</span>";
    html += "</figcaption></figure>\n";
}

void AppendPapers(std::string& html, const PrinterReport& printer, ReportDrawings& drawings) {
    html += "<h3>Papers (" + std::to_string(printer.papers.size()) + ")</h3>\n";
    if (printer.papers.empty()) {
        html += "<p class=\"none\">No papers recorded.</p>\n";
        return;
    }
    // The longest side of any paper with a known size, width or height alike. It remains 0 when no
    // size is known, and the test below then avoids a division by zero.
    double largest = 0;
    for (const PaperFigure& paper : printer.papers)
        if (const auto mm = FigureMm(paper, printer))
            largest = std::max({largest, mm->first, mm->second});
    // One scale for all papers of a printer, so that they compare at a glance.
    const double pxPerMm = largest > 0 ? std::min(0.6, 220.0 / largest) : 0.6;
    html += "<p class=\"scale\">Drawn to scale, 1 mm = " + Fixed(pxPerMm, 2) +
            " px.</p>\n<div class=\"papers\">\n";
    for (const PaperFigure& paper : printer.papers)
        AppendFigure(html, paper, printer, pxPerMm, drawings);
    html += "</div>\n";
}

// Puts the bins and the resolutions side by side. An empty list still gets its heading with a
// count of 0 and a short remark, so a reader can tell that nothing was recorded from a section
// that is absent.
void AppendLists(std::string& html, const PrinterReport& printer) {
    html += "<div class=\"lists\"><div><h3>Bins (" + std::to_string(printer.bins.size()) + ")</h3>";
    if (printer.bins.empty()) {
        html += "<p class=\"none\">None recorded.</p>";
    } else {
        html += "<table class=\"bins\"><thead><tr><th>Id</th><th>Name</th><th></th></tr></thead><tbody>";
        for (const BinRow& bin : printer.bins)
            html += "<tr><td class=\"n\">" + Escaped(bin.id) + "</td><td>" + Isolated(bin.name) +
                    "</td><td>" + (bin.isDefault ? "<span class=\"badge default\">default</span>" : "") +
                    "</td></tr>";
        html += "</tbody></table>";
    }
    html += "</div><div><h3>Resolutions (" + std::to_string(printer.resolutions.size()) + ")</h3>";
    if (printer.resolutions.empty()) {
        html += "<p class=\"none\">None recorded.</p>";
    } else {
        html += "<table class=\"resolutions\"><thead><tr><th>dpi</th><th></th></tr></thead><tbody>";
        for (const ResolutionRow& resolution : printer.resolutions)
            html += "<tr><td>" + Escaped(resolution.text) + "</td><td>" +
                    (resolution.isDefault ? "<span class=\"badge default\">default</span>" : "") +
                    "</td></tr>";
        html += "</tbody></table>";
    }
    html += "</div></div>\n";
}

// The fragments already shown, by their text: a later printer with the same text links to it.
using ShownFragments = std::map<std::string, std::pair<std::string, std::string>>; // text -> anchor, printer

// Texts shorter than this are shown again rather than linked.
constexpr std::size_t kSmallestShared = 256;

// Gives the check result first and then each fragment in one of three ways: named with its text
// left out, linked to an earlier printer with the same text, or printed in a folded block. The map
// is shared by the whole report and grows as printers are handled, so a link always points
// backwards.
void AppendFragments(std::string& html, const PrinterReport& printer, const std::string& anchor,
                     ShownFragments& shown, bool longTexts) {
    const PrinterGpdCheck& check = printer.gpd;
    html += "<h3>GPD fragments</h3>\n";
    // Returns before the loop over the fragments, so the texts appear only for a printer whose
    // check counted at least one fragment.
    if (check.fragmentsChecked == 0) {
        html += "<p class=\"none\">The record holds no GPD fragments.</p>\n";
        return;
    }
    if (check.failures.empty()) {
        html += "<p class=\"pass\">All " + std::to_string(check.fragmentsChecked) +
                " fragments pass the checks.</p>\n";
    } else {
        html += "<ul class=\"failures\">";
        for (const GpdFailure& failure : check.failures)
            html +=
                "<li><code>" + Escaped(failure.fragment) + "</code>: " + Escaped(failure.problem) + "</li>";
        html += "</ul>\n";
    }
    for (const GpdFragment& fragment : printer.fragments) {
        // Counts line breaks and adds one: "a" is 1 line and "a\nb" is 2. Empty text is treated
        // apart, as it would otherwise count as 1, and a final line break adds a line.
        const std::size_t lines =
            fragment.text.empty() ? 0 : std::count(fragment.text.begin(), fragment.text.end(), '\n') + 1;
        const std::string title = "<code>" + Escaped(fragment.name) + "</code> (" + std::to_string(lines) +
                                  (lines == 1 ? " line" : " lines") + ")";
        // Has to come before the search for a shared text. A text left out here never enters the
        // map, so no later printer is linked to a place where the text is not printed. The limit
        // itself is still shown: 1024 bytes pass, 1025 do not.
        if (!longTexts && fragment.text.size() > kLongFragment) {
            html += "<p class=\"same\">" + title + ": its text is left out of a report this big.</p>\n";
            continue;
        }
        if (fragment.text.size() >= kSmallestShared) {
            // Inserts only if the text is not yet known and otherwise returns the entry already
            // there, so one lookup answers both questions. The first printer to show a text
            // remains its target however many follow. The map holds its own copy of each such text
            // until the report is done.
            const auto [earlier, first] =
                shown.emplace(fragment.text, std::make_pair(anchor + "-" + fragment.name, printer.name));
            if (!first) {
                html += "<p class=\"same\">" + title + ": the same text as <a href=\"#" +
                        earlier->second.first + "\">that of " + Isolated(earlier->second.second) +
                        "</a></p>\n";
                continue;
            }
        }
        // Reached by short texts and by the first showing of a longer one. Repeating a short text
        // costs little more than the sentence that would link to it.
        html += "<details id=\"" + anchor + "-" + Escaped(fragment.name) + "\"><summary>" + title +
                "</summary><pre>" + EscapeHtmlText(fragment.text) + "</pre></details>\n";
    }
}

// Like Cell, takes the value as finished markup; the callers below escape it through TextOrAbsent
// or Escaped.
void AppendFact(std::string& html, const char* label, const std::string& valueHtml) {
    html += std::string("<dt>") + label + "</dt><dd>" + valueHtml + "</dd>";
}

// Writes the whole section of one printer, from the folded heading to the closing tag. The index
// must be its position in report.printers, as it makes the id that the table and the index list
// link to and the prefix for the ids of its fragments.
void AppendPrinter(std::string& html, const PrinterReport& printer, std::size_t index,
                   ReportDrawings& drawings, ShownFragments& fragments, bool longTexts) {
    // Folded: a report of thousands of printers shows its first screen at once, and each printer's
    // details open where they are needed.
    std::string brief = TextOrAbsent(printer.driver) + " \u00B7 " + std::to_string(printer.paperCount) +
                        (printer.paperCount == 1 ? " paper" : " papers");
    // Failures are named in the heading itself, so they can be seen without opening the section.
    if (!printer.gpd.failures.empty())
        brief += " \u00B7 <span class=\"fail\">" + std::to_string(printer.gpd.failures.size()) + " GPD " +
                 (printer.gpd.failures.size() == 1 ? "failure" : "failures") + "</span>";
    html += "<details class=\"printer\" id=\"" + Anchor(index) + "\" data-entry=\"" +
            Escaped(printer.entryName) + "\"><summary><h2>" + Isolated(printer.name) +
            "</h2><span class=\"brief\">" + brief + "</span></summary>\n<dl class=\"facts\">";
    AppendFact(html, "Raw name", TextOrAbsent(printer.rawName));
    AppendFact(html, "Driver", TextOrAbsent(printer.driver));
    AppendFact(html, "Location", TextOrAbsent(printer.location));
    AppendFact(html, "Comment", TextOrAbsent(printer.comment));
    AppendFact(html, "Datatype", TextOrAbsent(printer.datatype));
    AppendFact(html, "Default paper", TextOrAbsent(printer.defaultPaper));
    AppendFact(html, "Default bin", TextOrAbsent(printer.defaultBin));
    AppendFact(html, "Default resolution", TextOrAbsent(printer.defaultResolution));
    AppendFact(html, "Master units",
               printer.masterUnits.empty() ? kAbsent : Escaped(printer.masterUnits) + " per inch");
    AppendFact(html, "Record", "<code>" + Escaped(printer.entryName) + "</code>");
    html += "</dl>\n";
    AppendPapers(html, printer, drawings);
    AppendLists(html, printer);
    AppendFragments(html, printer, Anchor(index), fragments, longTexts);
    html += "</details>\n";
}

// A time as "2027-01-04 07:10 UTC", from seconds since 1970 (the proleptic Gregorian calendar).
std::string UtcText(std::int64_t seconds, bool machine) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 leave a negative rest. One second before
    // 1970 gives day 0 and rest -1, corrected to day -1 and rest 86399, which is 23:59:59 on
    // 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to a civil date (H. Hinnant's algorithm).
    days += 719468;
    // An era is 400 years or 146097 days, after which the calendar repeats. The subtraction for
    // negative days makes the division round down, so dayOfEra is always from 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days to leave years of 365 days. For 1970-01-01, days is 719468, era 4
    // and dayOfEra 135080, which gives yearOfEra 369 and, on the next line, dayOfYear 306.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The month counted from March as 0, so January is 10 and February 11. Day 306 gives 1532 /
    // 153 = 10, then day 306 - 306 + 1 = 1 and month 10 - 9 = 1.
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const std::int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
    // January and February belong to the March-based year that began before them, hence the extra
    // 1: 369 + 4 * 400 + 1 = 1970.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    // The machine form goes into the datetime attribute and carries seconds; the form for readers
    // stops at the minutes, so 07:10:59 is shown as 07:10.
    if (machine)
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                      static_cast<long long>(year), static_cast<long long>(month),
                      static_cast<long long>(day), static_cast<long long>(rest / 3600),
                      static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    else
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld UTC",
                      static_cast<long long>(year), static_cast<long long>(month),
                      static_cast<long long>(day), static_cast<long long>(rest / 3600),
                      static_cast<long long>(rest / 60 % 60));
    return text;
}

// Ready markup, written without escaping. It explains the colours set in kStyle and the order of
// the margins in AppendFigure, so it has to change along with them.
constexpr char kLegend[] =
    "<dl class=\"legend\">"
    "<dt>Device mode</dt><dd>the printer&#39;s default settings as its driver keeps them (paper, bin, "
    "resolution, copies and the like): the defaults here come from it.</dd>"
    "<dt>Master units</dt><dd>the unit in which the GPD text measures pages and printable areas, as "
    "units per inch across and down; 600 x 600 means 1/600 inch.</dd>"
    "<dt>GPD</dt><dd>Generic Printer Description: the text from which a universal printer driver "
    "offers the printer&#39;s papers, bins, resolutions and features. The inventory holds fragments of "
    "it; each is checked (braces, default options, printable areas inside their pages).</dd>"
    "<dt>Papers</dt><dd>drawn to scale, the printable area at the default resolution in blue (red where "
    "it leaves the page), dashed where the GPD text does not offer the paper; margins are left / top "
    "/ right / bottom.</dd></dl>\n";

} // namespace

void RenderReportHtml(const InventoryReport& report, const ReportOrigin& origin,
                      const std::function<void(const std::string&)>& write) {
    // The totals are needed in the header, before any printer is written, so they are summed in a
    // pass of their own.
    std::size_t papers = 0, fragments = 0, failures = 0;
    for (const PrinterReport& printer : report.printers) {
        papers += printer.papers.size();
        fragments += printer.gpd.fragmentsChecked;
        failures += printer.gpd.failures.size();
    }
    const std::string& source = origin.source;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\" dir=\"ltr\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                       "'unsafe-inline'\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, "
                       "initial-scale=1\">\n<title>Printer inventory: " +
                       Escaped(source) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n";
    // The page is written onto the head, and handed on a piece at a time.
    std::string& page = html;
    // Passes the buffer on once it has reached the given size and empties it for reuse. The
    // callback gets a reference to that same buffer, so it has to use or copy the text before it
    // returns.
    const auto handOn = [&page, &write](std::size_t atLeast) {
        if (page.size() < atLeast)
            return;
        write(page);
        page.clear();
    };
    page += "<header>\n<h1>Printer inventory</h1>\n";
    page += "<p class=\"lead\"><code>" + Escaped(source) + "</code>: <span id=\"printer-count\">" +
            std::to_string(report.printers.size()) + "</span> " +
            (report.printers.size() == 1 ? "printer" : "printers") + ", " + std::to_string(papers) +
            " papers, " + std::to_string(fragments) + " GPD fragments checked, " + std::to_string(failures) +
            (failures == 1 ? " failure" : " failures") + ".</p>\n";
    page += "<p class=\"made\">";
    // Without a known time the whole sentence is dropped, not filled with a placeholder.
    if (origin.writtenAt)
        page += "Inventory written <time datetime=\"" + UtcText(*origin.writtenAt, true) + "\">" +
                UtcText(*origin.writtenAt, false) + "</time>. ";
    page += "Report made by propset" +
            (origin.programVersion.empty() ? std::string() : " " + Escaped(origin.programVersion)) +
            ".</p>\n" + kLegend;
    // The choice is made once for the whole report. Exactly 200 printers still get every text, 201
    // do not, and the flag everyFragmentText overrides the count.
    const bool longTexts =
        origin.everyFragmentText || report.printers.size() <= kPrintersWithEveryFragmentText;
    if (!longTexts)
        page +=
            "<p class=\"made\">A report of more than " + std::to_string(kPrintersWithEveryFragmentText) +
            " printers leaves out the text of the GPD fragments longer than " +
            std::to_string(kLongFragment) +
            " bytes (the paper sizes above all, which the drawings show): <code>propset report --full</code> "
            "keeps them, and <code>propset export --json</code> gives every text.</p>\n";
    if (!report.printers.empty()) {
        page += "<nav class=\"index\"><h2>Printers</h2><ol>";
        for (std::size_t i = 0; i < report.printers.size(); ++i)
            page += "<li><a href=\"#" + Anchor(i) + "\">" + Isolated(report.printers[i].name) + "</a></li>";
        page += "</ol></nav>\n";
    }
    page += "</header>\n<main>\n";
    ReportDrawings drawings;
    if (report.printers.empty()) {
        page += "<p class=\"empty\">The inventory holds no printers.</p>\n";
    } else {
        AppendSummaryTable(page, report);
        ShownFragments shown;
        for (std::size_t i = 0; i < report.printers.size(); ++i) {
            AppendPrinter(page, report.printers[i], i, drawings, shown, longTexts);
            // Checked only between printers, so a piece never ends inside a section, but it can
            // run past 1048576 bytes by as much as the last printer added. The first piece also
            // carries the head and the summary table.
            handOn(kReportPieceBytes);
        }
    }
    // The drawings come last: the first screen (the top and the table) needs none of them and shows
    // before they are read, and the figures that use them are folded until the page is loaded.
    html += "</main>\n";
    // Must follow the loop above, since each figure may have added a shape. Here html is the same
    // string as page and holds just what has not been handed on yet.
    html += drawings.Definitions();
    html += "</body>\n</html>\n";
    // A limit of 0 lets any size through, so the rest goes out however short it is. A small report
    // is delivered whole by this single call.
    handOn(0);
}

// Joins the pieces again, so both forms give the same text, at the cost of holding all of it in
// memory.
std::string RenderReportHtml(const InventoryReport& report, const ReportOrigin& origin) {
    std::string html;
    RenderReportHtml(report, origin, [&html](const std::string& piece) { html += piece; });
    return html;
}
