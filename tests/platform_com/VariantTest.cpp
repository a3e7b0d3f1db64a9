/*
 * Exercises a tagged value and the byte array it can hold. Factories set the type tag and typed
 * readers check it; a reader of another type raises an assertion and gives zero or an empty
 * string. The fixture installs a handler that counts assertions in a global and puts the previous
 * one back afterwards, so a test can say exactly how many its reads raise. Later tests cover array
 * bounds, independent copies, equality and references.
 */
#include "platform/com/Variant.h"

#include "platform/system/Debug.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

int g_assertions = 0;
// Returns after counting, so the reader that asserted goes on and its fallback value can be
// checked too.
void CountAssertion(const char*, const char*, int) {
    ++g_assertions;
}

class VariantTest : public testing::Test {
protected:
    void SetUp() override {
        // The counter is a global and would otherwise carry over from one test to the next in the
        // same process.
        g_assertions = 0;
        m_previous = SetAssertHandler(CountAssertion);
    }
    void TearDown() override { SetAssertHandler(m_previous); }

private:
    AssertHandler m_previous = nullptr;
};

TEST_F(VariantTest, EachFactoryTagsItsTypeAndKeepsTheFullRange) {
    EXPECT_EQ(Variant().vt(), VT_EMPTY);
    EXPECT_EQ(Variant::Null().vt(), VT_NULL);

    // The values sit at the ends of their ranges where they can, so a store that is too narrow or
    // has the wrong sign changes them: 4294967295 kept as a signed 32-bit number would read as -1.
    EXPECT_EQ(Variant::I1(-128).vt(), VT_I1);
    EXPECT_EQ(Variant::I1(-128).cVal(), -128);
    EXPECT_EQ(Variant::I2(-32768).iVal(), -32768);
    EXPECT_EQ(Variant::I4(std::numeric_limits<std::int32_t>::min()).lVal(),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(Variant::Int(-7).vt(), VT_INT);
    EXPECT_EQ(Variant::Int(-7).intVal(), -7);
    EXPECT_EQ(Variant::I8(std::numeric_limits<std::int64_t>::min()).llVal(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Variant::UI1(255).bVal(), 255);
    EXPECT_EQ(Variant::UI2(65535).uiVal(), 65535);
    EXPECT_EQ(Variant::UI4(4294967295u).ulVal(), 4294967295u);
    EXPECT_EQ(Variant::UInt(9).vt(), VT_UINT);
    EXPECT_EQ(Variant::UInt(9).uintVal(), 9u);
    EXPECT_EQ(Variant::UI8(18446744073709551615ull).ullVal(), 18446744073709551615ull);
    EXPECT_EQ(Variant::R4(1.5f).fltVal(), 1.5f);
    EXPECT_EQ(Variant::R8(-2.25).dblVal(), -2.25);
    EXPECT_EQ(Variant::Bool(true).boolVal(), VARIANT_TRUE);
    EXPECT_EQ(Variant::Bool(false).boolVal(), VARIANT_FALSE);
    EXPECT_EQ(Variant::Currency(CY{-123456}).cyVal(), CY{-123456});
    EXPECT_EQ(Variant::Date(36526.5).date(), 36526.5);
    EXPECT_EQ(Variant::Error(E_FAIL).scode(), E_FAIL);
    EXPECT_EQ(Variant::Bstr(u"text").vt(), VT_BSTR);
    EXPECT_EQ(Variant::Bstr(u"text").bstrVal(), u"text");
    EXPECT_EQ(g_assertions, 0);
}

TEST_F(VariantTest, ReadingAsAnotherTypeAssertsAndGivesZero) {
    const Variant v = Variant::UI4(7);
    // The 7 would fit a signed 32-bit number, but the tag decides and not the value, so this gives
    // 0.
    EXPECT_EQ(v.lVal(), 0);
    EXPECT_EQ(v.intVal(), 0) << "VT_INT is a type of its own, not VT_I4";
    EXPECT_EQ(v.bstrVal(), u"");
    EXPECT_EQ(v.parray(), nullptr);
    EXPECT_EQ(Variant::Int(3).lVal(), 0);
    // The four are lVal, intVal and bstrVal on `v`, and lVal on the Int value.
    EXPECT_EQ(g_assertions, 4) << "parray is a query and does not assert";
}

TEST_F(VariantTest, ByteArraysAreOneDimensionalVectorsOfOneByteElements) {
    const BYTE bytes[] = {1, 2, 3};
    SafeArray array;
    ASSERT_EQ(SafeArray::FromBytes(bytes, &array), S_OK);
    const Variant v = Variant::Array(array);
    EXPECT_EQ(v.vt(), VT_ARRAY | VT_UI1);
    const SafeArray* held = v.parray();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->dimensions(), 1u);
    EXPECT_EQ(held->elementSize(), 1u);
    EXPECT_EQ(held->lowerBound(), 0);
    // Bounds are inclusive: three elements from 0 end at 2.
    EXPECT_EQ(held->upperBound(), 2);
    EXPECT_EQ(held->elementCount(), 3u);
    EXPECT_EQ(std::vector<BYTE>(held->bytes().begin(), held->bytes().end()), std::vector<BYTE>({1, 2, 3}));

    SafeArray empty;
    ASSERT_EQ(SafeArray::FromBytes({}, &empty), S_OK);
    EXPECT_EQ(empty.elementCount(), 0u);
    // With nothing in it the upper bound lies one below the lower, so upper - lower + 1 still
    // gives the count: -1 - 0 + 1 = 0.
    EXPECT_EQ(empty.upperBound(), -1);
}

TEST_F(VariantTest, VectorsHaveTheirBoundsAndRefuseOtherElementTypes) {
    SafeArray array;
    // The arguments are the lower bound and then the count: 3 elements from 5 are numbered 5, 6
    // and 7.
    ASSERT_EQ(SafeArray::CreateVector(VT_I1, 5, 3, &array), S_OK);
    EXPECT_EQ(array.elementType(), VT_I1);
    EXPECT_EQ(array.lowerBound(), 5);
    EXPECT_EQ(array.upperBound(), 7);
    // data() counts from 0 whatever the lower bound is, so [2] is the last element, number 7.
    EXPECT_EQ(array.data()[2], 0) << "elements start zeroed";
    EXPECT_EQ(Variant::Array(array).vt(), VT_ARRAY | VT_I1);

    EXPECT_EQ(SafeArray::CreateVector(VT_I4, 0, 3, &array), DISP_E_BADVARTYPE);
    // The upper bound would be 0x7FFFFFFF + 2 - 1 = 0x80000000, which a signed 32-bit number
    // cannot hold.
    EXPECT_EQ(SafeArray::CreateVector(VT_UI1, 0x7FFFFFFF, 2, &array), E_INVALIDARG)
        << "upper bound overflows";
    EXPECT_EQ(SafeArray::CreateVector(VT_UI1, 0, 1, nullptr), E_POINTER);
}

TEST_F(VariantTest, CopiesOwnTheirDataAndCompareByValue) {
    const BYTE bytes[] = {9, 8};
    SafeArray array;
    ASSERT_EQ(SafeArray::FromBytes(bytes, &array), S_OK);
    const Variant original = Variant::Array(array);
    Variant copy = original;
    EXPECT_EQ(copy, original);
    // Takes the array out as a copy, changes that and wraps it again. The 9 that `original` still
    // holds shows that the two share no storage.
    SafeArray changed = *copy.parray();
    changed.data()[0] = 0;
    copy = Variant::Array(changed);
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.parray()->data()[0], 9);

    EXPECT_EQ(Variant::Bstr(u"a"), Variant::Bstr(u"a"));
    EXPECT_NE(Variant::I4(1), Variant::Int(1)) << "the type is part of the value";
    Variant cleared = Variant::Bstr(u"x");
    cleared.Clear();
    EXPECT_EQ(cleared.vt(), VT_EMPTY);
}

TEST_F(VariantTest, ByReferenceValuesAreReadThroughTheirTarget) {
    // The value referred to is a temporary that is gone after this statement, so the reads below
    // need the reference to keep it alive itself.
    const Variant ref = Variant::ByRef(Variant::I2(-5));
    EXPECT_EQ(ref.vt(), VT_BYREF | VT_I2);
    EXPECT_EQ(ref.vt() & ~VT_BYREF, VT_I2);
    EXPECT_EQ(ref.Resolved().vt(), VT_I2);
    EXPECT_EQ(ref.Resolved().iVal(), -5);
    const Variant plain = Variant::UI1(3);
    // Compares addresses: a value that is no reference resolves to itself, without a copy.
    EXPECT_EQ(&plain.Resolved(), &plain);
    // Referring to a reference takes over its target, so one Resolved call always reaches a plain
    // value here and the two references compare equal.
    const Variant twice = Variant::ByRef(ref);
    EXPECT_EQ(twice.vt(), VT_BYREF | VT_I2) << "a reference to a reference is one reference";
    EXPECT_EQ(twice.Resolved().iVal(), -5);
    EXPECT_EQ(twice, ref);
}

} // namespace
} // namespace platform
