/*
 * Lays out the report as a text table with a heading line, a line per printer and a closing line
 * of totals. The cells are made first and the column widths measured from them; if a width is
 * given, the cuttable columns are then narrowed, and only after that are the lines put together.
 * The column table drives all these steps, so its order is the order on screen.
 */
#include "tools/propset/InventorySummary.h"

#include "tools/propset/InventoryText.h"
#include "tools/propset/TerminalText.h"

#include <algorithm>
#include <vector>

namespace {

// The text is a plain function pointer, so a lambda used here cannot capture anything.
struct Column {
    const char* heading;
    std::string (*text)(const PrinterReport& printer);
    bool number;     // aligned to the right
    bool shrinkable; // cut to make room
};

const Column kColumns[] = {
    {"Printer", [](const PrinterReport& p) { return p.name; }, false, true},
    {"Driver", [](const PrinterReport& p) { return p.driver; }, false, true},
    {"Colour", ColourText, false, false},
    {"Duplex", [](const PrinterReport& p) { return AnswerText(p.duplex); }, false, false},
    {"Papers", [](const PrinterReport& p) { return std::to_string(p.paperCount); }, true, false},
    {"Bins", [](const PrinterReport& p) { return std::to_string(p.binCount); }, true, false},
    {"Resolutions", [](const PrinterReport& p) { return std::to_string(p.resolutionCount); }, true, false},
    {"Default paper", [](const PrinterReport& p) { return p.defaultPaper; }, false, true},
};
constexpr std::size_t kColumnCount = std::size(kColumns);
constexpr std::size_t kGap = 2;       // spaces between columns
// This only stops the cutting: a column that is narrower by its own content stays as it is.
constexpr std::size_t kNarrowest = 8; // a cut column keeps at least this many columns

// Width is measured as displayed, not in bytes. Text that is already too wide comes back
// unchanged; without that test the unsigned subtraction would wrap to a huge padding.
std::string Padded(const std::string& text, std::size_t width, bool right) {
    const std::size_t used = DisplayWidth(text);
    const std::string padding(used < width ? width - used : 0, ' ');
    return right ? padding + text : text + padding;
}

} // namespace

std::string InventorySummaryText(const InventoryReport& report, std::optional<std::size_t> width) {
    std::vector<std::vector<std::string>> rows;
    rows.emplace_back();
    for (const Column& column : kColumns)
        rows.back().push_back(column.heading);
    std::size_t colour = 0, duplex = 0, papers = 0, bins = 0, resolutions = 0;
    for (const PrinterReport& printer : report.printers) {
        rows.emplace_back();
        // Done before measuring, so that the widths are those of the text that is really printed.
        for (const Column& column : kColumns)
            rows.back().push_back(FitToWidth(column.text(printer), SIZE_MAX)); // controls made visible
        // Only an answer of 1 counts; a missing answer, 0 or -1 adds nothing to the total.
        colour += printer.colorDevice == 1;
        duplex += printer.duplex == 1;
        papers += printer.paperCount;
        bins += printer.binCount;
        resolutions += printer.resolutionCount;
    }
    std::vector<std::size_t> widths(kColumnCount, 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < kColumnCount; ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));

    if (width) {
        // Narrow the widest cuttable column a column at a time until the line fits (or none can).
        const auto total = [&] {
            // The gaps count towards the line: eight columns have seven gaps, which take 14
            // columns.
            std::size_t sum = kGap * (kColumnCount - 1);
            for (const std::size_t w : widths)
                sum += w;
            return sum;
        };
        // Taking one column at a time from the widest evens them out, and on a tie the leftmost
        // gives way. Printer 15, Driver 14 and Default paper 13 with three columns to save become
        // 13, 13 and 13.
        while (total() > *width) {
            std::size_t widest = kColumnCount;
            for (std::size_t i = 0; i < kColumnCount; ++i)
                if (kColumns[i].shrinkable && widths[i] > kNarrowest &&
                    (widest == kColumnCount || widths[i] > widths[widest]))
                    widest = i;
            // No cuttable column is above the minimum any more, so the loop must end here; the
            // lines then stay wider than asked.
            if (widest == kColumnCount)
                break;
            --widths[widest];
        }
    }

    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < kColumnCount; ++i) {
            if (i)
                line += std::string(kGap, ' ');
            line += Padded(FitToWidth(row[i], widths[i]), widths[i], kColumns[i].number);
        }
        // Padding after the last column would only leave blanks at the line's end, which could
        // wrap on a narrow terminal.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    // Picks the singular for exactly 1, so zero reads "0 printers".
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // This line is not fitted to the width.
    out += count(report.printers.size(), "printer", "printers") + " (" + std::to_string(colour) +
           " colour, " + std::to_string(duplex) + " duplex): " + count(papers, "paper", "papers") + ", " +
           count(bins, "bin", "bins") + ", " + count(resolutions, "resolution", "resolutions") + "\n";
    return out;
}
