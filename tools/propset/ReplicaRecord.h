// What a replica of a printer needs from its inventory record and its two paper-geometry dump
// files: its papers in the driver's order with every measurement of their printable areas, its
// bins, resolutions, capabilities and the defaults it prints with.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "tools/propset/PpdGeometry.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct ReplicaPaper {
    std::uint32_t id = 0;
    std::string name; // UTF-8
    std::int32_t widthTenths = 0, lengthTenths = 0;
    std::vector<PaperMeasurement> measurements; // every resolution it was measured at
};

struct ReplicaBin {
    std::uint32_t id = 0;
    std::string name;
};

struct ReplicaResolution {
    std::int32_t x = 0, y = 0;
};

struct ReplicaPrinter {
    std::string name, rawName, driver, comment, location; // UTF-8
    bool hasComment = false, hasLocation = false;
    std::int64_t masterX = 600, masterY = 600;
    std::vector<ReplicaPaper> papers;
    std::vector<ReplicaBin> bins;
    std::vector<ReplicaResolution> resolutions;
    std::vector<std::string> personalities;
    // Capability answers (-1 for a failed query), absent when not recorded.
    std::optional<std::int64_t> collate, duplex, colorDevice, staple, orientation, maxExtent, minExtent;
    // The defaults: the device mode's fields, else the record's GPD defaults.
    std::optional<std::int64_t> paper, bin, dpiX, dpiY, color, duplexMode, collateOn;
    bool dumpsRead = false; // the measurements come from the dump files (else from the GPD text)
};

// The record's fault: what() names the entry ("Printer0002/PaperSizes/Paper_9 ...").
class ReplicaFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads `record` (stored as `entryName`); its dump files are looked for in `folder` (where the
// inventory is), named `dumpStem` (PaperGeometryFileStems), or by the printer's own name when that
// is empty. Throws ReplicaFault for a record without papers or with entries of the wrong form.
ReplicaPrinter ReadReplicaPrinter(const std::string& entryName, const PropertySets::PropertySet& record,
                                  const std::string& folder, const std::string& dumpStem = std::string());

// The name of a printer's dump files without their extension, as the collector makes it: the raw
// name with every backslash and slash replaced by an underscore.
std::string DumpFileStem(const std::string& rawName);
