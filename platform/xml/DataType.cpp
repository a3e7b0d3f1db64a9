/*
 * Converts between the text of typed XML values and Variants, with the DataType choosing the
 * rules. Reading runs the text through the parser of its type, whose Status becomes an HRESULT,
 * and wraps the result in a Variant. Writing first brings the Variant to an Integer, a double, a
 * CY, a date or bytes, checks it against the target type and then formats it. One table ties type
 * names to DataType and VARTYPE for the lookups. The one state that outlives a call is a scratch
 * buffer per thread, used for checking binary text.
 */
#include "platform/xml/DataType.h"

#include "platform/text/Base64.h"
#include "platform/text/Hex.h"
#include "platform/xml/DateText.h"
#include "platform/xml/TextConvert.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace platform::xml {
namespace {

// `vt` has to agree with the Variant that TypedTextToVariant builds for the type; "number" is
// VT_BSTR, for instance, because its text is kept.
struct TypeEntry {
    const char* name;
    DataType type;
    VARTYPE vt;
};

// Sorted by name (plain byte order) for the binary search of LookupDataType.
constexpr TypeEntry kTypes[] = {
    {"bin.base64", DataType::BinBase64, VT_ARRAY | VT_UI1},
    {"bin.hex", DataType::BinHex, VT_ARRAY | VT_UI1},
    {"boolean", DataType::Boolean, VT_BOOL},
    {"char", DataType::Char, VT_UI2},
    {"date", DataType::Date, VT_DATE},
    {"dateTime", DataType::DateTime, VT_DATE},
    {"dateTime.tz", DataType::DateTimeTz, VT_DATE},
    {"entities", DataType::Entities, VT_BSTR},
    {"entity", DataType::Entity, VT_BSTR},
    {"enumeration", DataType::Enumeration, VT_BSTR},
    {"fixed.14.4", DataType::Fixed14_4, VT_CY},
    {"float", DataType::Float, VT_R8},
    {"i1", DataType::I1, VT_I1},
    {"i2", DataType::I2, VT_I2},
    {"i4", DataType::I4, VT_I4},
    {"i8", DataType::I8, VT_I8},
    {"id", DataType::Id, VT_BSTR},
    {"idref", DataType::IdRef, VT_BSTR},
    {"idrefs", DataType::IdRefs, VT_BSTR},
    {"int", DataType::Int, VT_I4},
    {"nmtoken", DataType::NmToken, VT_BSTR},
    {"nmtokens", DataType::NmTokens, VT_BSTR},
    {"notation", DataType::Notation, VT_BSTR},
    {"number", DataType::Number, VT_BSTR},
    {"r4", DataType::R4, VT_R4},
    {"r8", DataType::R8, VT_R8},
    {"string", DataType::String, VT_BSTR},
    {"time", DataType::Time, VT_DATE},
    {"time.tz", DataType::TimeTz, VT_DATE},
    {"ui1", DataType::UI1, VT_UI1},
    {"ui2", DataType::UI2, VT_UI2},
    {"ui4", DataType::UI4, VT_UI4},
    {"ui8", DataType::UI8, VT_UI8},
    {"uri", DataType::Uri, VT_BSTR},
    {"uuid", DataType::Uuid, VT_BSTR},
};

// Scans from the start, since the table is sorted by name and not by type.
const TypeEntry& EntryOf(DataType type) {
    for (const TypeEntry& entry : kTypes)
        if (entry.type == type)
            return entry;
    // A type without a row gets the last one, so the reference is valid for any argument.
    return kTypes[std::size(kTypes) - 1];
}

// Syntax means that the input does not have the form of the type, or that a Variant of this kind
// has no conversion to it. Range means a well-formed value that the type cannot hold.
enum class Status { Ok, Syntax, Range };

// Keeps the two failures apart for the caller: "300" as ui1 is DISP_E_OVERFLOW, "3x" is
// DISP_E_TYPEMISMATCH.
HRESULT ToResult(Status status) {
    switch (status) {
    case Status::Ok:
        return S_OK;
    case Status::Range:
        return DISP_E_OVERFLOW;
    case Status::Syntax:
        break;
    }
    return DISP_E_TYPEMISMATCH;
}

constexpr bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result is a view into the caller's text and lives no longer than that. Text of white space
// alone becomes empty, which the number parsers refuse as Syntax.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// ---- integers ----

struct Integer {
    // Sign and magnitude are held apart so that one type spans INT64_MIN to UINT64_MAX. "-0"
    // leaves `negative` set with magnitude 0; InRange and AppendInteger treat that as plain zero.
    bool negative = false;
    std::uint64_t magnitude = 0;
};

Integer FromSigned(std::int64_t v) {
    // The negation is done in unsigned arithmetic because -INT64_MIN overflows a signed integer;
    // here it gives 2^63 as it should.
    return {v < 0, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v)};
}

Integer FromUnsigned(std::uint64_t v) {
    return {false, v};
}

// A signed lower and an unsigned upper bound, so that both i8 and ui8 can be described.
struct IntRange {
    std::int64_t min;
    std::uint64_t max;
};

// Serves as the test for integer types and the source of their bounds at once; `range` is left as
// it was when the answer is false.
bool IsIntegerType(DataType type, IntRange& range) {
    switch (type) {
    case DataType::I1:
        range = {INT8_MIN, INT8_MAX};
        return true;
    case DataType::I2:
        range = {INT16_MIN, INT16_MAX};
        return true;
    case DataType::I4:
    case DataType::Int:
        range = {INT32_MIN, INT32_MAX};
        return true;
    case DataType::I8:
        range = {INT64_MIN, INT64_MAX};
        return true;
    case DataType::UI1:
        range = {0, UINT8_MAX};
        return true;
    case DataType::UI2:
        range = {0, UINT16_MAX};
        return true;
    case DataType::UI4:
        range = {0, UINT32_MAX};
        return true;
    case DataType::UI8:
        range = {0, UINT64_MAX};
        return true;
    default:
        return false;
    }
}

// Compares magnitudes, so no value has to be converted to a signed type first. A negative value
// other than zero fails at once when the range starts at 0.
bool InRange(const Integer& value, const IntRange& range) {
    if (!value.negative || value.magnitude == 0)
        return value.magnitude <= range.max;
    if (range.min >= 0)
        return false;
    // The magnitude of the lower bound: for i1 it is 128, so -128 passes and -129 does not.
    const std::uint64_t limit = 0 - static_cast<std::uint64_t>(range.min);
    return value.magnitude <= limit;
}

// Reads an optional sign and decimal digits, with white space allowed around them but not between
// sign and digits. `value` is overwritten even when the result is a failure.
Status ParseInteger(std::string_view text, bool allowNegative, Integer& value) {
    text = Trim(text);
    value = {};
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        value.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A minus sign is a matter of form for the unsigned types, so "-5" and even "-0" are Syntax
    // there and not Range.
    if (text.empty() || (value.negative && !allowNegative))
        return Status::Syntax;
    // Overflow is only noted and the scan goes on, because a bad character further on must still
    // win: twenty nines followed by "x" is Syntax, not Range.
    bool overflow = false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return Status::Syntax;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as the product itself could wrap. With magnitude
        // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a digit 6 lowers
        // the quotient to ...160 and is refused.
        if (value.magnitude > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            value.magnitude = value.magnitude * 10 + digit;
    }
    return overflow ? Status::Range : Status::Ok;
}

// Digits beyond 64 bits and values beyond the type's own bounds both come out as Range.
Status ParseIntegerInRange(std::string_view text, const IntRange& range, Integer& value) {
    const Status status = ParseInteger(text, range.min < 0, value);
    if (status != Status::Ok)
        return status;
    return InRange(value, range) ? Status::Ok : Status::Range;
}

void AppendInteger(const Integer& value, std::string& out) {
    // UINT64_MAX has 20 digits, so to_chars cannot run out of room and its error code needs no
    // test.
    char buffer[24];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value.magnitude).ptr;
    if (value.negative && value.magnitude != 0)
        out.push_back('-');
    out.append(buffer, end);
}

// `value` must already have passed InRange for `type`; the narrowing casts then lose nothing.
Variant IntegerVariant(DataType type, const Integer& value) {
    // Wraps on purpose for negatives: magnitude 128 becomes -128, and 2^63 becomes INT64_MIN. For
    // ui8 values above INT64_MAX `s` is meaningless, but the unsigned cases below read the
    // magnitude instead.
    const std::int64_t s = value.negative ? static_cast<std::int64_t>(0 - value.magnitude)
                                          : static_cast<std::int64_t>(value.magnitude);
    switch (type) {
    case DataType::I1:
        return Variant::I1(static_cast<std::int8_t>(s));
    case DataType::I2:
        return Variant::I2(static_cast<std::int16_t>(s));
    case DataType::I8:
        return Variant::I8(s);
    case DataType::UI1:
        return Variant::UI1(static_cast<std::uint8_t>(value.magnitude));
    case DataType::UI2:
        return Variant::UI2(static_cast<std::uint16_t>(value.magnitude));
    case DataType::UI4:
        return Variant::UI4(static_cast<std::uint32_t>(value.magnitude));
    case DataType::UI8:
        return Variant::UI8(value.magnitude);
    default:
        return Variant::I4(static_cast<std::int32_t>(s));
    }
}

// ---- reals ----

Status ParseReal(std::string_view text, bool single, double& value) {
    // The special names are matched exactly, in the spelling that AppendReal writes; "inf" or
    // "nan" fall through to the character filter and are refused.
    text = Trim(text);
    if (text == "INF" || text == "+INF") {
        value = std::numeric_limits<double>::infinity();
        return Status::Ok;
    }
    if (text == "-INF") {
        value = -std::numeric_limits<double>::infinity();
        return Status::Ok;
    }
    if (text == "NaN") {
        value = std::numeric_limits<double>::quiet_NaN();
        return Status::Ok;
    }
    // from_chars accepts a leading minus but no plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // from_chars also reads "inf" and "nan" spellings: allow only digits, signs, point, exponent.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos)
        return Status::Syntax;
    // Parsed directly as float, so that the digits are rounded once and the limit is that of
    // float: "1e39" is Range here but valid as r8.
    if (single) {
        float f = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), f);
        // Checked before the range error, since from_chars moves `ptr` past a number even when it
        // is too large. "1.5e" stops at the "e" and is Syntax; "1e999" is consumed whole and goes
        // on to Range.
        if (result.ptr != text.data() + text.size())
            return Status::Syntax;
        if (result.ec == std::errc::result_out_of_range)
            return Status::Range;
        if (result.ec != std::errc())
            return Status::Syntax;
        value = f;
        return Status::Ok;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ptr != text.data() + text.size())
        return Status::Syntax;
    if (result.ec == std::errc::result_out_of_range)
        return Status::Range;
    return result.ec == std::errc() ? Status::Ok : Status::Syntax;
}

// Without a precision to_chars writes the fewest digits that read back as the same value. `single`
// must be set for values that came from a float: 0.1f prints as "0.1", but as a double it would
// print as 0.10000000149011612.
void AppendReal(double value, bool single, std::string& out) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "INF" : "-INF";
        return;
    }
    char buffer[64];
    char* end = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value)).ptr
                       : std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// ---- fixed.14.4 ----

constexpr std::uint64_t kFixedLimit = 100000000000000ull; // 10^14: integer digits are at most 14

// A CY counts ten-thousandths: "-12.5" gives units 12 and decimals 5000, hence -125000. `value` is
// written only on success.
Status ParseFixed(std::string_view text, CY& value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // One side of the point may be missing, so "5." and ".5" are accepted, but not "." alone or an
    // empty text.
    if (whole.empty() && fraction.empty())
        return Status::Syntax;
    std::uint64_t units = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return Status::Syntax;
        units = units * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, which keeps `units` far below overflow however long the text
        // is; leading zeros do not count towards the 14 digits.
        if (units >= kFixedLimit)
            return Status::Range;
    }
    if (fraction.size() > 4)
        return Status::Syntax;
    std::uint64_t decimals = 0;
    // Runs four times whatever the length and fills up with zeros, so that ".5" counts as 5000 and
    // ".05" as 500.
    for (std::size_t i = 0; i < 4; ++i) {
        char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9')
            return Status::Syntax;
        decimals = decimals * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // At most 10^18 - 1, which fits a signed 64-bit integer with either sign.
    const auto magnitude = static_cast<std::int64_t>(units * 10000 + decimals);
    value.int64 = negative ? -magnitude : magnitude;
    return Status::Ok;
}

// With `limitDigits` the value must keep to the 14 integer digits of fixed.14.4; otherwise the
// full range of CY is written. When it returns false, `out` is untouched.
bool AppendFixed(CY value, bool limitDigits, std::string& out) {
    const bool negative = value.int64 < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value.int64) : static_cast<std::uint64_t>(value.int64);
    const std::uint64_t units = magnitude / 10000;
    std::uint64_t decimals = magnitude % 10000;
    if (limitDigits && units >= kFixedLimit)
        return false;
    // The longest result has a sign, 15 integer digits, a point and four decimals, 21 characters
    // in all.
    char buffer[32];
    char* p = buffer;
    if (negative)
        *p++ = '-';
    p = std::to_chars(p, buffer + sizeof buffer, units).ptr;
    // The leading zeros of the fraction matter and the trailing ones do not: 10500 leaves decimals
    // 500, digits "0500", and is written as "1.05".
    if (decimals != 0) {
        char digits[5] = {
            static_cast<char>('0' + decimals / 1000), static_cast<char>('0' + decimals / 100 % 10),
            static_cast<char>('0' + decimals / 10 % 10), static_cast<char>('0' + decimals % 10), 0};
        int length = 4;
        // Ends within the array because a nonzero `decimals` has at least one digit other than 0.
        while (digits[length - 1] == '0')
            --length;
        *p++ = '.';
        std::memcpy(p, digits, static_cast<std::size_t>(length));
        p += length;
    }
    out.append(buffer, p);
    return true;
}

// ---- other text forms ----

Status ParseBoolean(std::string_view text, bool& value) {
    // The words are case-sensitive, so "True" is Syntax, and `value` then keeps what it had.
    text = Trim(text);
    if (text == "1" || text == "true") {
        value = true;
        return Status::Ok;
    }
    if (text == "0" || text == "false") {
        value = false;
        return Status::Ok;
    }
    return Status::Syntax;
}

// Trims for its own check only; a caller that stores the text has to trim it again.
bool IsUuid(std::string_view text) {
    text = Trim(text);
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[i];
        // The hyphens separate groups of 8, 4, 4, 4 and 12 digits. Braces around the text make it
        // longer than 36 and are refused above.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// A char value: one character of the Basic Multilingual Plane, not a surrogate.
Status ParseChar(std::string_view text, std::uint16_t& value) {
    // Not trimmed, since a single space is itself a valid value.
    std::u16string units;
    if (!AppendUtf8AsUtf16(text, units))
        return Status::Syntax;
    // One character outside the plane arrives as a surrogate pair and is Range: a proper
    // character, but too large for 16 bits. Two ordinary characters such as "ab", or none, are
    // Syntax.
    if (units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF)
        return Status::Range;
    if (units.size() != 1)
        return Status::Syntax;
    value = units[0];
    return Status::Ok;
}

// False for either half of a surrogate pair; needed where the value comes as a bare number and has
// not been through ParseChar.
bool IsCharUnit(std::uint16_t unit) {
    return unit < 0xD800 || unit > 0xDFFF;
}

// Like IsIntegerType, tests the type and delivers the form for the date routines in one step.
bool DateFormOf(DataType type, DateForm& form) {
    switch (type) {
    case DataType::Date:
        form = DateForm::Date;
        return true;
    case DataType::DateTime:
        form = DateForm::DateTime;
        return true;
    case DataType::DateTimeTz:
        form = DateForm::DateTimeTz;
        return true;
    case DataType::Time:
        form = DateForm::Time;
        return true;
    case DataType::TimeTz:
        form = DateForm::TimeTz;
        return true;
    default:
        return false;
    }
}

// Groups the types that are written through a double. Number belongs here for writing, although
// reading keeps it as text.
bool IsRealType(DataType type) {
    return type == DataType::R4 || type == DataType::R8 || type == DataType::Float ||
           type == DataType::Number;
}

// The types whose text is taken without any check: IsValidTypedText accepts them at once, and a
// BSTR is written for them unchanged. Uuid is absent because it has a syntax of its own.
bool IsPlainStringType(DataType type) {
    switch (type) {
    case DataType::String:
    case DataType::Uri:
    case DataType::Id:
    case DataType::IdRef:
    case DataType::IdRefs:
    case DataType::Entity:
    case DataType::Entities:
    case DataType::NmToken:
    case DataType::NmTokens:
    case DataType::Notation:
    case DataType::Enumeration:
        return true;
    default:
        return false;
    }
}

// The parsers are given a view of this temporary, which lasts until the end of the full
// expression. Do not keep a trimmed view of it beyond that statement.
std::string Utf8Of(const std::u16string& text) {
    std::string out;
    AppendUtf16AsUtf8(text, out);
    return out;
}

// ---- values to numbers ----

bool IsSignedVt(VARTYPE vt) {
    return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_INT || vt == VT_I8;
}
bool IsUnsignedVt(VARTYPE vt) {
    return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT || vt == VT_UI8;
}

// Call only when IsSignedVt holds: the default branch reads the 64-bit member without looking at
// the tag.
std::int64_t SignedOf(const Variant& v) {
    switch (v.vt()) {
    case VT_I1:
        return v.cVal();
    case VT_I2:
        return v.iVal();
    case VT_I4:
        return v.lVal();
    case VT_INT:
        return v.intVal();
    default:
        return v.llVal();
    }
}

// The counterpart for IsUnsignedVt, with the same precondition.
std::uint64_t UnsignedOf(const Variant& v) {
    switch (v.vt()) {
    case VT_UI1:
        return v.bVal();
    case VT_UI2:
        return v.uiVal();
    case VT_UI4:
        return v.ulVal();
    case VT_UINT:
        return v.uintVal();
    default:
        return v.ullVal();
    }
}

// Infinity and NaN have no integer and count as Range.
Status RealToInteger(double real, Integer& value) {
    if (!std::isfinite(real))
        return Status::Range;
    const double rounded = std::nearbyint(real); // ties to even, as the default rounding mode does
    // The bound is 2^64, the first double that no longer fits; casting it or anything above would
    // be undefined. The limits of the target type are left to InRange.
    if (std::fabs(rounded) >= 18446744073709551616.0)
        return Status::Range;
    // For -0.4 `rounded` is -0.0, which is not below 0, so the result is plain zero.
    value = {rounded < 0, static_cast<std::uint64_t>(std::fabs(rounded))};
    return Status::Ok;
}

// Currency to a whole number, ties to even.
Integer CurrencyToInteger(CY cy) {
    std::int64_t q = cy.int64 / 10000;
    const std::int64_t r = cy.int64 % 10000;
    const std::int64_t absR = r < 0 ? -r : r;
    // Division truncates, so `r` has the sign of the amount and the correction steps away from
    // zero. 2.5 has q = 2, even, and stays 2; 3.5 has q = 3 and becomes 4; -3.5 becomes -4.
    if (absR > 5000 || (absR == 5000 && (q % 2) != 0))
        q += r < 0 ? -1 : 1;
    return FromSigned(q);
}

// Every source ends in the same range check. True counts as -1, as in VARIANT_BOOL, so it is Range
// for the unsigned types, and VT_EMPTY counts as 0. Strings are parsed with a sign allowed, so
// "-5" for ui1 is Range here, whereas TypedTextToVariant reports the same text as Syntax.
Status VariantToInteger(const Variant& v, const IntRange& range, Integer& value) {
    const VARTYPE vt = v.vt();
    Status status = Status::Ok;
    if (IsSignedVt(vt))
        value = FromSigned(SignedOf(v));
    else if (IsUnsignedVt(vt))
        value = FromUnsigned(UnsignedOf(v));
    else if (vt == VT_BOOL)
        value = FromSigned(v.boolVal() ? -1 : 0);
    else if (vt == VT_EMPTY)
        value = {};
    else if (vt == VT_R4)
        status = RealToInteger(v.fltVal(), value);
    else if (vt == VT_R8)
        status = RealToInteger(v.dblVal(), value);
    else if (vt == VT_CY)
        value = CurrencyToInteger(v.cyVal());
    else if (vt == VT_BSTR)
        status = ParseInteger(Utf8Of(v.bstrVal()), true, value);
    else
        return Status::Syntax;
    if (status != Status::Ok)
        return status;
    return InRange(value, range) ? Status::Ok : Status::Range;
}

// Integers beyond 2^53 may be rounded on the way to double. A string returns early, because
// ParseReal has already applied the limit of `single`.
Status VariantToReal(const Variant& v, bool single, double& value) {
    const VARTYPE vt = v.vt();
    if (IsSignedVt(vt))
        value = static_cast<double>(SignedOf(v));
    else if (IsUnsignedVt(vt))
        value = static_cast<double>(UnsignedOf(v));
    else if (vt == VT_BOOL)
        value = v.boolVal() ? -1.0 : 0.0;
    else if (vt == VT_EMPTY)
        value = 0.0;
    else if (vt == VT_R4)
        value = v.fltVal();
    else if (vt == VT_R8)
        value = v.dblVal();
    else if (vt == VT_CY)
        value = static_cast<double>(v.cyVal().int64) / 10000.0;
    else if (vt == VT_BSTR)
        return ParseReal(Utf8Of(v.bstrVal()), single, value);
    else
        return Status::Syntax;
    // Catches doubles too large for r4, such as 1e39. Infinity and NaN pass, since they have text
    // forms of their own.
    if (single && std::isfinite(value) && std::fabs(value) > FLT_MAX)
        return Status::Range;
    return Status::Ok;
}

// Currency and floating values run on to the digit check at the end, as do whole numbers; strings
// return directly because ParseFixed enforces the same limit.
Status VariantToFixed(const Variant& v, CY& value) {
    const VARTYPE vt = v.vt();
    if (vt == VT_CY) {
        value = v.cyVal();
    } else if (vt == VT_BSTR) {
        return ParseFixed(Utf8Of(v.bstrVal()), value);
    } else if (vt == VT_R4 || vt == VT_R8) {
        // Rounds to four decimals after scaling: 1.23456 becomes 12345.6, then 12346, which stands
        // for 1.2346.
        const double scaled = std::nearbyint((vt == VT_R4 ? v.fltVal() : v.dblVal()) * 10000.0);
        // 9.2e18 lies just under INT64_MAX, so the cast below is defined; NaN and infinity stop
        // here too.
        if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
            return Status::Range;
        value.int64 = static_cast<std::int64_t>(scaled);
    } else {
        // Integers, booleans and VT_EMPTY take this path; other kinds get Syntax from
        // VariantToInteger.
        Integer whole;
        const Status status = VariantToInteger(v, IntRange{INT64_MIN, INT64_MAX}, whole);
        if (status != Status::Ok)
            return status;
        // Must come before the multiplication, which could otherwise overflow; below the limit the
        // product stays under 10^18.
        if (whole.magnitude >= kFixedLimit)
            return Status::Range;
        const auto units = static_cast<std::int64_t>(whole.magnitude) * 10000;
        value.int64 = whole.negative ? -units : units;
    }
    // A CY can hold up to 15 integer digits, one more than fixed.14.4 allows, so a value taken
    // over as it is has to be measured here.
    const std::uint64_t magnitude = value.int64 < 0 ? 0 - static_cast<std::uint64_t>(value.int64)
                                                    : static_cast<std::uint64_t>(value.int64);
    return magnitude / 10000 < kFixedLimit ? Status::Ok : Status::Range;
}

// Yields a copy of an array's bytes, no bytes for VT_EMPTY, or the decoded text of a string; `hex`
// chooses the decoder for strings alone.
Status VariantToBytes(const Variant& v, bool hex, std::vector<BYTE>& bytes) {
    const VARTYPE vt = v.vt();
    if (vt == (VT_ARRAY | VT_UI1) || vt == (VT_ARRAY | VT_I1)) {
        const SafeArray* array = v.parray();
        bytes.assign(array->bytes().begin(), array->bytes().end());
        return Status::Ok;
    }
    if (vt == VT_EMPTY) {
        bytes.clear();
        return Status::Ok;
    }
    if (vt == VT_BSTR) {
        const std::string text = Utf8Of(v.bstrVal());
        return (hex ? DecodeHex(text, bytes) : DecodeBase64(text, bytes)) ? Status::Ok : Status::Syntax;
    }
    return Status::Syntax;
}

} // namespace

bool LookupDataType(std::string_view name, DataType& type) {
    // Finds the first name not below the wanted one, which for an unknown name is merely its
    // neighbour: "int8" lands on "nmtoken". Hence the comparison afterwards. Names are
    // case-sensitive.
    const auto* it =
        std::lower_bound(std::begin(kTypes), std::end(kTypes), name,
                         [](const TypeEntry& entry, std::string_view n) { return entry.name < n; });
    if (it == std::end(kTypes) || it->name != name)
        return false;
    type = it->type;
    return true;
}

bool LookupDataType(std::u16string_view name, DataType& type) {
    // The longest name in the table has 11 characters, so this turns away overlong input before
    // copying without losing a match. Raise it if a longer name is added.
    if (name.size() > 16)
        return false;
    std::string narrow;
    for (char16_t unit : name) {
        // Has to come before the cast, which drops the high byte: U+0169 would turn into "i" and
        // could match a name.
        if (unit >= 0x80)
            return false;
        narrow.push_back(static_cast<char>(unit));
    }
    return LookupDataType(std::string_view(narrow), type);
}

// The pointer refers to a string literal and stays valid for the whole run.
const char* DataTypeName(DataType type) {
    return EntryOf(type).name;
}

VARTYPE DataTypeVarType(DataType type) {
    return EntryOf(type).vt;
}

// `value` is assigned only when the conversion succeeds. Integer and date types are handled first;
// in the switch, a case that ends in `break` goes on to store `text` as a BSTR.
HRESULT TypedTextToVariant(DataType type, std::string_view text, Variant& value) {
    IntRange range{};
    if (IsIntegerType(type, range)) {
        Integer integer;
        const Status status = ParseIntegerInRange(text, range, integer);
        if (status == Status::Ok)
            value = IntegerVariant(type, integer);
        return ToResult(status);
    }
    DateForm form{};
    if (DateFormOf(type, form)) {
        DATE date = 0;
        // Any failure here is a type mismatch; no separate overflow is reported for dates.
        if (!ParseDateText(Trim(text), form, date))
            return DISP_E_TYPEMISMATCH;
        value = Variant::Date(date);
        return S_OK;
    }
    switch (type) {
    case DataType::Boolean: {
        bool flag = false;
        const Status status = ParseBoolean(text, flag);
        if (status == Status::Ok)
            value = Variant::Bool(flag);
        return ToResult(status);
    }
    case DataType::R4:
    case DataType::R8:
    case DataType::Float: {
        double real = 0;
        const Status status = ParseReal(text, type == DataType::R4, real);
        // The cast to float is exact, because ParseReal read the text as a float in the first
        // place.
        if (status == Status::Ok)
            value = type == DataType::R4 ? Variant::R4(static_cast<float>(real)) : Variant::R8(real);
        return ToResult(status);
    }
    case DataType::Number: {
        double real = 0;
        // The number is parsed only as a check and then dropped, so "1.50" keeps its last zero.
        // Text that is too large for a double is refused although it would be stored as text.
        const Status status = ParseReal(text, false, real);
        if (status != Status::Ok)
            return ToResult(status);
        break; // kept as text
    }
    case DataType::Fixed14_4: {
        CY cy;
        const Status status = ParseFixed(text, cy);
        if (status == Status::Ok)
            value = Variant::Currency(cy);
        return ToResult(status);
    }
    case DataType::BinBase64:
    case DataType::BinHex: {
        std::vector<BYTE> bytes;
        const bool ok = type == DataType::BinHex ? DecodeHex(text, bytes) : DecodeBase64(text, bytes);
        if (!ok)
            return DISP_E_TYPEMISMATCH;
        SafeArray array;
        const HRESULT hr = SafeArray::FromBytes(bytes, &array);
        // Whatever code FromBytes gives, the caller sees DISP_E_OVERFLOW.
        if (FAILED(hr))
            return DISP_E_OVERFLOW;
        value = Variant::Array(std::move(array));
        return S_OK;
    }
    case DataType::Char: {
        std::uint16_t unit = 0;
        const Status status = ParseChar(text, unit);
        if (status == Status::Ok)
            value = Variant::UI2(unit);
        return ToResult(status);
    }
    case DataType::Uuid:
        if (!IsUuid(text))
            return DISP_E_TYPEMISMATCH;
        // The check ignored surrounding white space; this removes it, so the stored string has
        // exactly 36 characters.
        text = Trim(text);
        break;
    default:
        break;
    }
    // Reached by the plain string types with their text untrimmed, by number, and by uuid.
    std::u16string wide;
    AppendUtf8AsUtf16(text, wide);
    value = Variant::Bstr(std::move(wide));
    return S_OK;
}

// Gives the yes or no of TypedTextToVariant, with shortcuts that build no Variant for string,
// integer and binary types.
bool IsValidTypedText(DataType type, std::string_view text) {
    if (IsPlainStringType(type))
        return true;
    IntRange range{};
    if (IsIntegerType(type, range)) {
        Integer integer;
        return ParseIntegerInRange(text, range, integer) == Status::Ok;
    }
    if (type == DataType::BinBase64 || type == DataType::BinHex) {
        // Kept from call to call so that checking many values does not allocate each time; one per
        // thread, so no lock is needed. The decoded bytes are not used.
        thread_local std::vector<BYTE> scratch;
        const bool ok = type == DataType::BinHex ? DecodeHex(text, scratch) : DecodeBase64(text, scratch);
        // One huge value should not hold its memory for the life of the thread. Above 1 MiB the
        // buffer is swapped with an empty one, as clear() would keep the capacity.
        if (scratch.capacity() > (1u << 20))
            std::vector<BYTE>().swap(scratch);
        return ok;
    }
    // The remaining types go through the full conversion, and its value is thrown away.
    Variant ignored;
    return SUCCEEDED(TypedTextToVariant(type, text, ignored));
}

// Appends to `out` without clearing it. Apart from the two shortcuts, the text is built in a local
// string and added at the very end, so a failure leaves `out` as it was.
HRESULT VariantToTypedText(DataType type, const Variant& input, std::string& out) {
    const Variant& v = input.Resolved();
    // The common cases go straight into the caller's buffer.
    if (IsPlainStringType(type) && v.vt() == VT_BSTR) {
        AppendUtf16AsUtf8(v.bstrVal(), out);
        return S_OK;
    }
    if ((type == DataType::BinBase64 || type == DataType::BinHex) &&
        (v.vt() == (VT_ARRAY | VT_UI1) || v.vt() == (VT_ARRAY | VT_I1))) {
        if (type == DataType::BinHex)
            AppendHex(v.parray()->bytes(), out);
        else
            AppendBase64(v.parray()->bytes(), out);
        return S_OK;
    }
    std::string text;
    IntRange range{};
    DateForm form{};
    if (IsIntegerType(type, range)) {
        Integer integer;
        // The bounds are those of the target and not of the source: a VT_I4 of 300 written as ui1
        // ends in DISP_E_OVERFLOW.
        const Status status = VariantToInteger(v, range, integer);
        if (status != Status::Ok)
            return ToResult(status);
        AppendInteger(integer, text);
    } else if (DateFormOf(type, form)) {
        DATE date = 0;
        // A VT_R8 is taken as a DATE number as it stands, and VT_EMPTY as day zero. A string is
        // parsed and then written afresh, so the output has the form of AppendDateText and not the
        // spelling of the input.
        if (v.vt() == VT_DATE)
            date = v.date();
        else if (v.vt() == VT_R8)
            date = v.dblVal();
        else if (v.vt() == VT_EMPTY)
            date = 0;
        else if (v.vt() != VT_BSTR || !ParseDateText(Trim(Utf8Of(v.bstrVal())), form, date))
            return DISP_E_TYPEMISMATCH;
        if (!AppendDateText(date, form, text))
            return DISP_E_OVERFLOW;
    } else if (IsRealType(type)) {
        // A string for number is checked but written in its own spelling; for r4, r8 and float a
        // string is parsed and formatted again, so "1.50" comes out as "1.5".
        if (type == DataType::Number && v.vt() == VT_BSTR) {
            text = Utf8Of(v.bstrVal());
            double real = 0;
            const Status status = ParseReal(text, false, real);
            if (status != Status::Ok)
                return ToResult(status);
        } else {
            double real = 0;
            const Status status = VariantToReal(v, type == DataType::R4, real);
            if (status != Status::Ok)
                return ToResult(status);
            AppendReal(real, type == DataType::R4, text);
        }
    } else if (type == DataType::Boolean) {
        bool flag = false;
        if (v.vt() == VT_BSTR) {
            const Status status = ParseBoolean(Utf8Of(v.bstrVal()), flag);
            if (status != Status::Ok)
                return ToResult(status);
        } else {
            // Any nonzero value is true, NaN included, and VT_EMPTY is false. Strings are
            // stricter: the number 2 gives "1", but the string "2" is refused above.
            double real = 0;
            const Status status = VariantToReal(v, false, real);
            if (status != Status::Ok)
                return ToResult(status);
            flag = real != 0.0;
        }
        text = flag ? "1" : "0";
    } else if (type == DataType::Fixed14_4) {
        CY cy;
        const Status status = VariantToFixed(v, cy);
        if (status != Status::Ok)
            return ToResult(status);
        // Cannot return false here: VariantToFixed has already held the value to 14 integer
        // digits.
        AppendFixed(cy, true, text);
    } else if (type == DataType::BinBase64 || type == DataType::BinHex) {
        // Arrays were written by the shortcut above, so this serves strings and VT_EMPTY. Decoding
        // and encoding again brings the text to one form: hex "4A 4B" becomes "4a4b".
        std::vector<BYTE> bytes;
        const Status status = VariantToBytes(v, type == DataType::BinHex, bytes);
        if (status != Status::Ok)
            return ToResult(status);
        if (type == DataType::BinHex)
            AppendHex(bytes, text);
        else
            AppendBase64(bytes, text);
    } else if (type == DataType::Char) {
        if (v.vt() == VT_UI2) {
            // Half a surrogate pair is no character and has no valid UTF-8 form.
            if (!IsCharUnit(v.uiVal()))
                return DISP_E_TYPEMISMATCH;
            const char16_t unit = static_cast<char16_t>(v.uiVal());
            AppendUtf16AsUtf8(std::u16string_view(&unit, 1), text);
        } else if (v.vt() == VT_BSTR) {
            text = Utf8Of(v.bstrVal());
            std::uint16_t unit = 0;
            // Run for its verdict; the text itself is written, not `unit`.
            const Status status = ParseChar(text, unit);
            if (status != Status::Ok)
                return ToResult(status);
        } else {
            return DISP_E_TYPEMISMATCH;
        }
    } else if (type == DataType::Uuid) {
        if (v.vt() != VT_BSTR)
            return DISP_E_TYPEMISMATCH;
        text = Utf8Of(v.bstrVal());
        if (!IsUuid(text))
            return DISP_E_TYPEMISMATCH;
        text = std::string(Trim(text));
    } else {
        // A string type whose value is not a BSTR comes here and gets the form that suits the
        // Variant's own type.
        const HRESULT hr = VariantToText(v, text);
        if (FAILED(hr))
            return hr;
    }
    out += text;
    return S_OK;
}

// Chooses the form from the Variant alone, with no target type to check against, and appends
// straight to `out`. VT_EMPTY succeeds and adds nothing.
HRESULT VariantToText(const Variant& input, std::string& out) {
    const Variant& v = input.Resolved();
    const VARTYPE vt = v.vt();
    if (vt == VT_BSTR) {
        AppendUtf16AsUtf8(v.bstrVal(), out);
        return S_OK;
    }
    if (vt == VT_EMPTY)
        return S_OK;
    if (IsSignedVt(vt)) {
        AppendInteger(FromSigned(SignedOf(v)), out);
        return S_OK;
    }
    if (IsUnsignedVt(vt)) {
        AppendInteger(FromUnsigned(UnsignedOf(v)), out);
        return S_OK;
    }
    switch (vt) {
    case VT_BOOL:
        // Written as 1 although the conversions to numbers count true as -1; ParseBoolean reads
        // this form back.
        out += v.boolVal() ? "1" : "0";
        return S_OK;
    case VT_R4:
        AppendReal(v.fltVal(), true, out);
        return S_OK;
    case VT_R8:
        AppendReal(v.dblVal(), false, out);
        return S_OK;
    case VT_CY:
        // Without the digit limit every CY can be written, so the result needs no test.
        AppendFixed(v.cyVal(), false, out);
        return S_OK;
    case VT_DATE:
        // A DATE does not tell whether it was meant as a date or a time, so the combined form is
        // used.
        return AppendDateText(v.date(), DateForm::DateTime, out) ? S_OK : DISP_E_OVERFLOW;
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_I1:
        // Without a type to ask for hex, bytes are written as base64.
        AppendBase64(v.parray()->bytes(), out);
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

} // namespace platform::xml
