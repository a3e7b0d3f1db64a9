#include "general/propertysets/PropertySet.h"

#include "general/propertysets/PropertyVisitor.h"
#include "platform/text/Utf.h"

#include <utility>

namespace PropertySets {

// Only this handle receives the new container. Copies taken while it was null stay null, so
// handles meant to share a set must be copied after the first write.
PropertySetData* PropertySet::EnsureCreated() {
    if (!IsValid())
        *this = CreatePropertySet();
    return Get();
}

void PropertySet::Set(const char* name, std::int8_t value) {
    // The cast selects the std::int32_t overload; without it the call would choose this same
    // function and recurse forever.
    Set(name, static_cast<std::int32_t>(value));
}

void PropertySet::Set(const char* name, std::uint8_t value) {
    Set(name, static_cast<std::int32_t>(value));
}

void PropertySet::Set(const char* name, std::int16_t value) {
    Set(name, static_cast<std::int32_t>(value));
}

void PropertySet::Set(const char* name, std::uint16_t value) {
    Set(name, static_cast<std::int32_t>(value));
}

void PropertySet::Set(const char* name, std::int32_t value) {
    SetInt32(EnsureCreated(), name, value);
}

void PropertySet::Set(const char* name, bool value) {
    Set(name, static_cast<std::int32_t>(value ? 1 : 0));
}

void PropertySet::Set(const char* name, std::uint32_t value) {
    SetUInt32(EnsureCreated(), name, value);
}

void PropertySet::Set(const char* name, std::uint64_t value) {
    SetUInt64(EnsureCreated(), name, value);
}

void PropertySet::Set(const char* name, const char* text) {
    // The container is created before the text is checked, so a null text stores no entry but
    // still leaves a valid, empty set.
    SetString(EnsureCreated(), name, text);
}

void PropertySet::Set(const char* name, const char16_t* text) {
    SetWString(EnsureCreated(), name, text, false);
}

// A valid handle stored into itself passes the same pointer as container and child, which the free
// SetSet refuses.
void PropertySet::SetSet(const char* name, const PropertySet& child, bool keepExisting) {
    // The child is read before the container is created: a null handle stored into itself gives
    // an entry that refers to no set, as for any null child.
    PropertySetData* childData = child.Get();
    // The qualifier is needed because the member SetSet hides the free function of that name.
    PropertySets::SetSet(EnsureCreated(), name, childData, keepExisting);
}

void PropertySet::SetBinary(const char* name, const void* bytes, std::uint32_t length) {
    PropertySets::SetBinary(EnsureCreated(), name, bytes, length);
}

bool PropertySet::Remove(const char* name) {
    return PropertySets::Remove(EnsureCreated(), name);
}

void PropertySet::Clear() {
    // The shared container itself is emptied, so other handles to it see no entries either.
    PropertySets::Clear(EnsureCreated());
}

PropertyType PropertySet::GetType(const char* name) const {
    return PropertySets::GetType(Get(), name);
}

bool PropertySet::GetSet(const char* name, PropertySet& child) const {
    // The result goes to a local first, so `child` changes only on success and may even be this
    // handle, as when descending level by level.
    DfPtr<PropertySetData> found;
    if (!PropertySets::GetSet(Get(), name, found))
        return false;
    child = std::move(found);
    return true;
}

bool PropertySet::Get(const char* name, std::uint32_t& value) const {
    // A PT_INT32 entry is accepted and its bits reinterpreted: -1 reads as 4294967295.
    return GetUInt32(Get(), name, value);
}

bool PropertySet::Get(const char* name, const char*& text) const {
    return PropertySets::GetString(Get(), name, text);
}

bool PropertySet::Get(const char* name, const char16_t*& text) const {
    return GetWString(Get(), name, text);
}

// Text is returned from either string type, while a number, set or binary entry gives false and
// leaves `text` alone.
bool PropertySet::GetString(const char* name, std::string& text) const {
    const MultiType* value = FindValue(Get(), name);
    if (!value)
        return false;
    const char* narrow = nullptr;
    if (value->GetString(narrow)) {
        text = narrow;
        return true;
    }
    const char16_t* wide = nullptr;
    if (value->GetWString(wide)) {
        text = platform::WideToAnsi(wide);
        return true;
    }
    return false;
}

bool PropertySet::GetString(const char* name, std::u16string& text) const {
    const MultiType* value = FindValue(Get(), name);
    if (!value)
        return false;
    const char* narrow = nullptr;
    if (value->GetString(narrow)) {
        text = platform::AnsiToWide(narrow);
        return true;
    }
    const char16_t* wide = nullptr;
    if (value->GetWString(wide)) {
        text = wide;
        return true;
    }
    return false;
}

PropertyCursor PropertySet::GetCursor() const {
    return PropertyCursor(*this);
}

void PropertySet::Accept(IPropertyVisitor& visitor) const {
    const PropertySetData* data = Get();
    if (!data)
        return;
    for (const auto& [name, value] : Entries(data))
        value.Accept(visitor, name.c_str());
}

// The cursor holds the container the handle has now. Made from a null handle, it ends at its first
// step even if that handle is written to later.
PropertyCursor::PropertyCursor(const PropertySet& set) : m_set(set) {}

PropertyCursor* PropertyCursor::Next() {
    if (m_atEnd)
        return nullptr;
    // With names "a" and "c" and the cursor on "a", adding "b" makes it the next stop, and
    // removing "a" still leads to "c".
    const char* next = GetNextName(m_set.Get(), m_hasCurrent ? m_currentName.c_str() : nullptr);
    if (!next) {
        // The flag makes the end final. Without it, the next call would pass a null name and start
        // again at the first entry.
        m_atEnd = true;
        m_hasCurrent = false;
        m_currentName.clear();
        return nullptr;
    }
    // `next` points at a key inside the map, so it is copied before the caller can remove that
    // entry.
    m_currentName = next;
    m_hasCurrent = true;
    return this;
}

const char* PropertyCursor::GetName() const {
    return m_hasCurrent ? m_currentName.c_str() : nullptr;
}

PropertyType PropertyCursor::GetType() const {
    // The entry is looked up afresh, so a replaced value shows its new type. A removed entry, or
    // no current name, gives PT_NONE.
    return PropertySets::GetType(m_set.Get(), GetName());
}

bool PropertyCursor::GetSet(PropertySet& child) const {
    DfPtr<PropertySetData> found;
    if (!PropertySets::GetSet(m_set.Get(), GetName(), found))
        return false;
    child = std::move(found);
    return true;
}

} // namespace PropertySets
