// The collector's store and read-back functions: each overload makes one fixed choice of stored
// type. Every integer is stored as PT_UINT32 whatever its signedness (a 16-bit value is
// sign-extended first, so -1 becomes 4294967295), and an empty child set is not stored at all.
#pragma once

#include "general/propertysets/PropertySet.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace PropertySets {

void SetProperty(PropertySet& set, const char* name, const char* text);         // PT_STRING
void SetProperty(PropertySet& set, const char* name, const PropertySet& child); // PT_SET, unless empty
void SetProperty(PropertySet& set, const char* name, std::int16_t value);       // PT_UINT32, sign-extended
void SetProperty(PropertySet& set, const char* name, std::int32_t value);       // PT_UINT32, same bits
void SetProperty(PropertySet& set, const char* name, std::uint32_t value);      // PT_UINT32
void SetProperty(PropertySet& set, const char* name, const char16_t* text);     // PT_WSTRING
void SetProperty(PropertySet& set, const char* name, std::u16string text);      // PT_WSTRING

// Each returns false and leaves its output unchanged when the entry is missing or of another type.
bool GetProperty(const PropertySet& set, const char* name, std::int16_t& value); // low 16 bits
bool GetProperty(const PropertySet& set, const char* name, std::uint32_t& value);
bool GetProperty(const PropertySet& set, const char* name, PropertySet& child);
// Copies the text into `buffer` as a bounded copy that zero-fills the rest and always ends with a
// terminating zero at buffer[capacity - 1], cutting longer texts. A capacity of 0 is refused.
bool GetProperty(const PropertySet& set, const char* name, char16_t* buffer, std::size_t capacity);

} // namespace PropertySets
