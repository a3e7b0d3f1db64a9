/*
 * One constant table describes how each supported capability is answered, and both lookups search
 * it, by number or by constant name. They return a pointer into the table, which stays valid for
 * the life of the process and must not be freed. The caller then takes the element size from
 * ElementBytes.
 */
#include "platform/spooler/CapabilityFormats.h"

#include "platform/spooler/DeviceCapabilities.h"

namespace platform {
namespace {

// A row's last column matters for Name rows alone and is 0 elsewhere. A new capability needs just
// a row here for both lookups to find it.
constexpr CapabilityFormat kFormats[] = {
    {"DC_PAPERS", DC_PAPERS, CapabilityKind::Id, 0},
    {"DC_PAPERSIZE", DC_PAPERSIZE, CapabilityKind::Point, 0},
    {"DC_MINEXTENT", DC_MINEXTENT, CapabilityKind::Value, 0},
    {"DC_MAXEXTENT", DC_MAXEXTENT, CapabilityKind::Value, 0},
    {"DC_BINS", DC_BINS, CapabilityKind::Id, 0},
    {"DC_DUPLEX", DC_DUPLEX, CapabilityKind::Value, 0},
    {"DC_BINNAMES", DC_BINNAMES, CapabilityKind::Name, DC_BINNAME_LENGTH},
    {"DC_ENUMRESOLUTIONS", DC_ENUMRESOLUTIONS, CapabilityKind::Point, 0},
    {"DC_PAPERNAMES", DC_PAPERNAMES, CapabilityKind::Name, DC_PAPERNAME_LENGTH},
    {"DC_ORIENTATION", DC_ORIENTATION, CapabilityKind::Value, 0},
    {"DC_COPIES", DC_COPIES, CapabilityKind::Value, 0},
    {"DC_COLLATE", DC_COLLATE, CapabilityKind::Value, 0},
    {"DC_PERSONALITY", DC_PERSONALITY, CapabilityKind::Name, DC_PERSONALITY_LENGTH},
    {"DC_MEDIAREADY", DC_MEDIAREADY, CapabilityKind::Name, DC_PAPERNAME_LENGTH},
    {"DC_STAPLE", DC_STAPLE, CapabilityKind::Value, 0},
    {"DC_COLORDEVICE", DC_COLORDEVICE, CapabilityKind::Value, 0},
    {"DC_NUP", DC_NUP, CapabilityKind::Number, 0},
};

} // namespace

// Size in bytes of one list element. A Name of 24 units takes 48 bytes, as each unit is 2. Value
// gives 0 because it has no elements, so check for that before dividing a buffer size by the
// result.
std::size_t CapabilityFormat::ElementBytes() const {
    switch (kind) {
    case CapabilityKind::Value:
        return 0;
    case CapabilityKind::Id:
        return sizeof(WORD);
    case CapabilityKind::Name:
        return nameUnits * sizeof(WCHAR);
    case CapabilityKind::Point:
        return sizeof(POINT);
    case CapabilityKind::Number:
        return sizeof(LONG);
    }
    // Reached only by a `kind` outside the enumeration.
    return 0;
}

const CapabilityFormat* FindCapabilityFormat(WORD capability) {
    for (const CapabilityFormat& format : kFormats)
        if (format.capability == capability)
            return &format;
    return nullptr;
}

// The match is exact and case-sensitive: "DC_BINS" is found, "dc_bins" gives null.
const CapabilityFormat* FindCapabilityFormat(std::string_view name) {
    for (const CapabilityFormat& format : kFormats)
        if (format.name == name)
            return &format;
    return nullptr;
}

} // namespace platform
