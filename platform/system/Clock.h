// Time sources: the millisecond tick count, seconds since 1970, and the local time text.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// Milliseconds since an arbitrary start (the system's monotonic clock), wrapping at 2^32.
DWORD GetTickCount();

// Seconds since 1970-01-01 UTC.
std::int64_t CurrentTimeSeconds();

// The local time as exactly 24 characters: "Tue Mar 05 09:07:03 2024" (English names, two-digit day
// of month with a leading zero, 24-hour clock).
std::u16string LocalTimeText();
std::u16string LocalTimeText(std::int64_t secondsSince1970);

// The broken-down local time of a moment (tm_year counts from 1900, tm_mon from 0, as in <ctime>).
// False when the moment cannot be represented.
bool LocalTimeParts(std::int64_t secondsSince1970, std::tm& local);

// The same form for broken-down time; fields out of range are clamped so the text stays 24 long.
std::u16string FormatTimeText(const std::tm& time);

// Identifier of the calling thread as the system knows it.
DWORD GetCurrentThreadId();

} // namespace platform
