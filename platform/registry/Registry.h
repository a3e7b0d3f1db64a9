// The registry: a tree of keys holding typed, named values, kept in hive files.
//
// HKEY_LOCAL_MACHINE lives in the system hive, HKEY_CURRENT_USER in the calling user's hive and
// HKEY_CLASSES_ROOT is the key SOFTWARE\Classes of the system hive (RegistryAdmin.h tells where the
// files are). Key paths are UTF-16 with '\' between names; a trailing '\' is accepted, a leading one
// or an empty name inside a path is ERROR_BAD_PATHNAME. Key and value names compare without regard
// to ASCII case and keep the case in which they were first written.
//
// Every function returns an error code (ERROR_SUCCESS on success) and leaves the thread's last error
// alone. Every buffer travels with its capacity: nothing is written past it; a buffer that is too
// small gives ERROR_MORE_DATA with the capacity that is needed (for names: in UTF-16 units with the
// terminator, for data: in bytes) and leaves the buffer untouched.
//
// Each change is one transaction of its own: a process that dies loses at most the change under way.
// Transaction.h joins several changes into one.
// Handles are plain numbers, never pointers into memory: a closed handle gives ERROR_INVALID_HANDLE
// and a handle whose key was deleted gives ERROR_KEY_DELETED. All functions are thread-safe.
//
// Access: every key has an owner (a user id) and read/write rights for the owner and for other users
// (RegistryAdmin.h). Opening a key checks the requested access against those rights; the calls made
// through a handle then check the access it was opened with. Calls made on the predefined handles
// check the rights of the key they act on at each call.
#pragma once

#include "platform/Types.h"
#include "platform/system/LastError.h"
#include "platform/system/Scoped.h"

#include <cstdint>

namespace platform {

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

// The predefined roots. They never need closing; RegCloseKey accepts them and does nothing.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});

// Access rights, with the numbers the Windows registry gives them. The standard and generic rights
// (DELETE 0x10000, READ_CONTROL 0x20000, WRITE_DAC, WRITE_OWNER, MAXIMUM_ALLOWED 0x2000000,
// GENERIC_READ/WRITE/EXECUTE/ALL) are shared with other objects and are accepted by number here.
enum : REGSAM {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_NOTIFY = 0x0010,
    KEY_CREATE_LINK = 0x0020,
    // Registry views of a 64-bit system; there is one view here, so both are accepted and ignored.
    KEY_WOW64_64KEY = 0x0100,
    KEY_WOW64_32KEY = 0x0200,

    // Read control plus query, enumerate and notify.
    KEY_READ = 0x00020019,
    KEY_EXECUTE = KEY_READ,
    // Read control plus set value and create subkey.
    KEY_WRITE = 0x00020006,
    // All standard rights but synchronize, plus every key right above.
    KEY_ALL_ACCESS = 0x000F003F,
};

// Options of RegCreateKeyExW. Only non-volatile keys exist here: REG_OPTION_VOLATILE is refused with
// ERROR_INVALID_PARAMETER.
enum : DWORD {
    REG_OPTION_NON_VOLATILE = 0x0,
    REG_OPTION_VOLATILE = 0x1,
};

// What RegCreateKeyExW did.
enum : DWORD {
    REG_CREATED_NEW_KEY = 1,
    REG_OPENED_EXISTING_KEY = 2,
};

// Value types, with their Windows numbers. RegSetValueExW refuses other types and checks sizes:
// REG_DWORD and REG_DWORD_BIG_ENDIAN take exactly 4 bytes, REG_QWORD exactly 8, the text types
// (REG_SZ, REG_EXPAND_SZ, REG_LINK, REG_MULTI_SZ) an even number of bytes; texts are stored as given,
// with or without their terminator. Data is returned exactly as it was stored.
enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_LITTLE_ENDIAN = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
    REG_QWORD_LITTLE_ENDIAN = 11,
};

// Creates the key path below `key` (every missing key along it) or opens it when it exists; an empty
// or null path opens `key` again. `lpClass` and `lpSecurityAttributes` are ignored. New keys take the
// owner and rights of their parent; creating one needs write rights on the parent.
LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* lpClass, DWORD options,
                     REGSAM samDesired, const void* lpSecurityAttributes, PHKEY result, DWORD* disposition);

// Opens an existing key. An empty or null path on a predefined root gives that root back.
LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, REGSAM samDesired, PHKEY result);

LONG RegCloseKey(HKEY key);

// A key released with RegCloseKey; null holds nothing.
struct RegCloseKeyTraits {
    using Handle = HKEY;
    static HKEY Empty() { return nullptr; }
    static bool Holds(HKEY key) { return key != nullptr; }
    static void Close(HKEY key) { RegCloseKey(key); }
};
using ScopedKey = Scoped<RegCloseKeyTraits>;

// Writes a value (null or empty name: the key's default value). `data` may be null only with size 0;
// null data with a size is ERROR_INVALID_DATA.
LONG RegSetValueExW(HKEY key, const char16_t* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);

// Reads a value. `type`, `data` and `dataSize` are optional; data needs dataSize (its capacity in
// bytes on entry, the value's size on return). Null data with a dataSize asks for the size only.
LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);

// The value at `index`, in the order in which the values were first written (writing a value again
// keeps its place). `name` and `nameLength` are required: capacity in units on entry, the name's
// length without terminator on return. When the name or the data does not fit, neither is written,
// both needed sizes are returned and the result is ERROR_MORE_DATA. Past the last value:
// ERROR_NO_MORE_ITEMS.
LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);

// The subkey at `index`, in case-insensitive order of names. Keys have no class here: a class
// buffer receives an empty text. Past the last subkey: ERROR_NO_MORE_ITEMS.
LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                   char16_t* lpClass, DWORD* classLength, FILETIME* lastWriteTime);

// Counts and longest sizes: subkeys and their longest name (units, no terminator), values, their
// longest name (units, no terminator) and largest data (bytes), the key's last write time. Class and
// security descriptor sizes are 0. Every output is optional.
LONG RegQueryInfoKeyW(HKEY key, char16_t* lpClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength, DWORD* securityDescriptorSize, FILETIME* lastWriteTime);

LONG RegDeleteValueW(HKEY key, const char16_t* valueName);

// Deletes a key that has no subkeys (one that has them: ERROR_ACCESS_DENIED), with its values. Needs
// write rights on that key. The path must name a subkey: deleting a root is refused.
LONG RegDeleteKeyW(HKEY key, const char16_t* subKey);

// Deletes a subkey with everything below it; with an empty or null path, everything below `key` and
// its values (the key itself stays). Needs write rights on every key that goes.
LONG RegDeleteTreeW(HKEY key, const char16_t* subKey);

// Makes every change of the key's hive durable against a power failure as well (changes are always
// durable against a crash of the process).
LONG RegFlushKey(HKEY key);

} // namespace platform
