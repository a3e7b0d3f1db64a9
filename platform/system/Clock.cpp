#include "platform/system/Clock.h"

#include <algorithm>
#include <cstdio>

namespace platform {

std::u16string FormatTimeText(const std::tm& time) {
    static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A width such as %02d is only a minimum, so an hour of 123 would print three digits and shift
    // everything after it; clamped to 99 it keeps its two. The text is then 3+1+3+1+2+1+8+1+4 = 24
    // characters.
    const int day = std::clamp(time.tm_mday, 0, 99);
    const int hour = std::clamp(time.tm_hour, 0, 99);
    const int minute = std::clamp(time.tm_min, 0, 99);
    const int second = std::clamp(time.tm_sec, 0, 99);
    const int year = std::clamp(time.tm_year + 1900, 0, 9999);
    char text[32];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[std::clamp(time.tm_wday, 0, 6)],
                  kMonths[std::clamp(time.tm_mon, 0, 11)], day, hour, minute, second, year);
    return std::u16string(text, text + 24);
}

std::u16string LocalTimeText(std::int64_t secondsSince1970) {
    std::tm local{};
    LocalTimeParts(secondsSince1970, local);
    return FormatTimeText(local);
}

std::u16string LocalTimeText() {
    // Every log line asks for it, and it changes once a second.
    thread_local std::int64_t second = -1;
    thread_local std::u16string text;
    const std::int64_t now = CurrentTimeSeconds();
    if (now != second || text.empty()) {
        text = LocalTimeText(now);
        second = now;
    }
    return text;
}

} // namespace platform
