// An integer of any size, exact: the numbers of GPD text are compared and printed as written,
// whatever their length, so that a value too big for 64 bits is judged by its true size rather
// than by what it wraps to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class WholeNumber {
public:
    WholeNumber() = default; // zero

    // "-?[0-9]+" exactly (leading zeros allowed); nothing for any other text.
    static std::optional<WholeNumber> Parse(std::string_view text);
    // The value of a double that holds a whole number (zero for infinities and NaN, which no
    // number of fewer than 309 digits leads to).
    static WholeNumber FromWholeDouble(double value);

    bool IsNegative() const { return m_negative; }
    bool IsPositive() const { return !m_negative && m_digits != "0"; }
    // The nearest double, as a correctly rounding conversion gives it.
    double ToDouble() const;
    // The value when it fits in 64 bits.
    std::optional<std::int64_t> ToInt64() const;
    // Decimal, with a minus sign for negative values and no leading zeros.
    std::string ToString() const { return m_negative ? "-" + m_digits : m_digits; }

    friend WholeNumber operator+(const WholeNumber& a, const WholeNumber& b);
    friend int Compare(const WholeNumber& a, const WholeNumber& b); // -1, 0 or 1
    friend bool operator>(const WholeNumber& a, const WholeNumber& b) { return Compare(a, b) > 0; }

private:
    WholeNumber(bool negative, std::string digits);

    bool m_negative = false;    // never set for zero
    std::string m_digits = "0"; // the magnitude, without leading zeros
};
