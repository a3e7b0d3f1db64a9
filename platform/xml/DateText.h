// Text forms of points in time for the date and time data types, to and from DATE values.
//
//   date         1988-04-07
//   dateTime     1988-04-07T18:39:09.123  (time part optional on reading)
//   dateTime.tz  as dateTime, with an optional zone "Z" or "+hh:mm"/"-hh:mm" on reading
//   time         18:39:09.123             (seconds and fraction optional on reading)
//   time.tz      as time, with an optional zone on reading
//
// Years run from 100 to 9999, the range of DATE. A zone read with a value is applied, so the value
// is held in UTC; for the time-only forms the result wraps within one day. Written values carry no
// zone and at most three decimals of seconds (milliseconds, trailing zeros dropped).
#pragma once

#include "platform/com/VarType.h"

#include <string>
#include <string_view>

namespace platform::xml {

enum class DateForm { Date, DateTime, DateTimeTz, Time, TimeTz };

bool ParseDateText(std::string_view text, DateForm form, DATE& value);

// False when the value is not finite or lies outside the years 100 to 9999.
bool AppendDateText(DATE value, DateForm form, std::string& out);

} // namespace platform::xml
