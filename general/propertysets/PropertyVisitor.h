// The interface through which a walk over a property set hands out each entry, already unpacked.
//
// A walk makes exactly one call per entry, in name order, and does not enter child sets by itself:
// a visitor that wants the whole tree calls Accept on the child handed to VisitSet. Every pointer
// passed in (name, text, bytes) is valid only for the duration of the call.
#pragma once

#include <cstdint>

namespace PropertySets {

class PropertySet;

class IPropertyVisitor {
public:
    virtual void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) = 0;
    virtual void VisitWString(const char* name, const char16_t* text, bool preserveSpace) = 0;
    virtual void VisitString(const char* name, const char* text) = 0;
    virtual void VisitUInt64(const char* name, std::uint64_t value) = 0;
    virtual void VisitInt32(const char* name, std::int32_t value) = 0;
    virtual void VisitUInt32(const char* name, std::uint32_t value) = 0;
    // `child` shares the child set (or is null for an entry that refers to no set); copying it
    // keeps the child alive beyond the call.
    virtual void VisitSet(const char* name, PropertySet& child) = 0;

protected:
    // Visitors are used and destroyed through their concrete type, never deleted through this one.
    IPropertyVisitor() = default;
    IPropertyVisitor(const IPropertyVisitor&) = default;
    IPropertyVisitor& operator=(const IPropertyVisitor&) = default;
    ~IPropertyVisitor() = default;
};

} // namespace PropertySets
