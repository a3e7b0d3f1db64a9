// The differences between two inventories: printers matched by name, not by record number, so that
// a queue added before the others does not make every later record look changed.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "tools/propset/InventoryReport.h"

#include <optional>
#include <string>
#include <vector>

// An inventory as the commands read it: the document and what the report reads of it.
struct LoadedInventory {
    PropertySets::PropertySet document;
    InventoryReport report;
};

// One field of a printer that differs: its old and new value (none where it was added or
// removed), and for a GPD fragment the unified diff of its lines.
struct FieldChange {
    std::string field;
    std::optional<std::string> before, after;
    std::vector<std::string> lines;
};

struct PrinterChange {
    std::string name;
    std::vector<FieldChange> changes;
};

struct InventoryDiff {
    std::vector<std::string> added, removed; // names, in the order of their inventories
    std::vector<PrinterChange> changed;      // in the order of the new inventory
    std::size_t unchanged = 0;

    bool Same() const { return added.empty() && removed.empty() && changed.empty(); }
};

InventoryDiff CompareInventories(const LoadedInventory& before, const LoadedInventory& after);

// For people: a line per added and removed printer, a block per changed one, and a count line.
std::string InventoryDiffText(const InventoryDiff& diff, const std::string& beforePath,
                              const std::string& afterPath);
// For programs: {"old": ..., "new": ..., "same": ..., "added": [...], "removed": [...],
// "changed": [{"name": ..., "changes": [{"field": ..., "old": ..., "new": ..., "diff": [...]}]}],
// "unchanged": N}.
std::string InventoryDiffJson(const InventoryDiff& diff, const std::string& beforePath,
                              const std::string& afterPath);
