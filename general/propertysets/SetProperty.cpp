/*
 * Maps the collector's C++ types onto the typed Set and Get calls of PropertySet, converting
 * integers and copying text out on the way. Nothing is kept between calls, so the set passed in is
 * the sole state.
 */
#include "general/propertysets/SetProperty.h"

#include "platform/system/Debug.h"

#include <algorithm>

namespace PropertySets {

void SetProperty(PropertySet& set, const char* name, const char* text) {
    set.Set(name, text);
}

void SetProperty(PropertySet& set, const char* name, const PropertySet& child) {
    // An entry already stored under this name stays as it was.
    if (child.IsEmpty())
        return;
    set.SetSet(name, child, false);
}

void SetProperty(PropertySet& set, const char* name, std::int16_t value) {
    set.Set(name, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
}

void SetProperty(PropertySet& set, const char* name, std::int32_t value) {
    set.Set(name, static_cast<std::uint32_t>(value));
}

void SetProperty(PropertySet& set, const char* name, std::uint32_t value) {
    set.Set(name, value);
}

void SetProperty(PropertySet& set, const char* name, const char16_t* text) {
    set.Set(name, text);
}

void SetProperty(PropertySet& set, const char* name, std::u16string text) {
    // Passed as a bare pointer, so the text ends at its first zero unit.
    set.Set(name, text.c_str());
}

bool GetProperty(const PropertySet& set, const char* name, std::int16_t& value) {
    std::uint32_t stored = 0;
    if (!set.Get(name, stored))
        return false;
    // Undoes the sign extension: 4294967294 becomes 65534, then -2. Larger values lose their high
    // half, so 65537 reads as 1.
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(stored));
    return true;
}

bool GetProperty(const PropertySet& set, const char* name, std::uint32_t& value) {
    return set.Get(name, value);
}

bool GetProperty(const PropertySet& set, const char* name, PropertySet& child) {
    return set.GetSet(name, child);
}

bool GetProperty(const PropertySet& set, const char* name, char16_t* buffer, std::size_t capacity) {
    PLATFORM_ASSERT(buffer != nullptr && capacity >= 1);
    // With capacity 0, capacity - 1 would wrap around and index far outside the buffer.
    if (buffer == nullptr || capacity == 0)
        return false;
    const char16_t* text = nullptr;
    if (!set.Get(name, text))
        return false;
    std::size_t copied = 0;
    while (copied < capacity && text[copied] != u'\0') {
        buffer[copied] = text[copied];
        ++copied;
    }
    std::fill(buffer + copied, buffer + capacity, u'\0');
    // Matters when the text filled the buffer: "abcdef" with capacity 4 copies "abcd", and this
    // leaves "abc".
    buffer[capacity - 1] = u'\0';
    return true;
}

} // namespace PropertySets
