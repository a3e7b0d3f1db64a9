// The property-set container and the free functions through which every read and write goes.
//
// A PropertySetData maps unique 8-bit names to MultiType values, ordered by unsigned byte
// comparison (shorter first on a common prefix, no case folding); that order is the order of every
// walk. Child sets and binary blocks are shared by reference, so sets form a tree (or a DAG) that
// is freed from the top down as the last references go. There are no locks: a tree and every
// handle into it belong to one thread at a time. Only the direct cycle (a set stored into itself) is
// refused; deeper cycles are not detected and must not be built.
//
// Readers accept a null `data` and answer as for an empty set. Writers need a non-null `data`; a
// null one (or a null name or text) is a caller's fault, reported by a debug assertion with the set
// left unchanged. Running out of memory throws std::bad_alloc and leaves the set as it was.
#pragma once

#include "dfptr/DfPtr.h"
#include "dfptr/RefCounted.h"
#include "general/propertysets/BinaryBlock.h"
#include "general/propertysets/MultiType.h"
#include "general/propertysets/PropertyType.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace PropertySets {

class PropertySetData : public RefCounted {
public:
    // std::less<> lets lookups by name run on a string_view without building a std::string; both
    // compare bytes as unsigned char.
    using Map = std::map<std::string, MultiType, std::less<>>;

    // Next in the list of sets waiting to be deleted on this thread (see Release).
    PropertySetData* m_nextToDelete = nullptr;

private:
    // Reached only through the functions below (PropertySets.cpp); callers walk it with Entries.
    friend struct PropertySetAccess;
    Map m_values;
};

// The entries of a set in name order, for a walk that needs no lookup per entry: each is a pair of
// the name (a std::string) and the value (a MultiType), read-only. Valid until the set changes.
class PropertyEntries {
public:
    using const_iterator = PropertySetData::Map::const_iterator;

    const_iterator begin() const { return m_begin; }
    const_iterator end() const { return m_end; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    friend PropertyEntries Entries(const PropertySetData* data);
    PropertyEntries(const_iterator begin, const_iterator end, std::size_t size)
        : m_begin(begin), m_end(end), m_size(size) {}

    const_iterator m_begin;
    const_iterator m_end;
    std::size_t m_size;
};

// Lifetime.
DfPtr<PropertySetData> CreatePropertySet();
void AddRef(PropertySetData* data);
void Release(PropertySetData* data);

// Queries.
// The entries in name order; none for a null `data`.
PropertyEntries Entries(const PropertySetData* data);
std::size_t GetCount(const PropertySetData* data);
bool IsEmpty(const PropertySetData* data);
PropertyType GetType(const PropertySetData* data, const char* name);
// The first name that sorts strictly after `name` (or the first name when `name` is null), found
// by comparison alone, so `name` need not be in the set. The pointer is the entry's own key.
const char* GetNextName(const PropertySetData* data, const char* name);

// Typed getters: true and outputs filled only for an existing entry of an accepted tag.
bool GetSet(const PropertySetData* data, const char* name, DfPtr<PropertySetData>& child);
bool GetUInt32(const PropertySetData* data, const char* name, std::uint32_t& value); // PT_UINT32, PT_INT32
bool GetInt32(const PropertySetData* data, const char* name, std::int32_t& value);   // PT_UINT32, PT_INT32
bool GetUInt64(const PropertySetData* data, const char* name, std::uint64_t& value);
bool GetString(const PropertySetData* data, const char* name, const char*& text);
bool GetWString(const PropertySetData* data, const char* name, const char16_t*& text);
bool GetBinary(const PropertySetData* data, const char* name, const std::uint8_t*& bytes,
               std::uint32_t& length);

// Typed setters: insert or replace. Only SetSet can keep an existing entry of the same name, and
// then it keeps it whatever its type.
void SetSet(PropertySetData* data, const char* name, PropertySetData* child, bool keepExisting);
void SetUInt32(PropertySetData* data, const char* name, std::uint32_t value);
void SetInt32(PropertySetData* data, const char* name, std::int32_t value);
void SetUInt64(PropertySetData* data, const char* name, std::uint64_t value);
void SetString(PropertySetData* data, const char* name, const char* text);
void SetWString(PropertySetData* data, const char* name, const char16_t* text, bool preserveSpace);
// The bytes are copied into a new block before the set is touched.
void SetBinary(PropertySetData* data, const char* name, const void* bytes, std::uint32_t length);

// Removal.
bool Remove(PropertySetData* data, const char* name);
void Clear(PropertySetData* data);

// Building blocks of the functions above.
const MultiType* FindValue(const PropertySetData* data, const char* name);
MultiType* FindValue(PropertySetData* data, const char* name);
// Stores `value` under `name`; with `keepExisting` an existing entry wins. True when stored. A
// replaced value is released only after the new one is in place.
bool InsertValue(PropertySetData* data, const char* name, MultiType value, bool keepExisting);
bool DeleteValue(PropertySetData* data, const char* name);

} // namespace PropertySets
