/*
 * Checks that date text and DATE numbers convert into each other through ParseDateText and
 * AppendDateText. Each row of the first table is parsed, compared with an expected number and then
 * written back in the same form, so one row covers both directions. The other two tests cover the
 * refusals: text that is no valid date or time for its form, and numbers outside the range of
 * years 100 to 9999.
 */
#include "platform/xml/DateText.h"

#include <gtest/gtest.h>

namespace platform::xml {
namespace {

struct DateCase {
    const char* text;
    DateForm form;
    DATE value;
    const char* written; // how the value is written back in the same form
};

TEST(DateText, TextAndDateValuesConvertBothWays) {
    // A DATE counts days from 1899-12-30, and its fraction is the time of day even below zero:
    // -1.25 is day -1, 1899-12-29, at 0.25 of a day, 06:00. Zoned forms are stored and written in
    // UTC, so 12:00 at +02:00 comes back as 10:00, and a bare 01:00 at +02:00 wraps round to
    // 23:00.
    const DateCase cases[] = {
        {"1899-12-30", DateForm::Date, 0.0, "1899-12-30"},
        {"1900-01-01", DateForm::Date, 2.0, "1900-01-01"},
        {"2000-02-29", DateForm::Date, 36585.0, "2000-02-29"},
        {"1899-12-29T06:00:00", DateForm::DateTime, -1.25, "1899-12-29T06:00:00"},
        {"1988-04-07T18:39:09", DateForm::DateTime, 32240.777187500001, "1988-04-07T18:39:09"},
        {"1988-04-07", DateForm::DateTime, 32240.0, "1988-04-07T00:00:00"},
        {"2024-01-31T12:00:00.5", DateForm::DateTime, 45322.500005787035, "2024-01-31T12:00:00.5"},
        {"2024-01-31T12:00:00Z", DateForm::DateTimeTz, 45322.5, "2024-01-31T12:00:00"},
        {"2024-01-31T12:00:00+02:00", DateForm::DateTimeTz, 45322.416666666664, "2024-01-31T10:00:00"},
        {"2024-01-31T23:30:00-01:00", DateForm::DateTimeTz, 45323.020833333336, "2024-02-01T00:30:00"},
        {"18:00:00", DateForm::Time, 0.75, "18:00:00"},
        {"06:30", DateForm::Time, 0.2708333333333333, "06:30:00"},
        {"01:00:00+02:00", DateForm::TimeTz, 23.0 / 24.0, "23:00:00"},
        {"0100-01-01", DateForm::Date, -657434.0, "0100-01-01"},
        {"9999-12-31T23:59:59", DateForm::DateTime, 2958465.999988426, "9999-12-31T23:59:59"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -99, so a parse that reports success without storing a value fails the
        // comparison below.
        DATE value = -99;
        ASSERT_TRUE(ParseDateText(c.text, c.form, value));
        // The tolerance of 1e-9 days is less than a tenth of a millisecond.
        EXPECT_NEAR(value, c.value, 1e-9);
        std::string written;
        ASSERT_TRUE(AppendDateText(value, c.form, written));
        EXPECT_EQ(written, c.written);
    }
}

TEST(DateText, InvalidTextIsRefused) {
    // The last row is a valid time as written, but in UTC it is 23:30 on the day before
    // 0100-01-01, which is out of range.
    const std::pair<const char*, DateForm> bad[] = {
        {"2001-02-29", DateForm::Date},
        {"2000-13-01", DateForm::Date},
        {"2000-00-10", DateForm::Date},
        {"2000-1-01", DateForm::Date},
        {"0099-12-31", DateForm::Date},
        {"2000-01-01T10:00", DateForm::Date},
        {"2000-01-01T24:00:00", DateForm::DateTime},
        {"2000-01-01T10:60", DateForm::DateTime},
        {"2000-01-01T10:00:00Z", DateForm::DateTime},
        {"2000-01-01T10:00:00+2", DateForm::DateTimeTz},
        {"10:00:00.", DateForm::Time},
        {"10", DateForm::Time},
        {"", DateForm::DateTime},
        {"0100-01-01T00:30:00+01:00", DateForm::DateTimeTz},
    };
    for (const auto& [text, form] : bad) {
        SCOPED_TRACE(text);
        DATE value = 0;
        EXPECT_FALSE(ParseDateText(text, form, value));
    }
}

TEST(DateText, ValuesOutsideTheCalendarRangeAreNotWritten) {
    std::string out;
    // The first table accepts -657434 and 2958465 as the outermost days; these two lie one day
    // beyond them.
    EXPECT_FALSE(AppendDateText(-657435.0, DateForm::Date, out));
    EXPECT_FALSE(AppendDateText(2958466.0, DateForm::Date, out));
    EXPECT_FALSE(AppendDateText(std::numeric_limits<double>::quiet_NaN(), DateForm::Date, out));
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace platform::xml
