// The collection run: enumerate the printers, record the selected ones, write the inventory file.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "platform/Types.h"

#include <string>
#include <vector>

// Fills "Printers" of `root` with one record per printer that `names` selects (every printer when
// it is empty). False when the printers cannot be enumerated.
bool InventoryPrinters(PropertySets::PropertySet& root, platform::DWORD flags,
                       const std::vector<std::u16string>& names);

// Whether `name` selects the printer `printerName`: equal but for the letter case of A to Z.
bool NameSelectsPrinter(std::u16string_view name, std::u16string_view printerName);

// Writes the XML form of `root` to `fileName`. The text replaces the file only once it is complete,
// so a failed write leaves the previous file intact, and the file keeps its permissions, owner and
// group and its place behind a symbolic link (WriteWholeFile); no temporary file is left behind.
// Characters that XML cannot hold are written as U+FFFD, and how many is logged once as a
// warning. False when the file cannot be created or written; true otherwise, also when the XML
// could not be generated (that is logged). The handle is taken by value: when it holds the last
// reference, the tree is released as soon as the document is built, before its text is made.
bool WriteInventoryFile(PropertySets::PropertySet root, const std::u16string& fileName);

// The whole program: arguments are printer names. Returns the exit code, 0 or -1.
int HarvestorMain(const std::vector<std::u16string>& arguments);
