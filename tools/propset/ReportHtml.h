// The report of an inventory as one self-contained HTML document: inline CSS and SVG, no script,
// nothing fetched. Every text from the inventory is escaped.
#pragma once

#include "tools/propset/InventoryReport.h"

#include <string>

// `source` is the inventory file's name as the user gave it.
std::string RenderReportHtml(const InventoryReport& report, const std::string& source);
