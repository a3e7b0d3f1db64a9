// A typed value (VARIANT): a type tag and a value of that type.
//
// Values are made with the named factories (Variant::UI4(7), Variant::Bstr(u"text") ...) and read
// with the accessor of their type, named after the VARIANT field that holds it (ulVal, bstrVal ...).
// An accessor used on a value of another type reports a debug assertion and returns zero or empty,
// so a wrong read never touches memory it should not. A Variant owns its string or array: copies are
// deep, moves are cheap. A by-reference value (VT_BYREF) holds a shared copy of its target and is
// read through Resolved().
#pragma once

#include "platform/com/HResult.h"
#include "platform/com/SafeArray.h"
#include "platform/com/VarType.h"

#include <memory>
#include <string>

namespace platform {

class Variant {
public:
    Variant() = default; // VT_EMPTY

    static Variant Null();
    static Variant I1(std::int8_t value);
    static Variant I2(std::int16_t value);
    static Variant I4(std::int32_t value);
    static Variant Int(std::int32_t value); // VT_INT
    static Variant I8(std::int64_t value);
    static Variant UI1(std::uint8_t value);
    static Variant UI2(std::uint16_t value);
    static Variant UI4(std::uint32_t value);
    static Variant UInt(std::uint32_t value); // VT_UINT
    static Variant UI8(std::uint64_t value);
    static Variant R4(float value);
    static Variant R8(double value);
    static Variant Bool(bool value); // VARIANT_TRUE or VARIANT_FALSE
    static Variant Currency(CY value);
    static Variant Date(DATE value);
    static Variant Error(SCODE value);
    static Variant Bstr(std::u16string value);
    static Variant Array(SafeArray value); // VT_ARRAY | the array's element type
    // VT_BYREF | target's type; a by-reference target is resolved first.
    static Variant ByRef(Variant target);

    VARTYPE vt() const { return m_vt; }
    // The value itself for a by-reference variant, else *this.
    const Variant& Resolved() const;
    void Clear() { *this = Variant(); }

    std::int8_t cVal() const;
    std::int16_t iVal() const;
    std::int32_t lVal() const;
    std::int32_t intVal() const;
    std::int64_t llVal() const;
    std::uint8_t bVal() const;
    std::uint16_t uiVal() const;
    std::uint32_t ulVal() const;
    std::uint32_t uintVal() const;
    std::uint64_t ullVal() const;
    float fltVal() const;
    double dblVal() const;
    VARIANT_BOOL boolVal() const;
    CY cyVal() const;
    DATE date() const;
    SCODE scode() const;
    const std::u16string& bstrVal() const;
    // The array of a VT_ARRAY value; null for any other type.
    const SafeArray* parray() const;

    friend bool operator==(const Variant& a, const Variant& b);

private:
    explicit Variant(VARTYPE vt) : m_vt(vt) {}
    static Variant Signed64(VARTYPE vt, std::int64_t value);
    static Variant Unsigned64(VARTYPE vt, std::uint64_t value);
    static Variant Real64(VARTYPE vt, double value);
    std::int64_t Signed(VARTYPE expected) const;
    std::uint64_t Unsigned(VARTYPE expected) const;
    double Real(VARTYPE expected) const;

    // Only the member that the type uses is set: m_signed for the signed types, VT_BOOL, VT_CY and
    // VT_ERROR; m_unsigned for the unsigned ones; m_real for VT_R4, VT_R8 and VT_DATE.
    VARTYPE m_vt = VT_EMPTY;
    std::int64_t m_signed = 0;
    std::uint64_t m_unsigned = 0;
    double m_real = 0.0;
    std::u16string m_text;
    SafeArray m_array;
    std::shared_ptr<const Variant> m_target; // VT_BYREF
};

} // namespace platform
