// PropertySet: the handle through which code reads, writes, passes and nests property sets.
//
// A handle is null until its first write, which creates the container; copies share one container.
// Reading methods never create a container and answer for a null handle as for an empty set. The
// declared type of the value passed to Set decides the stored type, so integers narrower than 32
// bits and booleans become PT_INT32, unsigned 32-bit values PT_UINT32 and unsigned 64-bit values
// PT_UINT64; any other arithmetic type is refused at compile time rather than silently converted.
#pragma once

#include "dfptr/DfPtr.h"
#include "general/propertysets/PropertySets.h"
#include "general/propertysets/PropertyType.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace PropertySets {

class IPropertyVisitor;
class PropertyCursor;

template <class T>
concept ArithmeticOrNull = std::is_arithmetic_v<T> || std::is_null_pointer_v<T>;

class PropertySet : public DfPtr<PropertySetData> {
public:
    PropertySet() = default;
    PropertySet(const DfPtr<PropertySetData>& data) : DfPtr<PropertySetData>(data) {}
    PropertySet(DfPtr<PropertySetData>&& data) noexcept : DfPtr<PropertySetData>(std::move(data)) {}

    using DfPtr<PropertySetData>::Get; // the raw container; the Get overloads below read entries

    bool IsValid() const { return Get() != nullptr; }
    bool IsEmpty() const { return PropertySets::IsEmpty(Get()); }

    void Set(const char* name, std::int8_t value);
    void Set(const char* name, std::uint8_t value);
    void Set(const char* name, std::int16_t value);
    void Set(const char* name, std::uint16_t value);
    void Set(const char* name, std::int32_t value);
    void Set(const char* name, bool value);
    void Set(const char* name, std::uint32_t value);
    void Set(const char* name, std::uint64_t value);
    void Set(const char* name, const char* text);
    void Set(const char* name, const char16_t* text); // always PT_WSTRING
    // Any other arithmetic type (plain char, signed 64-bit, floating point ...) or nullptr would be
    // stored by guesswork: refused at compile time. The exact overloads above win over this one.
    template <ArithmeticOrNull T> void Set(const char* name, T value) = delete;

    // A null child stores a PT_SET entry that refers to no set.
    void SetSet(const char* name, const PropertySet& child, bool keepExisting = false);
    void SetBinary(const char* name, const void* bytes, std::uint32_t length);
    bool Remove(const char* name);
    void Clear();

    PropertyType GetType(const char* name) const;
    bool GetSet(const char* name, PropertySet& child) const;
    bool Get(const char* name, std::uint32_t& value) const;  // PT_UINT32 or PT_INT32
    bool Get(const char* name, const char*& text) const;     // PT_STRING; the entry's own text
    bool Get(const char* name, const char16_t*& text) const; // PT_WSTRING(_PRESERVE); the entry's own text
    // Copies 8-bit text or converts UTF-16 text through the ANSI code page (UTF-8), and back.
    bool GetString(const char* name, std::string& text) const;
    bool GetString(const char* name, std::u16string& text) const;

    PropertyCursor GetCursor() const;
    // One visitor call per entry in name order; child sets are handed over, not entered.
    void Accept(IPropertyVisitor& visitor) const;

private:
    // Run by every writing method: a null handle gets a container of its own.
    PropertySetData* EnsureCreated();
};

// Steps through the names of a set. Each step looks for the first name after the current one, so a
// walk stays well defined when entries are removed or added between steps. The cursor keeps the
// walked set alive and its own copy of the current name, which therefore survives the removal of
// the current entry.
class PropertyCursor {
public:
    explicit PropertyCursor(const PropertySet& set);

    // Advances to the next entry; returns this cursor, or null once there is no further entry
    // (and at every later call).
    PropertyCursor* Next();

    // The current name: null before the first step and after the end.
    const char* GetName() const;
    PropertyType GetType() const;
    bool GetSet(PropertySet& child) const;

private:
    DfPtr<PropertySetData> m_set;
    std::string m_currentName;
    bool m_hasCurrent = false;
    bool m_atEnd = false;
};

} // namespace PropertySets
