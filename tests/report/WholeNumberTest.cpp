// Exact integers of GPD text: sums, order and conversions at and beyond 64 bits.
#include "tools/propset/WholeNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

WholeNumber N(const char* text) {
    const std::optional<WholeNumber> number = WholeNumber::Parse(text);
    // A check that is not fatal, since the function must return a value: a mistyped number is
    // reported with its text and the test goes on with a default one.
    EXPECT_TRUE(number.has_value()) << text;
    return number.value_or(WholeNumber());
}

TEST(WholeNumber, ReadsOnlyAnOptionalMinusAndDigits) {
    // No blanks, plus sign, fraction or hex prefix is skipped or cut off; one stray character
    // refuses the whole text. The last entry holds only bytes outside ASCII.
    for (const char* bad : {"", "-", "+1", " 1", "1 ", "1.0", "0x10", "--1", "1-", "\xd9\xa3"})
        EXPECT_FALSE(WholeNumber::Parse(bad).has_value()) << bad;
    const struct {
        const char* text;
        const char* written;
    } cases[] = {{"0", "0"},     {"-0", "0"},
                 {"000", "0"},   {"007", "7"},
                 {"-007", "-7"}, {"123456789012345678901234567890", "123456789012345678901234567890"}};
    // Leading zeros and the sign of a zero are dropped on reading, so equal numbers have a single
    // written form.
    for (const auto& c : cases)
        EXPECT_EQ(N(c.text).ToString(), c.written) << c.text;
}

TEST(WholeNumber, SumsAndOrderAreExactAtAnySize) {
    const struct {
        const char* a;
        const char* b;
        const char* sum;
        int order; // of a against b
    } cases[] = {
        {"1", "2", "3", -1},
        {"999", "1", "1000", 1},
        {"-5", "3", "-2", -1},
        {"5", "-8", "-3", 1},
        {"-5", "5", "0", -1},
        {"-10", "-20", "-30", 1},
        {"1000", "-1", "999", 1},
        {"9223372036854775807", "1", "9223372036854775808", 1},
        {"99999999999999999999999", "1", "100000000000000000000000", 1},
        {"-99999999999999999999999", "99999999999999999999998", "-1", -1},
        {"0", "-0", "0", 0},
        {"12", "0012", "24", 0},
    };
    for (const auto& c : cases) {
        // The rows make the number of digits grow and shrink: 999 + 1 carries into a fourth digit,
        // 1000 - 1 loses one, and the 23-digit pair of opposite signs cancels down to -1.
        EXPECT_EQ((N(c.a) + N(c.b)).ToString(), c.sum) << c.a << " + " << c.b;
        // Compare has to return exactly -1, 0 or 1, not just a value of the right sign. Swapping
        // the operands must negate it, and "-0" equals "0".
        EXPECT_EQ(Compare(N(c.a), N(c.b)), c.order) << c.a << " against " << c.b;
        EXPECT_EQ(Compare(N(c.b), N(c.a)), -c.order) << c.b << " against " << c.a;
    }
}

TEST(WholeNumber, ConvertsTo64BitsOnlyWhenItFits) {
    EXPECT_EQ(N("9223372036854775807").ToInt64(), std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further than the positive one, so this magnitude does not fit
    // in a signed 64-bit number before its sign is applied.
    EXPECT_EQ(N("-9223372036854775808").ToInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(N("9223372036854775808").ToInt64(), std::nullopt);
    EXPECT_EQ(N("-9223372036854775809").ToInt64(), std::nullopt);
    EXPECT_EQ(N("-42").ToInt64(), -42);
}

TEST(WholeNumber, DoublesConvertExactlyBothWays) {
    // 1e20 lies beyond 64 bits but is held exactly by a double, so every digit must come out
    // right.
    EXPECT_EQ(WholeNumber::FromWholeDouble(1e20).ToString(), "100000000000000000000");
    EXPECT_EQ(WholeNumber::FromWholeDouble(-0.0).ToString(), "0");
    EXPECT_EQ(WholeNumber::FromWholeDouble(-5100.0).ToString(), "-5100");
    // NaN has no whole value and is turned into 0 instead of failing.
    EXPECT_EQ(WholeNumber::FromWholeDouble(std::nan("")).ToString(), "0");
    // 2^53 + 1 has no double: the nearest even one is taken, as a correctly rounding reader does.
    EXPECT_EQ(N("9007199254740993").ToDouble(), 9007199254740992.0);
    // Compared for equality, not within a tolerance: the 30 digits must round to the same double
    // as the literal.
    EXPECT_EQ(N("-123456789012345678901234567890").ToDouble(), -1.2345678901234568e29);
}

} // namespace
