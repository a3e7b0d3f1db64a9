/*
 * Words the values of a printer report for display, with an empty string wherever a value is
 * unknown. PrinterTableColumns ties headings to these functions, so whoever walks it gets the same
 * columns and wording. Paper measures reach millimetres by two routes: the driver's tenths are
 * formatted with whole numbers, while GPD master units go through UnitsAsMm and are rounded by
 * MmText.
 */
#include "tools/propset/InventoryText.h"

#include <cstdio>

// Any answer other than 1, 0 and -1 is shown as its number, so an unexpected 2 reads "2" rather
// than passing for a yes.
std::string AnswerText(const std::optional<std::int64_t>& answer, const char* yes, const char* no) {
    if (!answer)
        return "";
    if (*answer == 1)
        return yes;
    if (*answer == 0)
        return no;
    if (*answer == -1)
        return "no answer";
    return std::to_string(*answer);
}

std::string ColourText(const PrinterReport& printer) {
    return AnswerText(printer.colorDevice, "colour", "mono");
}

// Copies is a count, so 1 and 0 must stay numbers here instead of becoming yes and no. Any
// negative value reads as no answer.
std::string CopiesText(const PrinterReport& printer) {
    if (!printer.copies)
        return "";
    return *printer.copies < 0 ? "no answer" : std::to_string(*printer.copies);
}

// Stays blank when no fragment was checked, so that an empty failure list is not shown as a pass.
std::string GpdCheckText(const PrinterReport& printer) {
    const PrinterGpdCheck& check = printer.gpd;
    if (check.fragmentsChecked == 0)
        return "";
    if (check.failures.empty())
        return "pass";
    return std::to_string(check.failures.size()) + (check.failures.size() == 1 ? " failure" : " failures");
}

std::string DistinctRawName(const PrinterReport& printer) {
    return printer.rawName == printer.name ? std::string() : printer.rawName;
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<PrinterColumn>& PrinterTableColumns() {
    static const std::vector<PrinterColumn> columns = {
        {"Printer", [](const PrinterReport& p) { return p.name; }},
        {"Raw name", DistinctRawName},
        {"Driver", [](const PrinterReport& p) { return p.driver; }},
        {"Location", [](const PrinterReport& p) { return p.location; }},
        {"Colour", ColourText},
        {"Duplex", [](const PrinterReport& p) { return AnswerText(p.duplex); }},
        {"Copies", CopiesText},
        {"Collate", [](const PrinterReport& p) { return AnswerText(p.collate); }},
        {"Staple", [](const PrinterReport& p) { return AnswerText(p.staple); }},
        {"Default paper", [](const PrinterReport& p) { return p.defaultPaper; }},
        {"Default bin", [](const PrinterReport& p) { return p.defaultBin; }},
        {"Default resolution", [](const PrinterReport& p) { return p.defaultResolution; }},
        {"Master units", [](const PrinterReport& p) { return p.masterUnits; }},
        {"Papers", [](const PrinterReport& p) { return std::to_string(p.paperCount); }},
        {"Bins", [](const PrinterReport& p) { return std::to_string(p.binCount); }},
        {"Resolutions", [](const PrinterReport& p) { return std::to_string(p.resolutionCount); }},
        {"GPD check", GpdCheckText},
    };
    return columns;
}

// Rounds to two decimals, then trims: 215.90 becomes 215.9 and 100.00 becomes 100. The decimal
// point stops the trimming of zeros, so those of the whole part survive. A tiny negative such as
// -0.001 would end as "-0", hence the last test.
std::string MmText(double millimetres) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", millimetres);
    std::string result = text;
    while (result.back() == '0')
        result.pop_back();
    if (result.back() == '.')
        result.pop_back();
    if (result == "-0")
        result = "0";
    return result;
}

// The magnitude is taken in unsigned arithmetic because the smallest 64-bit value has no positive
// counterpart. The sign is written separately, or -5 would lose it in the division: it gives
// "-0.5".
std::string TenthsAsMmText(std::int64_t tenths) {
    const std::uint64_t magnitude =
        tenths < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(tenths) : tenths;
    std::string text = (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10);
    if (magnitude % 10)
        text += "." + std::to_string(magnitude % 10);
    return text;
}

// An inch is 25.4 mm, so 1200 units at 600 per inch are 50.8 mm. A missing, zero or negative scale
// gives nothing instead of a meaningless division.
std::optional<double> UnitsAsMm(std::int64_t value, const std::optional<std::int64_t>& unitsPerInch) {
    if (!unitsPerInch || *unitsPerInch <= 0)
        return std::nullopt;
    return static_cast<double>(value) * 25.4 / static_cast<double>(*unitsPerInch);
}

std::string PaperLabel(const PaperFigure& paper) {
    return paper.name.empty() ? paper.gpdName : paper.name;
}

// The driver's own size comes first, so 2100 and 2970 tenths give "210 x 297 mm". The GPD page is
// used only when either driver measure is missing, and it needs both master units.
std::string PaperSizeText(const PaperFigure& paper, const PrinterReport& printer) {
    if (paper.widthTenths && paper.lengthTenths)
        return TenthsAsMmText(*paper.widthTenths) + " x " + TenthsAsMmText(*paper.lengthTenths) + " mm";
    if (paper.page) {
        const auto width = UnitsAsMm(paper.page->width, printer.masterUnitX);
        const auto height = UnitsAsMm(paper.page->height, printer.masterUnitY);
        if (width && height)
            return MmText(*width) + " x " + MmText(*height) + " mm";
    }
    return "";
}

std::string PrintableText(const PaperFigure& paper, const PrinterReport& printer) {
    if (!paper.printable)
        return "";
    const UnitRect& area = *paper.printable;
    // Horizontal values use the X scale and vertical ones the Y scale, since the two may differ.
    // If either scale is unusable, the whole text is left empty rather than half filled.
    const auto x = UnitsAsMm(area.x, printer.masterUnitX), y = UnitsAsMm(area.y, printer.masterUnitY);
    const auto width = UnitsAsMm(area.width, printer.masterUnitX);
    const auto height = UnitsAsMm(area.height, printer.masterUnitY);
    if (!x || !y || !width || !height)
        return "";
    return "left " + MmText(*x) + ", top " + MmText(*y) + ", " + MmText(*width) + " x " + MmText(*height) +
           " mm";
}
