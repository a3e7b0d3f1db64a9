/*
 * Checks how variants are turned into the text of named XML data types and back. LookupDataType
 * maps a name to a type, VariantToTypedText converts a value to that type and appends its text,
 * and TypedTextToVariant reads text into a value of the type's variant type. IsValidTypedText must
 * agree with the reader in the cases tried here. Refusals are told apart as a mismatch, where the
 * form or kind is wrong, and an overflow, where the value does not fit.
 */
#include "platform/xml/DataType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::xml {
namespace {

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void. The same
// holds for the helper below.
Variant Bytes(std::vector<BYTE> bytes) {
    SafeArray array;
    EXPECT_EQ(SafeArray::FromBytes(bytes, &array), S_OK);
    return Variant::Array(array);
}

// An unknown name fails the test but still returns the zero-initialised type, so the caller
// carries on.
DataType TypeNamed(const char* name) {
    DataType type{};
    EXPECT_TRUE(LookupDataType(std::string_view(name), type)) << name;
    return type;
}

// A value, its text in the type's form, and the typed value that text reads back as.
struct RoundTrip {
    const char* type;
    Variant value;
    const char* text;
};

TEST(DataType, ValuesAreWrittenInTheTypeFormAndReadBack) {
    // Currency counts ten-thousandths, so -123456 is -12.3456, and trailing zeros are dropped:
    // 12000 gives 1.2. Dates count days from 1899-12-30, so 36585 is 2000-02-29. For negative
    // dates the fraction still runs forward within the day: -1.25 is one day back, then a quarter
    // day on, giving 06:00 on the 29th.
    const RoundTrip cases[] = {
        {"ui4", Variant::UI4(0), "0"},
        {"ui4", Variant::UI4(4294967295u), "4294967295"},
        {"i4", Variant::I4(-1), "-1"},
        {"i4", Variant::I4(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
        {"int", Variant::I4(2147483647), "2147483647"},
        {"ui8", Variant::UI8(18446744073709551615ull), "18446744073709551615"},
        {"i8", Variant::I8(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {"i1", Variant::I1(-128), "-128"},
        {"i2", Variant::I2(32767), "32767"},
        {"ui1", Variant::UI1(255), "255"},
        {"ui2", Variant::UI2(65535), "65535"},
        {"boolean", Variant::Bool(true), "1"},
        {"boolean", Variant::Bool(false), "0"},
        {"string", Variant::Bstr(u"Back office & lab \u20AC"), "Back office & lab \xE2\x82\xAC"},
        {"string", Variant::Bstr(u""), ""},
        {"bin.base64", Bytes({1, 2, 3}), "AQID"},
        {"bin.base64", Bytes({}), ""},
        {"bin.hex", Bytes({0x00, 0xAB, 0xFF}), "00abff"},
        {"r8", Variant::R8(0.1), "0.1"},
        {"r8", Variant::R8(-1e300), "-1e+300"},
        {"float", Variant::R8(std::numeric_limits<double>::infinity()), "INF"},
        {"r4", Variant::R4(1.5f), "1.5"},
        {"fixed.14.4", Variant::Currency(CY{-123456}), "-12.3456"},
        {"fixed.14.4", Variant::Currency(CY{50000}), "5"},
        {"fixed.14.4", Variant::Currency(CY{12000}), "1.2"},
        {"date", Variant::Date(36585.0), "2000-02-29"},
        {"dateTime", Variant::Date(-1.25), "1899-12-29T06:00:00"},
        {"time", Variant::Date(0.75), "18:00:00"},
        {"char", Variant::UI2(0x20AC), "\xE2\x82\xAC"},
        {"uuid", Variant::Bstr(u"333C7BC4-460F-11D0-BC04-0080C7055A83"),
         "333C7BC4-460F-11D0-BC04-0080C7055A83"},
        {"number", Variant::Bstr(u"-1.5e3"), "-1.5e3"},
        {"uri", Variant::Bstr(u"http://example.org/a?b"), "http://example.org/a?b"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        const DataType type = TypeNamed(c.type);
        // The seed text shows that writing appends and leaves what was there.
        std::string text = "kept:";
        ASSERT_EQ(VariantToTypedText(type, c.value, text), S_OK);
        EXPECT_EQ(text, std::string("kept:") + c.text);
        Variant back;
        ASSERT_EQ(TypedTextToVariant(type, c.text, back), S_OK);
        // Checked apart from the value, so that a reader returning the right number in the wrong
        // variant type is caught by name.
        EXPECT_EQ(back.vt(), DataTypeVarType(type));
        EXPECT_EQ(back, c.value);
        EXPECT_TRUE(IsValidTypedText(type, c.text));
    }
}

TEST(DataType, ReadingAcceptsTheOtherSpellingsOfAValue) {
    struct Case {
        const char* type;
        const char* text;
        Variant expected;
    };
    // Numbers, booleans and uuids may have white space around them, but a string keeps its spaces
    // as part of the value. The currency case is the largest that fits the form, 14 digits before
    // the point and 4 after. Day 45322 is 2024-01-31, and the added .5 is noon.
    const Case cases[] = {
        {"ui4", " \t42\r\n", Variant::UI4(42)},
        {"ui4", "+7", Variant::UI4(7)},
        {"ui4", "0007", Variant::UI4(7)},
        {"i4", "-0", Variant::I4(0)},
        {"boolean", "true", Variant::Bool(true)},
        {"boolean", " false ", Variant::Bool(false)},
        {"bin.base64", "AQ\nID", Bytes({1, 2, 3})},
        {"bin.hex", "0A0b", Bytes({10, 11})},
        {"r8", "1E3", Variant::R8(1000.0)},
        {"r8", "-INF", Variant::R8(-std::numeric_limits<double>::infinity())},
        {"fixed.14.4", ".5", Variant::Currency(CY{5000})},
        {"fixed.14.4", "99999999999999.9999", Variant::Currency(CY{999999999999999999})},
        {"string", "  spaced  ", Variant::Bstr(u"  spaced  ")},
        {"uuid", " 333c7bc4-460f-11d0-bc04-0080c7055a83 ",
         Variant::Bstr(u"333c7bc4-460f-11d0-bc04-0080c7055a83")},
        {"dateTime.tz", "2024-01-31T12:00:00Z", Variant::Date(45322.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " '" + c.text + "'");
        Variant value;
        ASSERT_EQ(TypedTextToVariant(TypeNamed(c.type), c.text, value), S_OK);
        EXPECT_EQ(value, c.expected);
    }
    // Kept out of the table because NaN is not equal to itself, so comparing values could not
    // confirm it.
    Variant nan;
    ASSERT_EQ(TypedTextToVariant(TypeNamed("r8"), "NaN", nan), S_OK);
    EXPECT_TRUE(std::isnan(nan.dblVal()));
}

TEST(DataType, BadTextIsRefusedWithMismatchOrOverflow) {
    struct Case {
        const char* type;
        const char* text;
        HRESULT expected;
    };
    // The limits are tried one step beyond the range: 4294967296 for ui4, 128 for i1, 256 for ui1.
    // A minus sign on ui4 is a mismatch, not an overflow. For fixed.14.4 a fifth decimal is a
    // mismatch, while a fifteenth digit before the point is an overflow.
    const Case cases[] = {
        {"ui4", "", DISP_E_TYPEMISMATCH},
        {"ui4", "-1", DISP_E_TYPEMISMATCH},
        {"ui4", "4294967296", DISP_E_OVERFLOW},
        {"ui4", "1 2", DISP_E_TYPEMISMATCH},
        {"ui4", "0x10", DISP_E_TYPEMISMATCH},
        {"i4", "2147483648", DISP_E_OVERFLOW},
        {"i4", "-2147483649", DISP_E_OVERFLOW},
        {"i4", "1.0", DISP_E_TYPEMISMATCH},
        {"i1", "128", DISP_E_OVERFLOW},
        {"ui1", "256", DISP_E_OVERFLOW},
        {"ui8", "18446744073709551616", DISP_E_OVERFLOW},
        {"i8", "99999999999999999999999", DISP_E_OVERFLOW},
        {"boolean", "yes", DISP_E_TYPEMISMATCH},
        {"boolean", "2", DISP_E_TYPEMISMATCH},
        {"bin.base64", "AQI", DISP_E_TYPEMISMATCH},
        {"bin.hex", "ABC", DISP_E_TYPEMISMATCH},
        {"r8", "1e400", DISP_E_OVERFLOW},
        {"r8", "inf", DISP_E_TYPEMISMATCH},
        {"r8", "1,5", DISP_E_TYPEMISMATCH},
        {"r4", "1e39", DISP_E_OVERFLOW},
        {"fixed.14.4", "1.23456", DISP_E_TYPEMISMATCH},
        {"fixed.14.4", "100000000000000", DISP_E_OVERFLOW},
        {"date", "2001-02-29", DISP_E_TYPEMISMATCH},
        {"char", "ab", DISP_E_TYPEMISMATCH},
        {"char", "", DISP_E_TYPEMISMATCH},
        {"uuid", "333C7BC4460F11D0BC040080C7055A83", DISP_E_TYPEMISMATCH},
        {"number", "12abc", DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " '" + c.text + "'");
        // A value no case could produce, so any write to the output before the refusal shows up.
        Variant value = Variant::I4(99);
        EXPECT_EQ(TypedTextToVariant(TypeNamed(c.type), c.text, value), c.expected);
        EXPECT_EQ(value, Variant::I4(99)) << "left unchanged";
        EXPECT_FALSE(IsValidTypedText(TypeNamed(c.type), c.text));
    }
}

TEST(DataType, ValuesAreConvertedToTheTypeOrRefused) {
    struct Case {
        const char* type;
        Variant value;
        HRESULT expected;
        const char* text;
    };
    // Converting a value is more lenient than reading text: the double 1.23456 is rounded to
    // 1.2346, though the same digits as text are refused. Halves go to the even neighbour, so -2.5
    // from currency gives -2. A true boolean becomes -1 as a number, the variant form of true, but
    // "1" in boolean text. An empty variant counts as 0, while Null is refused. For char, 0xD800
    // is half of a surrogate pair and no character by itself.
    const Case cases[] = {
        {"ui4", Variant::I4(7), S_OK, "7"},
        {"ui4", Variant::I4(-1), DISP_E_OVERFLOW, ""},
        {"ui4", Variant::UI8(4294967296ull), DISP_E_OVERFLOW, ""},
        {"ui4", Variant::Bstr(u" 12 "), S_OK, "12"},
        {"ui4", Variant::R8(2.5), S_OK, "2"}, // ties go to the even neighbour
        {"ui4", Variant::R8(3.5), S_OK, "4"},
        {"i4", Variant::Bool(true), S_OK, "-1"},
        {"i4", Variant::Currency(CY{-25000}), S_OK, "-2"},
        {"i4", Variant(), S_OK, "0"},
        {"i4", Variant::R8(std::numeric_limits<double>::quiet_NaN()), DISP_E_OVERFLOW, ""},
        {"i4", Variant::Null(), DISP_E_TYPEMISMATCH, ""},
        {"i4", Bytes({1}), DISP_E_TYPEMISMATCH, ""},
        {"i4", Variant::ByRef(Variant::I2(-9)), S_OK, "-9"},
        {"boolean", Variant::I4(5), S_OK, "1"},
        {"boolean", Variant::Bstr(u"false"), S_OK, "0"},
        {"string", Variant::UI8(12), S_OK, "12"},
        {"string", Variant::Bool(false), S_OK, "0"},
        {"bin.base64", Variant::Bstr(u"AQ ID"), S_OK, "AQID"},
        {"bin.base64", Variant::Bstr(u"AQI"), DISP_E_TYPEMISMATCH, ""},
        {"bin.base64", Variant::UI4(1), DISP_E_TYPEMISMATCH, ""},
        {"fixed.14.4", Variant::R8(1.23456), S_OK, "1.2346"},
        {"fixed.14.4", Variant::I8(100000000000000), DISP_E_OVERFLOW, ""},
        {"r4", Variant::R8(1e39), DISP_E_OVERFLOW, ""},
        {"date", Variant::Date(1e9), DISP_E_OVERFLOW, ""},
        {"date", Variant::Bstr(u"2000-01-01"), S_OK, "2000-01-01"},
        {"char", Variant::UI2(0xD800), DISP_E_TYPEMISMATCH, ""},
        {"uuid", Variant::I4(1), DISP_E_TYPEMISMATCH, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " -> " + c.text);
        // Starts empty, so the refused cases also show that nothing was appended.
        std::string text;
        EXPECT_EQ(VariantToTypedText(TypeNamed(c.type), c.value, text), c.expected);
        EXPECT_EQ(text, c.text);
    }
}

TEST(DataType, UntypedValuesUseTheTextFormOfTheirOwnType) {
    struct Case {
        Variant value;
        HRESULT expected;
        const char* text;
    };
    // With no type name, the variant's own type picks the form: byte arrays become Base64,
    // currency 15 becomes 0.0015, and a date always gets both date and time. An empty variant
    // gives empty text and succeeds, but Null and error values have no text and are refused.
    const Case cases[] = {
        {Variant(), S_OK, ""},
        {Variant::Bstr(u"a<b"), S_OK, "a<b"},
        {Variant::I1(-5), S_OK, "-5"},
        {Variant::UInt(5), S_OK, "5"},
        {Variant::Bool(true), S_OK, "1"},
        {Variant::R4(0.25f), S_OK, "0.25"},
        {Variant::Currency(CY{15}), S_OK, "0.0015"},
        {Variant::Date(0.5), S_OK, "1899-12-30T12:00:00"},
        {Bytes({1, 2, 3}), S_OK, "AQID"},
        {Variant::Null(), DISP_E_TYPEMISMATCH, ""},
        {Variant::Error(E_FAIL), DISP_E_TYPEMISMATCH, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(VariantToText(c.value, text), c.expected);
        EXPECT_EQ(text, c.text);
    }
}

TEST(DataType, NamesAreLookedUpExactlyAndTheDroppedTypesHaveTheirVariantTypes) {
    DataType type{};
    // Matching is case-sensitive and covers the whole name, so a known name with one extra letter
    // is not found. Narrow and UTF-16 names are both accepted.
    EXPECT_FALSE(LookupDataType(std::string_view("UI4"), type));
    EXPECT_FALSE(LookupDataType(std::string_view(""), type));
    EXPECT_FALSE(LookupDataType(std::u16string_view(u"bin.base64x"), type));
    ASSERT_TRUE(LookupDataType(std::u16string_view(u"dateTime.tz"), type));
    EXPECT_STREQ(DataTypeName(type), "dateTime.tz");

    // Several names share a variant type, such as r8 and float. Getting the same name back below
    // shows that they remain distinct data types all the same.
    const std::pair<const char*, VARTYPE> types[] = {
        {"r4", VT_R4},         {"r8", VT_R8},
        {"float", VT_R8},      {"fixed.14.4", VT_CY},
        {"i8", VT_I8},         {"date", VT_DATE},
        {"dateTime", VT_DATE}, {"dateTime.tz", VT_DATE},
        {"time", VT_DATE},     {"time.tz", VT_DATE},
        {"int", VT_I4},        {"string", VT_BSTR},
        {"boolean", VT_BOOL},  {"bin.hex", VT_ARRAY | VT_UI1},
        {"char", VT_UI2},      {"number", VT_BSTR},
    };
    for (const auto& [name, vt] : types) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DataTypeVarType(TypeNamed(name)), vt);
        // Compares the characters, not the pointers, so the name may come from any storage.
        EXPECT_STREQ(DataTypeName(TypeNamed(name)), name);
    }
}

} // namespace
} // namespace platform::xml
