// Key and value names in the form the hive stores them.
#pragma once

#include "platform/Types.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// Longest key name and value name, in UTF-16 units (the limits of the Windows registry).
constexpr DWORD kMaxKeyNameUnits = 255;
constexpr DWORD kMaxValueNameUnits = 16383;

// A name as first written (UTF-8), the form it is compared in, and its length in UTF-16 units.
struct StoredName {
    std::string name;
    std::string folded;
    DWORD units = 0;
};

// ASCII letters lowered; every other byte kept, so that only A-Z and a-z compare alike.
std::string FoldAscii(std::string_view text);

// A value name; null is the default value "". ERROR_INVALID_PARAMETER when too long,
// ERROR_NO_UNICODE_TRANSLATION for a lone surrogate (a name that could not be stored exactly).
LONG MakeValueName(const char16_t* text, StoredName& out);

// The names of a key path separated by '\'. Null or empty gives no names; one or more trailing
// separators are dropped; a leading separator or an empty name inside is ERROR_BAD_PATHNAME.
LONG SplitKeyPath(const char16_t* path, std::vector<StoredName>& out);

} // namespace platform::registry
