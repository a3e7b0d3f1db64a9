/*
 * Converts between date and time text and DATE numbers, with whole milliseconds since 1899-12-30
 * as the common form in between. Reading runs a cursor once over the text, turns the calendar date
 * into a day count, adds the time, subtracts the zone and only then builds the DATE. Writing
 * splits the DATE into day and milliseconds and turns the day count back into a calendar date.
 * Both directions check the year after this arithmetic, because a zone or rounding can move a
 * value across a year boundary.
 */
#include "platform/xml/DateText.h"

#include <cmath>
#include <cstdio>

namespace platform::xml {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Counts days from 1970-01-01 in the Gregorian calendar. The year is taken to start in March, so
// the leap day comes last and month lengths follow one formula; 1899-12-30 gives -25569.
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get a floor. An era
    // is 400 years, or 146097 days.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of DaysFromCivil. January and February belong to the preceding March-based year, hence
// the final `m <= 2` that adds one back.
constexpr Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Day 0 of DATE.
constexpr std::int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

constexpr bool IsLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, since it indexes the table; ReadDate tests the month before it calls this.
unsigned DaysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A small reader over the text.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos == m_text.size(); }
    bool Peek(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }
    bool Take(char c) {
        if (!Peek(c))
            return false;
        ++m_pos;
        return true;
    }
    // Takes exactly `count` digits. On failure the position may already have moved, so callers
    // give up instead of trying another form.
    bool Digits(int count, unsigned& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_pos >= m_text.size() || m_text[m_pos] < '0' || m_text[m_pos] > '9')
                return false;
            value = value * 10 + static_cast<unsigned>(m_text[m_pos++] - '0');
        }
        return true;
    }
    // One or more digits of a fraction of a second, rounded to milliseconds.
    bool FractionMs(unsigned& ms) {
        double scale = 100.0;
        double total = 0.0;
        std::size_t count = 0;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            total += (m_text[m_pos++] - '0') * scale;
            scale /= 10.0;
            ++count;
        }
        // Rounding can give 1000: "9996" adds up to 999.6. ReadTime adds the result to the total,
        // so 18:39:09.9996 becomes 18:39:10.
        ms = static_cast<unsigned>(std::lround(total));
        return count > 0;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool ReadDate(Cursor& in, std::int64_t& days) {
    unsigned y = 0, m = 0, d = 0;
    if (!in.Digits(4, y) || !in.Take('-') || !in.Digits(2, m) || !in.Take('-') || !in.Digits(2, d))
        return false;
    if (y < 100 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m))
        return false;
    // Rebases the count so that 1899-12-30 is day 0; earlier dates are negative.
    days = DaysFromCivil(y, m, d) - kEpochDays;
    return true;
}

bool ReadTime(Cursor& in, std::int64_t& ms) {
    unsigned h = 0, mi = 0, s = 0, frac = 0;
    if (!in.Digits(2, h) || !in.Take(':') || !in.Digits(2, mi))
        return false;
    // A fraction is looked for only after seconds, so "18:39.5" leaves ".5" unread and fails the
    // end check in ParseDateText.
    if (in.Take(':')) {
        if (!in.Digits(2, s))
            return false;
        if (in.Take('.') && !in.FractionMs(frac))
            return false;
    }
    if (h > 23 || mi > 59 || s > 59)
        return false;
    ms = ((h * 60 + mi) * 60 + s) * std::int64_t{1000} + frac;
    return true;
}

// An optional zone; `offsetMs` is what must be subtracted to reach UTC.
bool ReadZone(Cursor& in, std::int64_t& offsetMs) {
    offsetMs = 0;
    // Without a zone the offset stays 0 and nothing is consumed; stray characters are caught later
    // by the end check.
    if (in.Take('Z'))
        return true;
    int sign = 0;
    if (in.Take('+'))
        sign = 1;
    else if (in.Take('-'))
        sign = -1;
    else
        return true;
    unsigned h = 0, m = 0;
    if (!in.Digits(2, h) || !in.Take(':') || !in.Digits(2, m) || h > 14 || m > 59)
        return false;
    offsetMs = sign * static_cast<std::int64_t>((h * 60 + m) * 60000);
    return true;
}

// In a negative DATE the fraction still counts forward from midnight. For 1899-12-29 06:00 the
// input is -64800000 ms, which becomes day -1 with 21600000 ms left, and so -1.25.
DATE ToDate(std::int64_t msSinceEpoch) {
    std::int64_t days = msSinceEpoch / kMsPerDay;
    std::int64_t rest = msSinceEpoch % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    const double time = static_cast<double>(rest) / kMsPerDay;
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

} // namespace

bool ParseDateText(std::string_view text, DateForm form, DATE& value) {
    Cursor in(text);
    std::int64_t days = 0;
    std::int64_t ms = 0;
    std::int64_t offset = 0;
    const bool withZone = form == DateForm::DateTimeTz || form == DateForm::TimeTz;
    if (form == DateForm::Time || form == DateForm::TimeTz) {
        if (!ReadTime(in, ms))
            return false;
    } else {
        if (!ReadDate(in, days))
            return false;
        // Once "T" is taken a valid time must follow. For the plain date form "T" stays unread and
        // fails the end check.
        if (form != DateForm::Date && in.Take('T') && !ReadTime(in, ms))
            return false;
    }
    if (withZone && !ReadZone(in, offset))
        return false;
    if (!in.AtEnd())
        return false;
    std::int64_t total = days * kMsPerDay + ms - offset;
    // The double modulo also wraps negative totals: 01:00 with zone +02:00 gives -3600000 ms,
    // which becomes 82800000, or 23:00.
    if (form == DateForm::Time || form == DateForm::TimeTz)
        total = ((total % kMsPerDay) + kMsPerDay) % kMsPerDay;
    // Floors the day for negative totals, so -1 ms falls on day -1. The check is needed although
    // ReadDate limits the year: 0100-01-01T00:00:00+01:00 lands in year 99.
    const Civil civil =
        CivilFromDays(kEpochDays + (total >= 0 ? total / kMsPerDay : (total - kMsPerDay + 1) / kMsPerDay));
    if (civil.year < 100 || civil.year > 9999)
        return false;
    value = ToDate(total);
    return true;
}

bool AppendDateText(DATE value, DateForm form, std::string& out) {
    // A coarse bound that keeps the conversion to an integer well defined; the exact year limits
    // are tested below.
    if (!std::isfinite(value) || value < -700000.0 || value > 3000000.0)
        return false;
    // Truncation and the absolute fraction undo ToDate: -1.25 splits into day -1 and 06:00.
    const double whole = std::trunc(value);
    auto days = static_cast<std::int64_t>(whole);
    auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * kMsPerDay));
    // Rounding to milliseconds can fill the whole day, which then counts as midnight of the next
    // one.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++days;
    }
    const Civil civil = CivilFromDays(kEpochDays + days);
    if (civil.year < 100 || civil.year > 9999)
        return false;

    char buffer[48];
    int length = 0;
    const auto time = static_cast<unsigned>(ms / 1000);
    const auto milli = static_cast<unsigned>(ms % 1000);
    char fraction[8] = "";
    if (milli != 0) {
        std::snprintf(fraction, sizeof fraction, ".%03u", milli);
        // Drops trailing zeros but keeps at least one digit: ".120" becomes ".12" and ".100"
        // becomes ".1".
        for (int i = 3; i > 1 && fraction[i] == '0'; --i)
            fraction[i] = '\0';
    }
    switch (form) {
    case DateForm::Date:
        length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(civil.year),
                               civil.month, civil.day);
        break;
    case DateForm::DateTime:
    case DateForm::DateTimeTz:
        length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02u:%02u:%02u%s",
                               static_cast<int>(civil.year), civil.month, civil.day, time / 3600,
                               time / 60 % 60, time % 60, fraction);
        break;
    case DateForm::Time:
    case DateForm::TimeTz:
        length = std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u%s", time / 3600, time / 60 % 60,
                               time % 60, fraction);
        break;
    }
    // The longest form has 23 characters, so `length` stays within the buffer. Nothing is appended
    // before this point, so a failure leaves `out` unchanged.
    out.append(buffer, static_cast<std::size_t>(length));
    return true;
}

} // namespace platform::xml
