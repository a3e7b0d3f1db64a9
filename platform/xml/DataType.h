// The data types of the urn:schemas-microsoft-com:datatypes namespace (the dt:dt attribute), the
// typed value each one gives, and the conversions between typed values and their text forms.
//
// Text forms (what an element of the type holds):
//   i1 i2 i4 int i8 ui1 ui2 ui4 ui8   decimal digits, "-" for negatives ("+" accepted on reading)
//   boolean                            "1" or "0" ("true" and "false" accepted on reading)
//   r4 r8 float number                 decimal or exponent form, "INF", "-INF", "NaN"
//   fixed.14.4                         at most 14 digits before and 4 after the point
//   date dateTime dateTime.tz time time.tz   see DateText.h
//   bin.base64 bin.hex                 see platform/text/Base64.h and Hex.h
//   char                               one character
//   uuid                               8-4-4-4-12 hexadecimal digits
//   string uri id idref idrefs entity entities nmtoken nmtokens notation enumeration   any text
// White space around numbers, booleans, dates and uuids is ignored on reading.
//
// Typed values: i1 VT_I1, i2 VT_I2, i4 and int VT_I4, i8 VT_I8, ui1 VT_UI1, ui2 VT_UI2, ui4 VT_UI4,
// ui8 VT_UI8, boolean VT_BOOL, r4 VT_R4, r8 and float VT_R8, fixed.14.4 VT_CY, the date types
// VT_DATE, the bin types VT_ARRAY | VT_UI1, char VT_UI2, everything else VT_BSTR.
#pragma once

#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

#include <string>
#include <string_view>

namespace platform::xml {

inline constexpr char kDatatypesNamespace[] = "urn:schemas-microsoft-com:datatypes";

enum class DataType {
    String,
    Number,
    Int,
    Fixed14_4,
    Boolean,
    DateTime,
    DateTimeTz,
    Date,
    Time,
    TimeTz,
    I1,
    I2,
    I4,
    I8,
    UI1,
    UI2,
    UI4,
    UI8,
    R4,
    R8,
    Float,
    Uuid,
    Uri,
    BinHex,
    BinBase64,
    Char,
    Id,
    IdRef,
    IdRefs,
    Entity,
    Entities,
    NmToken,
    NmTokens,
    Notation,
    Enumeration,
};

// Names are matched exactly (case-sensitive). False for a name that is no data type.
bool LookupDataType(std::string_view name, DataType& type);
bool LookupDataType(std::u16string_view name, DataType& type);
const char* DataTypeName(DataType type);
VARTYPE DataTypeVarType(DataType type);

// The typed value of a text (UTF-8). DISP_E_TYPEMISMATCH when the text is no value of the type,
// DISP_E_OVERFLOW when it is one but out of the type's range.
HRESULT TypedTextToVariant(DataType type, std::string_view text, Variant& value);

// Whether the text is a value of the type (the same rules, without building the value).
bool IsValidTypedText(DataType type, std::string_view text);

// Appends the text form (UTF-8) of `value` converted to the type: numbers are range-checked
// (DISP_E_OVERFLOW), texts are parsed as the type, and values that cannot become the type give
// DISP_E_TYPEMISMATCH. A by-reference value is read through its reference. On failure `out` is
// left as it was.
HRESULT VariantToTypedText(DataType type, const Variant& value, std::string& out);

// The text of a value for an element without a data type: strings as they are, every other value
// in the text form of its own type (VT_BOOL as boolean, VT_DATE as dateTime, VT_CY as fixed.14.4,
// byte arrays as bin.base64). VT_EMPTY gives empty text; VT_NULL and unknown types give
// DISP_E_TYPEMISMATCH.
HRESULT VariantToText(const Variant& value, std::string& out);

} // namespace platform::xml
