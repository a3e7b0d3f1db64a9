// The tagged value of one property-set entry.
//
// Exactly the field that belongs to the tag holds the value; the other strings are empty, the other
// pointers null and the number 0 (for the 32-bit tags the upper half of the number means nothing).
// Copies are independent for numbers and text and share child sets and binary blocks.
#pragma once

#include "dfptr/DfPtr.h"
#include "general/propertysets/BinaryBlock.h"
#include "general/propertysets/PropertyType.h"

#include <cstdint>
#include <string>

namespace PropertySets {

class PropertySetData;
class IPropertyVisitor;

void AddRef(PropertySetData* data);
void Release(PropertySetData* data);

class MultiType {
public:
    MultiType() = default;
    explicit MultiType(std::uint32_t value);
    explicit MultiType(std::int32_t value);
    explicit MultiType(std::uint64_t value);
    // Text must not be null; a null text leaves the value PT_NONE and reports a debug assertion.
    explicit MultiType(const char* text);
    explicit MultiType(const char16_t* text, bool preserveSpace = false);
    // A null child is allowed: a PT_SET value that refers to no set.
    explicit MultiType(DfPtr<PropertySetData> child);
    explicit MultiType(DfPtr<BinaryBlock> block);

    MultiType(const MultiType& other) = default;
    // All or nothing: if copying the text runs out of memory, the target keeps its old value.
    MultiType& operator=(const MultiType& other);
    // A moved-from value is left cleared (PT_NONE), never half-emptied.
    MultiType(MultiType&& other) noexcept;
    MultiType& operator=(MultiType&& other) noexcept;
    ~MultiType();

    void Swap(MultiType& other) noexcept;
    void Clear();

    PropertyType GetType() const { return m_type; }

    // Each accessor writes its output and returns true only when the tag matches; otherwise the
    // output is left as it was. No conversion happens here.
    bool GetUInt32(std::uint32_t& value) const;
    bool GetInt32(std::int32_t& value) const;
    bool GetUInt64(std::uint64_t& value) const;
    bool GetString(const char*& text) const;
    bool GetWString(const char16_t*& text) const;
    bool GetSet(DfPtr<PropertySetData>& child) const;
    bool GetBinary(DfPtr<BinaryBlock>& block) const;

    // Makes the one visitor call that the tag selects, passing `name` and the stored value.
    void Accept(IPropertyVisitor& visitor, const char* name) const;

private:
    std::uint64_t m_number = 0;
    std::string m_narrow;
    std::u16string m_wide;
    PropertyType m_type = PT_NONE;
    DfPtr<PropertySetData> m_child;
    DfPtr<BinaryBlock> m_binary;
};

} // namespace PropertySets
