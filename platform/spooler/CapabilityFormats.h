// What each capability answers: a value, or a list of elements of one kind.
// Shared by DeviceCapabilitiesW, which writes the elements, and the printer description reader.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <string_view>

namespace platform {

enum class CapabilityKind {
    Value,  // no elements; the answer is the value
    Id,     // WORD
    Name,   // `nameUnits` UTF-16 units
    Point,  // POINT
    Number, // LONG
};

struct CapabilityFormat {
    std::string_view name; // the capability's constant name, e.g. "DC_PAPERS"
    WORD capability;
    CapabilityKind kind;
    DWORD nameUnits; // Name elements only

    std::size_t ElementBytes() const;
};

// Null for a capability this platform does not answer.
const CapabilityFormat* FindCapabilityFormat(WORD capability);
const CapabilityFormat* FindCapabilityFormat(std::string_view name);

} // namespace platform
