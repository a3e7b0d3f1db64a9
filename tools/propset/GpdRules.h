// The checks of the GPD fragments of a printer record, the one definition that `propset
// check-gpd` and the report's check column apply (scripts/check-gpd.py applies the same rules and
// a test keeps the two in agreement). For each fragment the record holds:
//
// - braces balance: no '}' closes more than was opened, and every '{' is closed;
// - at most one *DefaultOption line;
// - in GPDPaperSizes, every option that gives *PrintableArea and *PrintableOrigin lies inside its
//   page: origin not negative, area positive, origin plus area within the page. A custom option's
//   page is its *PageDimensions; a standard option's page is the record's "PaperSizes" entry
//   "Paper_<id>" ("WxL" in tenths of a millimetre) converted to master units with
//   GPDMasterUnitX/Y the way the collector converts it. An option whose page cannot be found fails.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "tools/propset/GpdText.h"
#include "tools/propset/SetEntries.h"

#include <optional>
#include <string>
#include <vector>

// The fragments checked, in the order they are checked and reported.
inline constexpr const char* kGpdFragmentNames[] = {"GPDPaperSizes", "GPDPaperBins", "GPDResolutions",
                                                    "GPDCollate",    "GPDDuplex",    "GPDColor",
                                                    "GPDOrientation"};

struct GpdFailure {
    std::string fragment; // GPDPaperSizes ...
    std::string problem;  // "2 *DefaultOption lines", "option A4: printable area ..."
};

struct PrinterGpdCheck {
    std::string label;                // the record's RawName, or its entry name without one
    std::size_t fragmentsChecked = 0; // fragments the record holds
    std::vector<GpdFailure> failures;
};

// A whole number written as ASCII digits with an optional sign, white space around it allowed.
std::optional<WholeNumber> ParseGpdRecordNumber(const std::string& text);

// The page of a standard paper option in master units, or why it cannot be found.
struct StandardPage {
    std::optional<GpdPair> size;
    std::string problem;
};
StandardPage FindStandardPage(const SetEntries& record, const std::string& optionName);

// Tenths of a millimetre in master units: trunc(((tenths / 2.54) * units) / 100) in doubles.
WholeNumber TenthsToMasterUnits(const WholeNumber& tenths, const WholeNumber& units);

// Checks the record of entry `entryName` of "Printers" (`record` is null for an entry that is a
// value: it holds no fragments).
PrinterGpdCheck CheckPrinterGpd(const std::string& entryName, const PropertySets::PropertySet& record);
