/*
 * Keeps one value under a type tag and hands it out only to a request for that tag. Constructors
 * fill the field for their tag, and copy assignment and both moves work through Swap, which
 * exchanges whole values without throwing. The getters refuse a wrong tag, while Accept turns the
 * tag into a call on the visitor.
 */
#include "general/propertysets/MultiType.h"

#include "general/propertysets/PropertySet.h"
#include "general/propertysets/PropertyVisitor.h"
#include "platform/system/Debug.h"

#include <utility>

namespace PropertySets {

MultiType::MultiType(std::uint32_t value) : m_number(value), m_type(PT_UINT32) {}

// The cast through 32 bits stops sign extension into the 64-bit field: -1 is stored as
// 0x00000000FFFFFFFF, and GetInt32 narrows it back to -1.
MultiType::MultiType(std::int32_t value) : m_number(static_cast<std::uint32_t>(value)), m_type(PT_INT32) {}

MultiType::MultiType(std::uint64_t value) : m_number(value), m_type(PT_UINT64) {}

MultiType::MultiType(const char* text) {
    PLATFORM_ASSERT(text != nullptr);
    if (text == nullptr)
        return;
    m_narrow = text;
    m_type = PT_STRING;
}

MultiType::MultiType(const char16_t* text, bool preserveSpace) {
    PLATFORM_ASSERT(text != nullptr);
    if (text == nullptr)
        return;
    m_wide = text;
    m_type = preserveSpace ? PT_WSTRING_PRESERVE : PT_WSTRING;
}

// The tag is PT_SET even for a null child, so such an entry still differs from an absent one.
MultiType::MultiType(DfPtr<PropertySetData> child) : m_type(PT_SET), m_child(std::move(child)) {}

MultiType::MultiType(DfPtr<BinaryBlock> block) : m_type(PT_BINARY), m_binary(std::move(block)) {}

MultiType& MultiType::operator=(const MultiType& other) {
    // Copying is the only step that can throw, and it happens before this value is touched. The
    // old content is released with the copy at return.
    MultiType copy(other);
    Swap(copy);
    return *this;
}

// The member initialisers have already made this value PT_NONE, so the exchange leaves that state
// in the source.
MultiType::MultiType(MultiType&& other) noexcept {
    Swap(other);
}

MultiType& MultiType::operator=(MultiType&& other) noexcept {
    // What this value held leaves with the temporary, after the new content is in place.
    MultiType temporary(std::move(other));
    Swap(temporary);
    return *this;
}

MultiType::~MultiType() {
    Clear();
}

// Each field is exchanged, used by the tag or not. A field added to the class must be added here
// too, or tag and content would part.
void MultiType::Swap(MultiType& other) noexcept {
    std::swap(m_number, other.m_number);
    m_narrow.swap(other.m_narrow);
    m_wide.swap(other.m_wide);
    std::swap(m_type, other.m_type);
    m_child.Swap(other.m_child);
    m_binary.Swap(other.m_binary);
}

void MultiType::Clear() {
    m_number = 0;
    m_narrow.clear();
    m_wide.clear();
    // Dropping these pointers can destroy a child set or block if this value held the last
    // reference.
    m_child = nullptr;
    m_binary = nullptr;
    m_type = PT_NONE;
}

bool MultiType::GetUInt32(std::uint32_t& value) const {
    if (m_type != PT_UINT32)
        return false;
    value = static_cast<std::uint32_t>(m_number);
    return true;
}

bool MultiType::GetInt32(std::int32_t& value) const {
    // The match is strict: a PT_UINT32 value of 5 is refused. Accepting either 32-bit tag is left
    // to the free functions in PropertySets.
    if (m_type != PT_INT32)
        return false;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_number));
    return true;
}

bool MultiType::GetUInt64(std::uint64_t& value) const {
    if (m_type != PT_UINT64)
        return false;
    value = m_number;
    return true;
}

bool MultiType::GetString(const char*& text) const {
    if (m_type != PT_STRING)
        return false;
    // The pointer leads into this value's own string and is good only until the value is changed
    // or destroyed.
    text = m_narrow.c_str();
    return true;
}

bool MultiType::GetWString(const char16_t*& text) const {
    if (m_type != PT_WSTRING && m_type != PT_WSTRING_PRESERVE)
        return false;
    text = m_wide.c_str();
    return true;
}

bool MultiType::GetSet(DfPtr<PropertySetData>& child) const {
    if (m_type != PT_SET)
        return false;
    // The child is shared, not cloned, and may be null although the result is true.
    child = m_child;
    return true;
}

bool MultiType::GetBinary(DfPtr<BinaryBlock>& block) const {
    if (m_type != PT_BINARY)
        return false;
    block = m_binary;
    return true;
}

void MultiType::Accept(IPropertyVisitor& visitor, const char* name) const {
    switch (m_type) {
    case PT_BINARY:
        // A value built from a null block reads as no bytes at all.
        visitor.VisitBinary(name, m_binary ? m_binary->GetData() : nullptr,
                            m_binary ? m_binary->GetLength() : 0);
        return;
    case PT_WSTRING:
        visitor.VisitWString(name, m_wide.c_str(), false);
        return;
    case PT_WSTRING_PRESERVE:
        visitor.VisitWString(name, m_wide.c_str(), true);
        return;
    case PT_STRING:
        visitor.VisitString(name, m_narrow.c_str());
        return;
    case PT_UINT64:
        visitor.VisitUInt64(name, m_number);
        return;
    case PT_INT32:
        visitor.VisitInt32(name, static_cast<std::int32_t>(static_cast<std::uint32_t>(m_number)));
        return;
    case PT_UINT32:
        visitor.VisitUInt32(name, static_cast<std::uint32_t>(m_number));
        return;
    case PT_SET: {
        // The visitor takes a PropertySet, so the stored pointer is wrapped in a handle for the
        // call. A null child is still reported, through an invalid handle.
        PropertySet child(m_child);
        visitor.VisitSet(name, child);
        return;
    }
    // PT_NONE, like a tag outside the list, ends at the assertion without a visitor call.
    case PT_NONE:
        break;
    }
    PLATFORM_ASSERT(!"MultiType::Accept on a value without a known type tag");
}

} // namespace PropertySets
