// What the report shows of an inventory: one entry per printer record with its identity, its
// capability answers and defaults, its papers measured for drawing, its bins and resolutions, its
// GPD fragments and their check. Reading it also decides whether the document is an inventory.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "tools/propset/GpdRules.h"
#include "tools/propset/RecordEntries.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A rectangle in master units, the page's top left corner at 0, 0.
struct UnitRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct PaperFigure {
    std::optional<std::uint32_t> id; // the driver's paper id, when known
    std::string name;                // the driver's name of the paper (or its resource name)
    std::string gpdName;             // the GPD option: A4, "ZelCustom0"; empty when not offered
    bool custom = false;             // a custom option (a paper without a standard name)
    bool isDefault = false;          // the printer's default paper
    std::optional<std::int64_t> widthTenths, lengthTenths; // the driver's size, tenths of a mm
    // The page and its printable area in master units, from the GPD option; absent when the
    // paper is not offered there or its numbers cannot be drawn.
    std::optional<UnitRect> page;
    std::optional<UnitRect> printable;
    bool insidePage = true; // the printable area lies inside the page
    std::string note;       // why the paper is drawn without a printable area
};

struct BinRow {
    std::string id;
    std::string name;
    bool isDefault = false;
};

struct ResolutionRow {
    std::string text; // "600 x 600"
    bool isDefault = false;
};

struct GpdFragment {
    std::string name;
    std::string text;
};

struct PrinterReport {
    std::string entryName; // Printer0000
    std::string name, rawName, driver, location, comment, datatype;
    // Capability answers as the driver gave them (signed: -1 is a failed query).
    std::optional<std::int64_t> colorDevice, duplex, copies, collate, staple;
    std::string defaultPaper, defaultBin, defaultResolution, masterUnits; // empty when unknown
    std::optional<std::int64_t> masterUnitX, masterUnitY;
    std::size_t paperCount = 0, binCount = 0, resolutionCount = 0;
    std::vector<PaperFigure> papers;
    std::vector<BinRow> bins;
    std::vector<ResolutionRow> resolutions;
    std::vector<GpdFragment> fragments; // in the order of kGpdFragmentNames
    PrinterGpdCheck gpd;
};

struct InventoryReport {
    std::vector<PrinterReport> printers;
};

// Reads the document that LoadDocument gives for an inventory file. Throws InventoryFault when
// the root is not PrintersInfo or an entry the report reads has the wrong type or form.
InventoryReport ReadInventoryReport(const PropertySets::PropertySet& document);

// The report of one entry of the inventory's set Printers, as ReadInventoryReport reads it; throws
// InventoryFault the same way.
PrinterReport ReadPrinterReport(const SetEntry& entry);
