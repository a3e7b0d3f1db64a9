// What one printer's collection works with: the enumeration entry, the record being filled, and
// the values that earlier steps hand to later ones.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "platform/Types.h"
#include "platform/spooler/Spooler.h"

#include <cstdint>
#include <string>
#include <vector>

using platform::DWORD;

// CollectFlags: the groups of data collected per printer.
constexpr DWORD COLLECT_CAPABILITIES = 0x1;
constexpr DWORD COLLECT_BINS = 0x4;
constexpr DWORD COLLECT_PAPERS = 0x8;
constexpr DWORD COLLECT_RESOLUTIONS = 0x10;
constexpr DWORD COLLECT_NUP = 0x20;
constexpr DWORD COLLECT_DEVMODE = 0x40;
constexpr DWORD COLLECT_GPD_PAPER_SIZES = 0x80;
constexpr DWORD COLLECT_GPD_BINS = 0x100;
constexpr DWORD COLLECT_GPD_RESOLUTIONS = 0x200;
constexpr DWORD COLLECT_GPD_FEATURES = 0x400;
constexpr DWORD COLLECT_GPD_STRING_RESOURCES = 0x800;
constexpr DWORD COLLECT_GPD_CUSTOM_PAPERS = 0x1000;
constexpr DWORD COLLECT_GPD_STANDARD_SIZES = 0x2000;
constexpr DWORD COLLECT_PERSONALITIES = 0x4000;

// Bit 1 selects nothing; the program sets it with the bits around it.
constexpr DWORD COLLECT_NOTHING_BIT_1 = 0x2;

// What the program collects: bits 0 to 12 (8191); standard sizes from the built-in table and
// personalities stay off.
constexpr DWORD kDefaultCollectFlags =
    COLLECT_CAPABILITIES | COLLECT_NOTHING_BIT_1 | COLLECT_BINS | COLLECT_PAPERS | COLLECT_RESOLUTIONS |
    COLLECT_NUP | COLLECT_DEVMODE | COLLECT_GPD_PAPER_SIZES | COLLECT_GPD_BINS | COLLECT_GPD_RESOLUTIONS |
    COLLECT_GPD_FEATURES | COLLECT_GPD_STRING_RESOURCES | COLLECT_GPD_CUSTOM_PAPERS;
static_assert(kDefaultCollectFlags == 0x1FFF);

// Log category of messages about one printer.
constexpr DWORD kPrinterCategory = 8;

struct CollectionState {
    CollectionState(platform::PRINTER_INFO_2W& printerInfo, PropertySets::PropertySet& printerRecord,
                    DWORD collectFlags)
        : printer(printerInfo), record(printerRecord), flags(collectFlags) {}

    bool Has(DWORD bits) const { return (flags & bits) != 0; }

    platform::PRINTER_INFO_2W& printer; // its device mode is scratch space for the measuring steps
    PropertySets::PropertySet& record;
    DWORD flags;

    // Custom paper and bin names that GPD text refers to by position.
    std::vector<std::u16string> stringResources;

    // GPD master units per inch.
    std::int64_t masterX = 600;
    std::int64_t masterY = 600;

    // From the capability values.
    bool collateSupported = false;
    bool duplexSupported = false;
    bool colorDevice = false;
    std::int32_t orientationAngle = 0;

    // The user's defaults from the printer's device mode; 0 means not set.
    std::int32_t defaultPaperSize = 0;
    std::int32_t defaultPaperSource = 0;
    std::int32_t defaultXResolution = 0;
    std::int32_t defaultYResolution = 0;
};
