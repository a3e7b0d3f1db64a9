// The plain-text values of a printer that the terminal, the spreadsheet export and the comparison
// of inventories show: the report's table columns without their markup.
#pragma once

#include "tools/propset/InventoryReport.h"

#include <string>
#include <vector>

// One column of the printers table: its heading and its text for a printer ("" when unknown).
struct PrinterColumn {
    const char* heading;
    std::string (*text)(const PrinterReport& printer);
};

// The columns of the report's printers table, in its order.
const std::vector<PrinterColumn>& PrinterTableColumns();

// A capability answer that is 1 for yes and 0 for no; "no answer" for -1, "" when not recorded.
std::string AnswerText(const std::optional<std::int64_t>& answer, const char* yes = "yes",
                       const char* no = "no");
std::string ColourText(const PrinterReport& printer);
std::string CopiesText(const PrinterReport& printer);
// "pass" when every fragment passes, "N failures", or "" without fragments.
std::string GpdCheckText(const PrinterReport& printer);
// The raw name when it differs from the name, else "".
std::string DistinctRawName(const PrinterReport& printer);

// A length in millimetres with at most two decimals and no trailing zeros: "210", "4.23".
std::string MmText(double millimetres);
// Tenths of a millimetre as millimetres, exact: 2100 gives "210", 2159 "215.9".
std::string TenthsAsMmText(std::int64_t tenths);
// Master units as millimetres; nothing when the units are not known or not positive.
std::optional<double> UnitsAsMm(std::int64_t value, const std::optional<std::int64_t>& unitsPerInch);

// The name a paper is shown by: the driver's name, or its GPD option without one.
std::string PaperLabel(const PaperFigure& paper);
// The paper's size, "210 x 297 mm": the driver's size, or the GPD page; "" when neither is known.
std::string PaperSizeText(const PaperFigure& paper, const PrinterReport& printer);
// The printable area at the default resolution, "left 4.23, top 4.23, 201.55 x 288.5 mm"; "" when
// the GPD text gives none.
std::string PrintableText(const PaperFigure& paper, const PrinterReport& printer);
