/*
 * Does exact decimal arithmetic on a sign and a string of digits, most significant digit first.
 * Parsed, converted and computed values pass through the private constructor, which strips leading
 * zeros and clears the sign of zero. Equal values therefore have one spelling, and comparison can
 * go by length and then by characters. Addition and comparison look at the signs first and leave
 * the digits to the magnitude helpers.
 */
#include "tools/propset/WholeNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string WithoutLeadingZeros(std::string digits) {
    const std::size_t first = digits.find_first_not_of('0');
    // A text of zeros keeps its last one: "000" becomes "0", while "007" becomes "7".
    digits.erase(0, first == std::string::npos ? digits.size() - 1 : first);
    return digits;
}

// Compares two magnitudes written without leading zeros.
int CompareMagnitudes(const std::string& a, const std::string& b) {
    // Without leading zeros, more digits mean a larger number. This puts "10" above "9", which a
    // plain text comparison would not.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::string AddMagnitudes(const std::string& a, const std::string& b) {
    std::string sum;
    int carry = 0;
    // Runs from the last digit to the first, and a carry left at the end gets a round of its own:
    // 95 + 7 gathers '2', '0', '1', reversed to 102.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        const int digitA = i < a.size() ? a[a.size() - 1 - i] - '0' : 0;
        const int digitB = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
        const int digit = digitA + digitB + carry;
        sum.push_back(static_cast<char>('0' + digit % 10));
        carry = digit / 10;
    }
    std::reverse(sum.begin(), sum.end());
    return sum;
}

// a - b for magnitudes with a >= b.
std::string SubtractMagnitudes(const std::string& a, const std::string& b) {
    std::string difference;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int digit = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = digit < 0;
        if (digit < 0)
            digit += 10;
        difference.push_back(static_cast<char>('0' + digit));
    }
    std::reverse(difference.begin(), difference.end());
    // Borrowing can leave zeros in front: 1000 - 1 is gathered as 0999 and returned as 999.
    return WithoutLeadingZeros(difference);
}

} // namespace

WholeNumber::WholeNumber(bool negative, std::string digits)
    : m_negative(negative), m_digits(WithoutLeadingZeros(std::move(digits))) {
    if (m_digits == "0")
        m_negative = false;
}

std::optional<WholeNumber> WholeNumber::Parse(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return WholeNumber(negative, std::string(digits));
}

WholeNumber WholeNumber::FromWholeDouble(double value) {
    // glibc prints the exact decimal value of a double; a whole one has no fraction to round. The
    // largest finite double has 309 digits.
    if (!std::isfinite(value))
        return WholeNumber();
    char text[400];
    const int length = std::snprintf(text, sizeof text, "%.0f", value);
    const std::string_view written(text, length > 0 ? static_cast<std::size_t>(length) : 0);
    const bool negative = !written.empty() && written.front() == '-';
    return WholeNumber(negative, std::string(written.substr(negative ? 1 : 0)));
}

double WholeNumber::ToDouble() const {
    return std::strtod(ToString().c_str(), nullptr);
}

std::optional<std::int64_t> WholeNumber::ToInt64() const {
    constexpr char kLimit[] = "9223372036854775807";
    const int order = CompareMagnitudes(m_digits, kLimit);
    // The magnitude of the minimum is one above that of the maximum, so it is let through only
    // with the minus sign.
    if (order > 0 && !(m_negative && m_digits == "9223372036854775808"))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char digit : m_digits)
        value = value * 10 - (digit - '0'); // gathered as a negative number, which reaches the minimum
    return m_negative ? value : -value;
}

WholeNumber operator+(const WholeNumber& a, const WholeNumber& b) {
    if (a.m_negative == b.m_negative)
        return WholeNumber(a.m_negative, AddMagnitudes(a.m_digits, b.m_digits));
    // With different signs the smaller magnitude is taken from the larger, whose sign the result
    // gets: 5 + -8 gives -3. Equal magnitudes give "0", and the constructor drops the sign.
    if (CompareMagnitudes(a.m_digits, b.m_digits) >= 0)
        return WholeNumber(a.m_negative, SubtractMagnitudes(a.m_digits, b.m_digits));
    return WholeNumber(b.m_negative, SubtractMagnitudes(b.m_digits, a.m_digits));
}

int Compare(const WholeNumber& a, const WholeNumber& b) {
    if (a.m_negative != b.m_negative)
        return a.m_negative ? -1 : 1;
    const int magnitude = CompareMagnitudes(a.m_digits, b.m_digits);
    // Among negative numbers the larger magnitude is the smaller value: -12 against -7 gives 1 for
    // the magnitudes and so -1 here.
    return a.m_negative ? -magnitude : magnitude;
}
