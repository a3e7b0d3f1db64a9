// Texts that explain a failed COM call: from the thread's error information when the failing call
// left one, else from the message table of result codes.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

#include <string>

// "<source>/<interface name>: <description>" from the thread's error information (which stays
// installed), or the result's message text, "IDispatch error #<n>" or "Unknown error 0x<hex>".
// Line feeds become blanks.
std::string GetOleErrorText(platform::HRESULT result);

// The registered name of an interface (HKEY_CLASSES_ROOT\Interface\{...}) or class (...\CLSID\{...}),
// else the GUID's string form; "IID_NULL" for the null GUID. At most 99 bytes.
std::string GetGuidName(const platform::GUID& guid);
