/*
 * Forwards the registry calls to the system functions of the same names, converting key handles
 * and UTF-16 pointers on the way. No state is kept here and no lock is taken, so handle lifetime
 * and thread behaviour are the system's own. Status codes come back as the return value and pass
 * through unchanged. Create and open do slightly more: they check the result pointer and clear it
 * on failure.
 */
#include "platform/registry/Registry.h"

#include "platform/system/windows/Win32.h"

namespace platform {
namespace win32 {
extern "C" {
// C linkage makes these name the system's exports despite the namespace, which keeps them apart
// from the platform functions below. It also leaves parameter types out of the symbol, so a wrong
// signature here could still link and then corrupt arguments at run time.
LONG RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* keyClass, DWORD options,
                     REGSAM sam, const void* security, HKEY* result, DWORD* disposition);
LONG RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM sam, HKEY* result);
LONG RegCloseKey(HKEY key);
LONG RegSetValueExW(HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegEnumValueW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* size);
LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD* reserved,
                   wchar_t* keyClass, DWORD* classLength, FILETIME* lastWrite);
LONG RegQueryInfoKeyW(HKEY key, wchar_t* keyClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength, DWORD* securityDescriptorSize, FILETIME* lastWrite);
LONG RegDeleteValueW(HKEY key, const wchar_t* name);
LONG RegDeleteKeyW(HKEY key, const wchar_t* subKey);
LONG RegDeleteTreeW(HKEY key, const wchar_t* subKey);
LONG RegFlushKey(HKEY key);
}
} // namespace win32

namespace {

// Our key handles are the system's, predefined roots included (they have the same numbers).
win32::HKEY System(HKEY key) {
    return reinterpret_cast<win32::HKEY>(key);
}

} // namespace

// A null `result` is refused before the system is called, so no key is created that nobody could
// close. On any later failure the caller's handle is overwritten with null; `disposition` goes
// straight to the system and is not reset here.
LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* lpClass, DWORD options,
                     REGSAM samDesired, const void* lpSecurityAttributes, PHKEY result, DWORD* disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    win32::HKEY opened = nullptr;
    const LONG status =
        win32::RegCreateKeyExW(System(key), win32::Wide(subKey), reserved, win32::Wide(lpClass), options,
                               samDesired, lpSecurityAttributes, &opened, disposition);
    *result = status == ERROR_SUCCESS ? reinterpret_cast<HKEY>(opened) : nullptr;
    return status;
}

LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, REGSAM samDesired, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    // The system writes to a local because its handle type differs from ours; the caller's
    // variable is set once, after the status is known.
    win32::HKEY opened = nullptr;
    const LONG status = win32::RegOpenKeyExW(System(key), win32::Wide(subKey), options, samDesired, &opened);
    *result = status == ERROR_SUCCESS ? reinterpret_cast<HKEY>(opened) : nullptr;
    return status;
}

// No table of open keys exists on this side, so closing is entirely the system's affair and each
// opened key needs its own close.
LONG RegCloseKey(HKEY key) {
    return win32::RegCloseKey(System(key));
}

// `dataSize` counts bytes, not characters, and for string types includes the terminator: "abc" is
// 4 units, so 8 bytes.
LONG RegSetValueExW(HKEY key, const char16_t* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    return win32::RegSetValueExW(System(key), win32::Wide(valueName), reserved, type, data, dataSize);
}

// `dataSize` is the buffer's size in bytes on entry and the value's size on return. A null `data`
// asks for the size alone, so callers can measure first and allocate after.
LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    return win32::RegQueryValueExW(System(key), win32::Wide(valueName), reserved, type, data, dataSize);
}

// The name is written through the converted pointer and nothing is copied back, so Wide must refer
// to the caller's own buffer. `nameLength` needs no conversion, since both character types are 2
// bytes here: "Path" counts as 4 either way. It is overwritten with the length found, so a loop
// must reset it to the buffer's capacity before each call.
LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
    return win32::RegEnumValueW(System(key), index, win32::Wide(name), nameLength, reserved, type, data,
                                dataSize);
}

// Indexes run from 0 until ERROR_NO_MORE_ITEMS. Deleting subkeys while counting upwards shifts the
// rest and skips some; counting down avoids that.
LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                   char16_t* lpClass, DWORD* classLength, FILETIME* lastWriteTime) {
    return win32::RegEnumKeyExW(System(key), index, win32::Wide(name), nameLength, reserved,
                                win32::Wide(lpClass), classLength, lastWriteTime);
}

// The maximum name lengths are in characters without the terminator, while `maxValueLength` is in
// bytes. A longest subkey name of 12 therefore needs a buffer of 13 units.
LONG RegQueryInfoKeyW(HKEY key, char16_t* lpClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                      DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength, DWORD* securityDescriptorSize, FILETIME* lastWriteTime) {
    return win32::RegQueryInfoKeyW(System(key), win32::Wide(lpClass), classLength, reserved, subKeys,
                                   maxSubKeyLength, maxClassLength, values, maxValueNameLength,
                                   maxValueLength, securityDescriptorSize, lastWriteTime);
}

LONG RegDeleteValueW(HKEY key, const char16_t* valueName) {
    return win32::RegDeleteValueW(System(key), win32::Wide(valueName));
}

// Refuses a key that still has subkeys; RegDeleteTreeW below removes those as well.
LONG RegDeleteKeyW(HKEY key, const char16_t* subKey) {
    return win32::RegDeleteKeyW(System(key), win32::Wide(subKey));
}

LONG RegDeleteTreeW(HKEY key, const char16_t* subKey) {
    return win32::RegDeleteTreeW(System(key), win32::Wide(subKey));
}

// Returns only once the changes are written to disk, so it is costly; ordinary writes need no
// flush to be visible to other readers.
LONG RegFlushKey(HKEY key) {
    return win32::RegFlushKey(System(key));
}

} // namespace platform
