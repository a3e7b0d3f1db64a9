// The collector's SetProperty and GetProperty functions.
#include "general/propertysets/SetProperty.h"

#include "tests/propertysets/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace PropertySets;
using propertysets_test::AssertionsTest;

// Checks the SetProperty and GetProperty functions that store and read C++ values in a
// PropertySet. The integers tried here end up as PT_UINT32, text keeps the width of its argument,
// and child sets are shared rather than copied, with null and empty ones leaving no entry. Reads
// return whether they succeeded, and the failing ones here must leave the caller's output alone.
// The base fixture turns an unexpected debug assertion into a test failure.
class SetPropertyTest : public AssertionsTest {};

TEST_F(SetPropertyTest, EveryIntegerIsStoredAsUnsigned32Bits) {
    struct Case {
        const char* label;
        // Wrapping the call in a function lets each case pass its own argument type, which is what
        // picks the SetProperty overload.
        std::function<void(PropertySet&)> store;
        std::uint32_t expected;
    };
    // Negative values are widened with their sign and then taken as unsigned: -2 becomes 2^32 - 2
    // = 4294967294.
    const std::vector<Case> cases = {
        {"int16 -2", [](PropertySet& s) { SetProperty(s, "v", std::int16_t{-2}); }, 4294967294u},
        {"int16 max", [](PropertySet& s) { SetProperty(s, "v", std::int16_t{32767}); }, 32767u},
        {"int32 -1", [](PropertySet& s) { SetProperty(s, "v", std::int32_t{-1}); }, 4294967295u},
        {"uint32 max", [](PropertySet& s) { SetProperty(s, "v", std::uint32_t{4294967295u}); }, 4294967295u},
        // Narrower unsigned arguments promote to int and keep their value.
        {"uint16 65535", [](PropertySet& s) { SetProperty(s, "v", std::uint16_t{65535}); }, 65535u},
        {"bool", [](PropertySet& s) { SetProperty(s, "v", true); }, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PropertySet set;
        c.store(set);
        EXPECT_EQ(set.GetType("v"), PT_UINT32);
        std::uint32_t value = 0;
        EXPECT_TRUE(GetProperty(set, "v", value));
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(SetPropertyTest, SixteenBitValuesRoundTrip) {
    PropertySet set;
    for (std::int16_t value :
         {std::int16_t{-2}, std::int16_t{-32768}, std::int16_t{0}, std::int16_t{32767}}) {
        SetProperty(set, "v", value);
        // 1234 is none of the values tried, so an output that was never written cannot pass.
        std::int16_t read = 1234;
        ASSERT_TRUE(GetProperty(set, "v", read));
        EXPECT_EQ(read, value);
    }
}

TEST_F(SetPropertyTest, TextIsStoredWithItsOwnWidth) {
    PropertySet set;
    SetProperty(set, "narrow", "*Letter");
    SetProperty(set, "wide", u"Tray 1");
    SetProperty(set, "object", std::u16string(u"Tray 2"));
    EXPECT_EQ(set.GetType("narrow"), PT_STRING);
    EXPECT_EQ(set.GetType("wide"), PT_WSTRING);
    EXPECT_EQ(set.GetType("object"), PT_WSTRING);
    std::u16string text;
    ASSERT_TRUE(set.GetString("object", text));
    EXPECT_EQ(text, u"Tray 2");
}

TEST_F(SetPropertyTest, EmptyChildIsNotStored) {
    PropertySet parent;
    PropertySet nullChild;
    PropertySet emptyChild;
    emptyChild.Clear();
    SetProperty(parent, "null", nullChild);
    SetProperty(parent, "empty", emptyChild);
    EXPECT_EQ(parent.GetType("null"), PT_NONE);
    EXPECT_EQ(parent.GetType("empty"), PT_NONE);
    // Refused children do not even give the null parent data of its own.
    EXPECT_FALSE(parent.IsValid());
}

TEST_F(SetPropertyTest, StoredChildIsSharedAndSeesLaterEntries) {
    PropertySet parent;
    PropertySet record;
    SetProperty(record, "PrinterName", u"Office");
    SetProperty(parent, "Printer0001", record);
    // Added after the child was stored. It shows up through the parent because both handles refer
    // to the same data, which the pointer comparison below confirms.
    SetProperty(record, "Port", u"lpt1");

    PropertySet read;
    ASSERT_TRUE(GetProperty(parent, "Printer0001", read));
    EXPECT_EQ(read.Get(), record.Get());
    EXPECT_EQ(read.GetType("Port"), PT_WSTRING);
}

TEST_F(SetPropertyTest, BufferCopyIsBoundedZeroFilledAndTerminated) {
    PropertySet set;
    SetProperty(set, "text", u"abcdef");
    SetProperty(set, "short", u"ab");

    struct Case {
        const char* name;
        std::size_t capacity;
        std::u16string expected; // the whole buffer, capacity units, followed by the guard
    };
    // Capacity counts the terminator: "abcdef" into 4 units gives "abc" and a zero, while "ab"
    // into 5 gives two letters and three zeros. The explicit lengths are needed because a literal
    // would otherwise end at its first embedded zero.
    const std::vector<Case> cases = {
        {"text", 4, std::u16string(u"abc\0#", 5)},     {"text", 6, std::u16string(u"abcde\0#", 7)},
        {"text", 7, std::u16string(u"abcdef\0#", 8)},  {"text", 1, std::u16string(u"\0#", 2)},
        {"short", 5, std::u16string(u"ab\0\0\0#", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " capacity " + std::to_string(c.capacity));
        // Filling with '#' rather than zeros makes missing zero fill visible.
        std::u16string buffer(c.capacity + 1, u'#'); // the last unit must never be written
        ASSERT_TRUE(GetProperty(set, c.name, buffer.data(), c.capacity));
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST_F(SetPropertyTest, FailedReadsLeaveOutputsUnchanged) {
    PropertySet set;
    SetProperty(set, "narrow", "text");
    SetProperty(set, "number", 5u);

    std::int16_t small = 9;
    std::uint32_t number = 9;
    PropertySet child;
    child.Set("marker", 1u);
    // Shares the child's data, so comparing the two pointers at the end shows whether a failed
    // read replaced the handle.
    const PropertySet before = child;
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_FALSE(GetProperty(set, "narrow", small));
    EXPECT_FALSE(GetProperty(set, "missing", number));
    // The entry exists but holds a number, so this fails on its type and not on a missing name.
    EXPECT_FALSE(GetProperty(set, "number", child));
    EXPECT_FALSE(GetProperty(set, "narrow", buffer, 4)); // PT_STRING is not wide text
    EXPECT_FALSE(GetProperty(set, "missing", buffer, 4));
    EXPECT_EQ(small, 9);
    EXPECT_EQ(number, 9u);
    EXPECT_EQ(child.Get(), before.Get());
    EXPECT_EQ(std::u16string(buffer, 4), u"xxxx");

    SetProperty(set, "wide", u"abc");
    // No room even for a terminator: the read fails and also raises an assertion. It has to be
    // taken here, or the fixture's TearDown would fail the test.
    EXPECT_FALSE(GetProperty(set, "wide", buffer, 0));
    EXPECT_EQ(TakeAssertions(), std::vector<std::string>{"buffer != nullptr && capacity >= 1"});
}

} // namespace
