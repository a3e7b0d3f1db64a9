// MultiType values and BinaryBlock.
#include "general/propertysets/MultiType.h"
#include "general/propertysets/BinaryBlock.h"
#include "general/propertysets/PropertySets.h"

#include "tests/propertysets/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace PropertySets;
using propertysets_test::AssertionsTest;
using propertysets_test::RecordingVisitor;

class MultiTypeTest : public AssertionsTest {};

// What each typed accessor makes of a value: "-" when it refuses (and leaves its output alone).
struct Readout {
    // The "-" defaults let a table entry name just the field it expects to be answered, as in
    // {.int32 = "-1"}; the fields left out then state that those accessors must refuse.
    std::string uint32 = "-", int32 = "-", uint64 = "-", narrow = "-", wide = "-", child = "-", binary = "-";
};

// Calls each typed accessor on the same value. Each output starts with a recognisable content,
// such as 11, 12 and 13 for the integers, so that a refused call which still wrote to its output
// shows up in the checks at the end.
Readout ReadAll(const MultiType& value) {
    Readout r;
    std::uint32_t u32 = 11;
    if (value.GetUInt32(u32))
        r.uint32 = std::to_string(u32);
    std::int32_t i32 = 12;
    if (value.GetInt32(i32))
        r.int32 = std::to_string(i32);
    std::uint64_t u64 = 13;
    if (value.GetUInt64(u64))
        r.uint64 = std::to_string(u64);
    const char* narrow = "untouched";
    if (value.GetString(narrow))
        r.narrow = narrow;
    const char16_t* wide = u"untouched";
    if (value.GetWString(wide))
        r.wide = platform::Utf16ToUtf8(wide);
    // Starts as a real set, not null, because a value may hold a null child: a successful read
    // then yields "null", while a refusal leaves this set in place.
    DfPtr<PropertySetData> child = CreatePropertySet();
    if (value.GetSet(child))
        r.child = child ? "set" : "null";
    // One byte long, so that a refused read can be told from the three-byte block used in the
    // table.
    DfPtr<BinaryBlock> block(new BinaryBlock("x", 1));
    if (value.GetBinary(block))
        r.binary = std::to_string(block->GetLength());
    // Refused reads must leave the outputs exactly as they were.
    EXPECT_TRUE(r.uint32 != "-" || u32 == 11);
    // Each check passes at once if the accessor answered; if it refused, the starting content must
    // still be there.
    EXPECT_TRUE(r.int32 != "-" || i32 == 12);
    EXPECT_TRUE(r.uint64 != "-" || u64 == 13);
    EXPECT_TRUE(r.narrow != "-" || std::string(narrow) == "untouched");
    EXPECT_TRUE(r.wide != "-" || std::u16string(wide) == u"untouched");
    // The count of 1 also catches a refused read that kept an extra reference to the set.
    EXPECT_TRUE(r.child != "-" || (child && child->m_refCount == 1));
    EXPECT_TRUE(r.binary != "-" || (block && block->GetLength() == 1));
    return r;
}

// Runs a table of values through ReadAll and compares all seven fields, so each case checks the
// accessor that answers and the six that must refuse.
TEST_F(MultiTypeTest, EachConstructorSetsItsTagAndOnlyItsAccessorAnswers) {
    const std::uint8_t bytes[] = {9, 8, 7};
    struct Case {
        const char* label;
        MultiType value;
        PropertyType tag;
        Readout expected;
    };
    std::vector<Case> cases;
    cases.push_back({"none", MultiType(), PT_NONE, {}});
    // Has the same 32 bits as int32 -1 in the next case, so an accessor that looked at the bits
    // and not at the tag would answer for both.
    cases.push_back(
        {"uint32 max", MultiType(std::uint32_t{4294967295u}), PT_UINT32, {.uint32 = "4294967295"}});
    cases.push_back({"int32 -1", MultiType(std::int32_t{-1}), PT_INT32, {.int32 = "-1"}});
    // 0x100000002 is 4294967296 + 2; a value cut to 32 bits would read as 2.
    cases.push_back({"uint64 above 32 bits",
                     MultiType(std::uint64_t{0x100000002ull}),
                     PT_UINT64,
                     {.uint64 = "4294967298"}});
    cases.push_back({"narrow", MultiType("caf\xc3\xa9"), PT_STRING, {.narrow = "caf\xc3\xa9"}});
    cases.push_back({"wide", MultiType(u"caf\u00e9"), PT_WSTRING, {.wide = "caf\xc3\xa9"}});
    // The second argument selects the preserving tag. GetWString answers for this tag as well as
    // for PT_WSTRING, and the spaces come back unchanged.
    cases.push_back({"wide preserve",
                     MultiType(u"  two  spaces ", true),
                     PT_WSTRING_PRESERVE,
                     {.wide = "  two  spaces "}});
    cases.push_back({"child", MultiType(CreatePropertySet()), PT_SET, {.child = "set"}});
    // A null child is still a value of type PT_SET: GetSet succeeds and hands out null, unlike the
    // empty value above, which refuses.
    cases.push_back({"null child", MultiType(DfPtr<PropertySetData>()), PT_SET, {.child = "null"}});
    cases.push_back(
        {"binary", MultiType(DfPtr<BinaryBlock>(new BinaryBlock(bytes, 3))), PT_BINARY, {.binary = "3"}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value.GetType(), c.tag);
        const Readout r = ReadAll(c.value);
        EXPECT_EQ(r.uint32, c.expected.uint32);
        EXPECT_EQ(r.int32, c.expected.int32);
        EXPECT_EQ(r.uint64, c.expected.uint64);
        EXPECT_EQ(r.narrow, c.expected.narrow);
        EXPECT_EQ(r.wide, c.expected.wide);
        EXPECT_EQ(r.child, c.expected.child);
        EXPECT_EQ(r.binary, c.expected.binary);
    }
}

// Both values are 0xFFFFFFFF in memory, so the tag alone decides which visitor call is made and
// how the number reads.
TEST_F(MultiTypeTest, SameBitsUnderDifferentTagsReachDifferentVisitorCalls) {
    RecordingVisitor visitor;
    MultiType(std::uint32_t{4294967295u}).Accept(visitor, "u");
    MultiType(std::int32_t{-1}).Accept(visitor, "i");
    EXPECT_EQ(visitor.calls, (std::vector<std::string>{"UInt32 u 4294967295", "Int32 i -1"}));
}

// Follows the reference counts through copying, assignment and scope exit. For the child: 2 with
// setValue, 3 with setCopy, 4 with fromCopy, 3 once setCopy is overwritten, and 2 again after the
// block.
TEST_F(MultiTypeTest, CopiesShareChildrenAndBlocksButNotText) {
    DfPtr<PropertySetData> child = CreatePropertySet();
    DfPtr<BinaryBlock> block(new BinaryBlock("abc", 3));
    const MultiType setValue(child);
    const MultiType binaryValue(block);
    EXPECT_EQ(child->m_refCount, 2);
    EXPECT_EQ(block->m_refCount, 2);
    {
        MultiType setCopy(setValue);
        EXPECT_EQ(child->m_refCount, 3);
        DfPtr<PropertySetData> fromCopy;
        ASSERT_TRUE(setCopy.GetSet(fromCopy));
        EXPECT_EQ(fromCopy.Get(), child.Get());

        MultiType binaryCopy;
        binaryCopy = binaryValue;
        EXPECT_EQ(block->m_refCount, 3);
        DfPtr<BinaryBlock> a, b;
        ASSERT_TRUE(binaryValue.GetBinary(a));
        ASSERT_TRUE(binaryCopy.GetBinary(b));
        // Equal data pointers show that both values refer to one block and not to equal copies of
        // its bytes.
        EXPECT_EQ(a->GetData(), b->GetData());

        // Assigning over the copies releases what they held.
        setCopy = MultiType(std::uint32_t{5});
        binaryCopy = setCopy;
        EXPECT_EQ(child->m_refCount, 3); // child, setValue and fromCopy; no longer setCopy
        EXPECT_EQ(binaryCopy.GetType(), PT_UINT32);
    }
    EXPECT_EQ(child->m_refCount, 2);
    EXPECT_EQ(block->m_refCount, 2);

    std::string text = "original";
    // Text is the opposite case: assigning to the copy must leave the first value's string as it
    // was.
    MultiType narrow(text.c_str());
    MultiType copy(narrow);
    copy = MultiType("changed");
    const char* read = nullptr;
    ASSERT_TRUE(narrow.GetString(read));
    EXPECT_STREQ(read, "original");
}

// Reads the sources after the move on purpose, since a moved-from value must be PT_NONE. The count
// stays at 2 (child and target) because the move hands over the reference without adding one.
TEST_F(MultiTypeTest, MovedFromValueIsCleared) {
    DfPtr<PropertySetData> child = CreatePropertySet();
    MultiType source(child);
    MultiType target(std::move(source));
    EXPECT_EQ(source.GetType(), PT_NONE);
    EXPECT_EQ(target.GetType(), PT_SET);
    EXPECT_EQ(child->m_refCount, 2);

    MultiType text(u"wide");
    // Overwrites a value that holds a set, so its reference must be released: the count falls from
    // 2 to 1.
    target = std::move(text);
    EXPECT_EQ(text.GetType(), PT_NONE);
    EXPECT_EQ(child->m_refCount, 1);
    const char16_t* wide = nullptr;
    EXPECT_FALSE(text.GetWString(wide));
    ASSERT_TRUE(target.GetWString(wide));
    EXPECT_EQ(std::u16string(wide), u"wide");
}

TEST_F(MultiTypeTest, ClearingTheLastReferenceFreesTheWholeSubtree) {
    // root value -> child -> grandchild -> block; only the block is held from outside.
    DfPtr<BinaryBlock> block(new BinaryBlock("z", 1));
    // Declared outside the inner scope so that, once the local handles are gone, this value alone
    // keeps the chain alive.
    MultiType value;
    {
        DfPtr<PropertySetData> child = CreatePropertySet();
        DfPtr<PropertySetData> grandchild = CreatePropertySet();
        InsertValue(grandchild.Get(), "blob", MultiType(block), false);
        SetSet(child.Get(), "deeper", grandchild.Get(), false);
        value = MultiType(child);
    }
    // One reference is the local one, the other sits in the grandchild; the drop to 1 after Clear
    // proves that the release reached the bottom of the chain.
    EXPECT_EQ(block->m_refCount, 2);
    value.Clear();
    EXPECT_EQ(value.GetType(), PT_NONE);
    EXPECT_EQ(block->m_refCount, 1);
}

TEST_F(MultiTypeTest, NullTextBuildsNoValue) {
    // The casts choose the narrow or the wide constructor, which a bare nullptr would not do.
    MultiType narrow(static_cast<const char*>(nullptr));
    MultiType wide(static_cast<const char16_t*>(nullptr), true);
    EXPECT_EQ(narrow.GetType(), PT_NONE);
    EXPECT_EQ(wide.GetType(), PT_NONE);
    EXPECT_EQ(TakeAssertions(), (std::vector<std::string>{"text != nullptr", "text != nullptr"}));
}

TEST_F(MultiTypeTest, AcceptOnAnEmptyValueCallsNothingAndAsserts) {
    RecordingVisitor visitor;
    // Only the number of assertions is checked here, not their text.
    MultiType().Accept(visitor, "nothing");
    EXPECT_TRUE(visitor.calls.empty());
    EXPECT_EQ(TakeAssertions().size(), 1u);
}

class BinaryBlockTest : public AssertionsTest {};

TEST_F(BinaryBlockTest, OwnsACopyOfTheBytes) {
    std::uint8_t source[] = {1, 2, 3, 4};
    BinaryBlock block(source, sizeof source);
    // Changed after construction, so a block that merely pointed at the source would show 99 as
    // its first byte.
    source[0] = 99;
    ASSERT_EQ(block.GetLength(), 4u);
    EXPECT_NE(block.GetData(), source);
    EXPECT_EQ(std::vector<std::uint8_t>(block.GetData(), block.GetData() + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// A length of zero is accepted with or without a source pointer, and GetData is non-null in both
// cases.
TEST_F(BinaryBlockTest, EmptyBlockIsValid) {
    BinaryBlock fromNull(nullptr, 0);
    const std::uint8_t one = 1;
    BinaryBlock fromPointer(&one, 0);
    EXPECT_EQ(fromNull.GetLength(), 0u);
    EXPECT_NE(fromNull.GetData(), nullptr);
    EXPECT_EQ(fromPointer.GetLength(), 0u);
    EXPECT_NE(fromPointer.GetData(), nullptr);
}

// The failed condition is reported, but construction goes on: the block keeps the requested length
// of 3 and holds zeros, so its contents are defined.
TEST_F(BinaryBlockTest, NullSourceWithALengthIsReportedAndZeroFilled) {
    BinaryBlock block(nullptr, 3);
    EXPECT_EQ(TakeAssertions(), std::vector<std::string>{"bytes != nullptr || length == 0"});
    ASSERT_EQ(block.GetLength(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(block.GetData(), block.GetData() + 3),
              (std::vector<std::uint8_t>{0, 0, 0}));
}

} // namespace
