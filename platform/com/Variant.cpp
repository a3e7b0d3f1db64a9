/*
 * Makes, reads and compares typed values. The numeric factories widen their argument into one of
 * three 64-bit stores, signed, unsigned or real, and set the type tag; the accessors check that
 * tag and narrow the stored value back. Strings and arrays are moved into members of their own,
 * and a by-reference value shares an immutable target. An accessor does not follow a reference by
 * itself, so callers go through Resolved() first.
 */
#include "platform/com/Variant.h"

#include "platform/system/Debug.h"

namespace platform {

Variant Variant::Null() {
    return Variant(VT_NULL);
}

Variant Variant::I1(std::int8_t value) {
    return Signed64(VT_I1, value);
}
Variant Variant::I2(std::int16_t value) {
    return Signed64(VT_I2, value);
}
Variant Variant::I4(std::int32_t value) {
    return Signed64(VT_I4, value);
}
Variant Variant::Int(std::int32_t value) {
    return Signed64(VT_INT, value);
}
Variant Variant::I8(std::int64_t value) {
    return Signed64(VT_I8, value);
}
Variant Variant::UI1(std::uint8_t value) {
    return Unsigned64(VT_UI1, value);
}
Variant Variant::UI2(std::uint16_t value) {
    return Unsigned64(VT_UI2, value);
}
Variant Variant::UI4(std::uint32_t value) {
    return Unsigned64(VT_UI4, value);
}
Variant Variant::UInt(std::uint32_t value) {
    return Unsigned64(VT_UINT, value);
}
Variant Variant::UI8(std::uint64_t value) {
    return Unsigned64(VT_UI8, value);
}
Variant Variant::R4(float value) {
    return Real64(VT_R4, value);
}
Variant Variant::R8(double value) {
    return Real64(VT_R8, value);
}
Variant Variant::Bool(bool value) {
    return Signed64(VT_BOOL, value ? VARIANT_TRUE : VARIANT_FALSE);
}
// The scaled integer is stored as it is, without passing through floating point: 1.5 arrives and
// stays as 15000.
Variant Variant::Currency(CY value) {
    return Signed64(VT_CY, value.int64);
}
Variant Variant::Date(DATE value) {
    return Real64(VT_DATE, value);
}
Variant Variant::Error(SCODE value) {
    return Signed64(VT_ERROR, value);
}

Variant Variant::Bstr(std::u16string value) {
    Variant v(VT_BSTR);
    v.m_text = std::move(value);
    return v;
}

Variant Variant::Array(SafeArray value) {
    // The tag combines both facts, so an array of VT_UI1 gets 0x2000 | 17 = 0x2011.
    Variant v(static_cast<VARTYPE>(VT_ARRAY | value.elementType()));
    v.m_array = std::move(value);
    return v;
}

// References never nest: ByRef(ByRef(UI4(7))) has the tag VT_BYREF | VT_UI4 and points straight at
// UI4(7). Resolved() relies on this and follows one step only.
Variant Variant::ByRef(Variant target) {
    // The referenced value is copied into a temporary before the assignment, because the
    // assignment drops the target's share in the very object that Resolved() returns a reference
    // to.
    if (target.m_vt & VT_BYREF)
        target = Variant(target.Resolved());
    Variant v(static_cast<VARTYPE>(target.m_vt | VT_BYREF));
    v.m_target = std::make_shared<const Variant>(std::move(target));
    return v;
}

Variant Variant::Signed64(VARTYPE vt, std::int64_t value) {
    Variant v(vt);
    v.m_signed = value;
    return v;
}

Variant Variant::Unsigned64(VARTYPE vt, std::uint64_t value) {
    Variant v(vt);
    v.m_unsigned = value;
    return v;
}

Variant Variant::Real64(VARTYPE vt, double value) {
    Variant v(vt);
    v.m_real = value;
    return v;
}

// The reference points into this variant or its shared target, so it must not outlive them.
const Variant& Variant::Resolved() const {
    return m_target ? *m_target : *this;
}

// The tag must match exactly: a VT_INT value cannot be read as VT_I4, and a by-reference one
// matches no plain type. The tag is tested again after the assertion, so a mismatch still gives 0
// where execution goes on.
std::int64_t Variant::Signed(VARTYPE expected) const {
    PLATFORM_ASSERT(m_vt == expected);
    return m_vt == expected ? m_signed : 0;
}

std::uint64_t Variant::Unsigned(VARTYPE expected) const {
    PLATFORM_ASSERT(m_vt == expected);
    return m_vt == expected ? m_unsigned : 0;
}

double Variant::Real(VARTYPE expected) const {
    PLATFORM_ASSERT(m_vt == expected);
    return m_vt == expected ? m_real : 0.0;
}

// The narrowing here and in the accessors below loses nothing, since the factory for the same tag
// widened the value from that width.
std::int8_t Variant::cVal() const {
    return static_cast<std::int8_t>(Signed(VT_I1));
}
std::int16_t Variant::iVal() const {
    return static_cast<std::int16_t>(Signed(VT_I2));
}
std::int32_t Variant::lVal() const {
    return static_cast<std::int32_t>(Signed(VT_I4));
}
std::int32_t Variant::intVal() const {
    return static_cast<std::int32_t>(Signed(VT_INT));
}
std::int64_t Variant::llVal() const {
    return Signed(VT_I8);
}
std::uint8_t Variant::bVal() const {
    return static_cast<std::uint8_t>(Unsigned(VT_UI1));
}
std::uint16_t Variant::uiVal() const {
    return static_cast<std::uint16_t>(Unsigned(VT_UI2));
}
std::uint32_t Variant::ulVal() const {
    return static_cast<std::uint32_t>(Unsigned(VT_UI4));
}
std::uint32_t Variant::uintVal() const {
    return static_cast<std::uint32_t>(Unsigned(VT_UINT));
}
std::uint64_t Variant::ullVal() const {
    return Unsigned(VT_UI8);
}
// Each float is exactly representable as a double, so the value comes back unchanged.
float Variant::fltVal() const {
    return static_cast<float>(Real(VT_R4));
}
double Variant::dblVal() const {
    return Real(VT_R8);
}
VARIANT_BOOL Variant::boolVal() const {
    return static_cast<VARIANT_BOOL>(Signed(VT_BOOL));
}
CY Variant::cyVal() const {
    return CY{Signed(VT_CY)};
}
DATE Variant::date() const {
    return Real(VT_DATE);
}
SCODE Variant::scode() const {
    return static_cast<SCODE>(Signed(VT_ERROR));
}

const std::u16string& Variant::bstrVal() const {
    // The result is a reference, so the fallback has to be an object that outlives the call.
    static const std::u16string kEmpty;
    PLATFORM_ASSERT(m_vt == VT_BSTR);
    return m_vt == VT_BSTR ? m_text : kEmpty;
}

// A reference to an array also gives null, because its own m_array is empty; the elements are
// reached through Resolved().
const SafeArray* Variant::parray() const {
    return (m_vt & VT_ARRAY) && !(m_vt & VT_BYREF) ? &m_array : nullptr;
}

bool operator==(const Variant& a, const Variant& b) {
    // Equal numbers under different tags are unequal, as with I4(1) and Int(1).
    if (a.m_vt != b.m_vt)
        return false;
    // References compare by the values they lead to, so two separately made references to equal
    // values are equal.
    if (a.m_target || b.m_target)
        return a.m_target && b.m_target && *a.m_target == *b.m_target;
    // Members that the type does not use keep their defaults, so comparing them all needs no
    // switch on the tag. A NaN is unequal even to itself.
    return a.m_signed == b.m_signed && a.m_unsigned == b.m_unsigned && a.m_real == b.m_real &&
           a.m_text == b.m_text && a.m_array == b.m_array;
}

} // namespace platform
