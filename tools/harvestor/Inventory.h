// The collection run: enumerate the printers, record the selected ones, write the inventory file.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "platform/Types.h"
#include "tools/harvestor/InventoryFile.h"

#include <string>
#include <vector>

// Records each printer that `names` selects (every printer when it is empty), handing each record
// to `records` as soon as it is complete. False when the printers cannot be enumerated; `records`
// then hears nothing.
bool InventoryPrinters(PrinterRecordSink& records, platform::DWORD flags,
                       const std::vector<std::u16string>& names);

// The same into "Printers" of `root`.
bool InventoryPrinters(PropertySets::PropertySet& root, platform::DWORD flags,
                       const std::vector<std::u16string>& names);

// Whether `name` selects the printer `printerName`: equal but for the letter case of A to Z.
bool NameSelectsPrinter(std::u16string_view name, std::u16string_view printerName);

// The whole program: arguments are printer names. Returns the exit code, 0 or -1. The inventory is
// written to nuvprintersdata.xml as the printers are recorded (InventoryFile).
int HarvestorMain(const std::vector<std::u16string>& arguments);
