// An inventory at a glance on a terminal: one line per printer in aligned columns, and a total.
#pragma once

#include "tools/propset/InventoryReport.h"

#include <optional>
#include <string>

// The lines, fitted to `width` columns when given (the name, driver and default paper are cut to
// make room; the other columns are kept whole), else as wide as the texts are.
std::string InventorySummaryText(const InventoryReport& report, std::optional<std::size_t> width);
