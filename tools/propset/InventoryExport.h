// An inventory taken out for spreadsheets and programs: CSV with a row per printer or a row per
// paper, and plain JSON (names and values, without the inventory's type wrappers).
#pragma once

#include "tools/propset/InventoryReport.h"
#include "tools/propset/PaperGeometryLines.h"

#include <map>
#include <string>
#include <vector>

// One CSV field as RFC 4180 has it: in quotation marks, with each one inside doubled, when it holds
// a comma, a quotation mark, a carriage return or a line feed.
std::string CsvField(const std::string& text);

// A header row with the report's table columns, then a row per printer. Rows end in CR LF.
std::string PrintersCsv(const InventoryReport& report);

// What the paper geometry files hold for each printer, by entry name (Printer0000).
using PrinterGeometry = std::map<std::string, std::vector<PaperGeometryLine>>;

// A header row, then a row per paper per printer: its size and printable area in millimetres at
// the default resolution (from the GPD text); with `geometry`, a row per paper per resolution from
// the paper geometry files instead.
std::string PapersCsv(const InventoryReport& report, const PrinterGeometry* geometry = nullptr);

// {"printers": [{"name": ..., "papers": [...], ...}]}; with `geometry`, every paper also has its
// printable area per resolution.
std::string InventoryJson(const InventoryReport& report, const PrinterGeometry* geometry = nullptr);
