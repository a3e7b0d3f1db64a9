// Type tags of property values. The numbers are part of the interface: GetType hands them out and
// callers compare against them, and the persistent forms of a set depend on them.
#pragma once

#include <cstdint>

namespace PropertySets {

enum PropertyType : std::int32_t {
    PT_NONE = 0,             // no value; never stored in a set
    PT_SET = 1,              // child property set, shared by reference
    PT_UINT32 = 2,           // unsigned 32-bit integer
    PT_INT32 = 3,            // signed 32-bit integer
    PT_UINT64 = 4,           // unsigned 64-bit integer
    PT_STRING = 5,           // 8-bit text
    PT_WSTRING = 6,          // UTF-16 text
    PT_BINARY = 7,           // block of bytes, shared by reference
    PT_WSTRING_PRESERVE = 8, // UTF-16 text whose white space matters
};

} // namespace PropertySets
