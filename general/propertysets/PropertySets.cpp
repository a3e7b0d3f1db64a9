#include "general/propertysets/PropertySets.h"

#include "platform/system/Debug.h"

#include <string_view>
#include <utility>

namespace PropertySets {

struct PropertySetAccess {
    static PropertySetData::Map& Values(PropertySetData* data) { return data->m_values; }
    static const PropertySetData::Map& Values(const PropertySetData* data) { return data->m_values; }
};

namespace {

using Access = PropertySetAccess;

} // namespace

DfPtr<PropertySetData> CreatePropertySet() {
    return DfPtr<PropertySetData>(new PropertySetData);
}

void AddRef(PropertySetData* data) {
    AddRefCounted(data);
}

void Release(PropertySetData* data) {
    if (--data->m_refCount != 0)
        return;
    data->m_refCount = RefCounted::kReleasedMarker;
    // Deleting a set releases its child sets, which delete theirs in turn: a chain nested thousands
    // of levels deep would take stack frames for every level. While a deletion runs on this thread,
    // sets that reach zero wait in a list instead, and the outermost call deletes them one by one.
    thread_local PropertySetData* waiting = nullptr;
    thread_local bool deleting = false;
    if (deleting) {
        data->m_nextToDelete = waiting;
        waiting = data;
        return;
    }
    deleting = true;
    delete data;
    while (waiting) {
        PropertySetData* next = waiting;
        waiting = next->m_nextToDelete;
        delete next;
    }
    deleting = false;
}

PropertyEntries Entries(const PropertySetData* data) {
    static const PropertySetData::Map kNone;
    const PropertySetData::Map& values = data ? Access::Values(data) : kNone;
    return PropertyEntries(values.begin(), values.end(), values.size());
}

std::size_t GetCount(const PropertySetData* data) {
    return data ? Access::Values(data).size() : 0;
}

bool IsEmpty(const PropertySetData* data) {
    return !data || Access::Values(data).empty();
}

PropertyType GetType(const PropertySetData* data, const char* name) {
    const MultiType* value = FindValue(data, name);
    return value ? value->GetType() : PT_NONE;
}

const char* GetNextName(const PropertySetData* data, const char* name) {
    if (!data)
        return nullptr;
    const auto next =
        name ? Access::Values(data).upper_bound(std::string_view(name)) : Access::Values(data).begin();
    return next != Access::Values(data).end() ? next->first.c_str() : nullptr;
}

bool GetSet(const PropertySetData* data, const char* name, DfPtr<PropertySetData>& child) {
    const MultiType* value = FindValue(data, name);
    return value && value->GetSet(child);
}

bool GetUInt32(const PropertySetData* data, const char* name, std::uint32_t& out) {
    const MultiType* value = FindValue(data, name);
    if (!value)
        return false;
    if (value->GetUInt32(out))
        return true;
    std::int32_t signedValue = 0;
    if (!value->GetInt32(signedValue))
        return false;
    out = static_cast<std::uint32_t>(signedValue);
    return true;
}

bool GetInt32(const PropertySetData* data, const char* name, std::int32_t& out) {
    const MultiType* value = FindValue(data, name);
    if (!value)
        return false;
    if (value->GetInt32(out))
        return true;
    std::uint32_t unsignedValue = 0;
    if (!value->GetUInt32(unsignedValue))
        return false;
    out = static_cast<std::int32_t>(unsignedValue);
    return true;
}

bool GetUInt64(const PropertySetData* data, const char* name, std::uint64_t& out) {
    const MultiType* value = FindValue(data, name);
    return value && value->GetUInt64(out);
}

bool GetString(const PropertySetData* data, const char* name, const char*& text) {
    const MultiType* value = FindValue(data, name);
    return value && value->GetString(text);
}

bool GetWString(const PropertySetData* data, const char* name, const char16_t*& text) {
    const MultiType* value = FindValue(data, name);
    return value && value->GetWString(text);
}

bool GetBinary(const PropertySetData* data, const char* name, const std::uint8_t*& bytes,
               std::uint32_t& length) {
    const MultiType* value = FindValue(data, name);
    DfPtr<BinaryBlock> block;
    if (!value || !value->GetBinary(block))
        return false;
    // The block stays alive through the entry, so its data pointer outlives this local reference.
    bytes = block ? block->GetData() : nullptr;
    length = block ? block->GetLength() : 0;
    return true;
}

void SetSet(PropertySetData* data, const char* name, PropertySetData* child, bool keepExisting) {
    // A set stored inside itself would never be freed and would make a recursive walk endless.
    // Deeper cycles cost a walk of the child to find and remain the caller's to avoid.
    PLATFORM_ASSERT(child == nullptr || child != data);
    if (child != nullptr && child == data)
        return;
    InsertValue(data, name, MultiType(DfPtr<PropertySetData>(child)), keepExisting);
}

void SetUInt32(PropertySetData* data, const char* name, std::uint32_t value) {
    InsertValue(data, name, MultiType(value), false);
}

void SetInt32(PropertySetData* data, const char* name, std::int32_t value) {
    InsertValue(data, name, MultiType(value), false);
}

void SetUInt64(PropertySetData* data, const char* name, std::uint64_t value) {
    InsertValue(data, name, MultiType(value), false);
}

void SetString(PropertySetData* data, const char* name, const char* text) {
    // A null text builds a PT_NONE value (with its own assertion), which InsertValue refuses.
    InsertValue(data, name, MultiType(text), false);
}

void SetWString(PropertySetData* data, const char* name, const char16_t* text, bool preserveSpace) {
    InsertValue(data, name, MultiType(text, preserveSpace), false);
}

void SetBinary(PropertySetData* data, const char* name, const void* bytes, std::uint32_t length) {
    if (bytes == nullptr && length != 0) {
        PLATFORM_ASSERT(bytes != nullptr || length == 0);
        return;
    }
    // Allocated before the set is touched: running out of memory here changes nothing.
    DfPtr<BinaryBlock> block(new BinaryBlock(bytes, length));
    InsertValue(data, name, MultiType(std::move(block)), false);
}

bool Remove(PropertySetData* data, const char* name) {
    PLATFORM_ASSERT(data != nullptr);
    return DeleteValue(data, name);
}

void Clear(PropertySetData* data) {
    PLATFORM_ASSERT(data != nullptr);
    if (!data)
        return;
    // The entries are destroyed after the map is already empty, so whatever their release sets
    // off finds the set in a consistent state.
    PropertySetData::Map old;
    old.swap(Access::Values(data));
}

const MultiType* FindValue(const PropertySetData* data, const char* name) {
    if (!data || !name)
        return nullptr;
    const auto found = Access::Values(data).find(std::string_view(name));
    return found != Access::Values(data).end() ? &found->second : nullptr;
}

MultiType* FindValue(PropertySetData* data, const char* name) {
    return const_cast<MultiType*>(FindValue(static_cast<const PropertySetData*>(data), name));
}

bool InsertValue(PropertySetData* data, const char* name, MultiType value, bool keepExisting) {
    PLATFORM_ASSERT(data != nullptr && name != nullptr);
    PLATFORM_ASSERT(value.GetType() != PT_NONE);
    if (!data || !name || value.GetType() == PT_NONE)
        return false;

    const std::string_view key(name);
    auto& values = Access::Values(data);
    const auto position = values.lower_bound(key);
    if (position != values.end() && position->first == key) {
        if (keepExisting)
            return false;
        // The old value moves into `value` and is released when this function returns, after
        // the entry already holds the new one: a failure can no longer lose the old value, and
        // releasing it cannot disturb the map half-way through a change.
        position->second.Swap(value);
        return true;
    }
    values.emplace_hint(position, std::string(key), std::move(value));
    return true;
}

bool DeleteValue(PropertySetData* data, const char* name) {
    if (!data || !name)
        return false;
    const auto found = Access::Values(data).find(std::string_view(name));
    if (found == Access::Values(data).end())
        return false;
    // Unlink first; the entry (and what it releases) is destroyed once the map is consistent.
    auto node = Access::Values(data).extract(found);
    return true;
}

} // namespace PropertySets
