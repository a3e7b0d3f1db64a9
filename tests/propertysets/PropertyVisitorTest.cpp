// Walking a set with IPropertyVisitor.
#include "general/propertysets/PropertyVisitor.h"
#include "general/propertysets/PropertySet.h"

#include "tests/propertysets/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace PropertySets;
using propertysets_test::AssertionsTest;
using propertysets_test::RecordingVisitor;

// Checks how PropertySet::Accept reports a set's entries to an IPropertyVisitor. The tests fill
// sets, walk them with a RecordingVisitor or a local subclass of it, and compare the recorded
// lines with the expected ones. Child sets reach the visitor as handles, so some tests also look
// at reference counts and at who decides to descend. The base fixture records debug assertions,
// and any left over at the end fail the test.
class PropertyVisitorTest : public AssertionsTest {};

TEST_F(PropertyVisitorTest, NullOrEmptySetMakesNoCalls) {
    RecordingVisitor visitor;
    PropertySet null;
    null.Accept(visitor);
    // Asked after Accept, so it also shows that walking a null set does not give it data.
    EXPECT_FALSE(null.IsValid());
    PropertySet empty;
    empty.Clear();
    empty.Accept(visitor);
    EXPECT_TRUE(visitor.calls.empty());
}

TEST_F(PropertyVisitorTest, OneCallPerEntryInNameOrder) {
    PropertySet set;
    set.Set("b", 7u);
    set.Set("B", "upper");
    PropertySet child;
    child.Set("inner", 1u);
    set.SetSet("a", child);
    RecordingVisitor visitor;
    set.Accept(visitor);
    // The order is by character code, not by insertion or alphabet: 'B' is 0x42, 'a' 0x61 and 'b'
    // 0x62. Names that differ in case stay separate entries.
    EXPECT_EQ(visitor.calls, (std::vector<std::string>{"String B upper", "Set a", "UInt32 b 7"}));
}

TEST_F(PropertyVisitorTest, EveryTagReachesItsOperationWithItsValue) {
    PropertySet set;
    // The leading digits in the names fix the visiting order, so the expected lines below can
    // follow the order of these calls.
    set.Set("1 uint32", std::uint32_t{4294967295u});
    set.Set("2 int32", std::int32_t{-1});
    // 1 << 40 is 1099511627776, which a path through 32 bits would lose.
    set.Set("3 uint64", std::uint64_t{1} << 40);
    set.Set("4 string", "n\xc3\xa4rrow");
    set.Set("5 wstring", u" wide ");
    // The last argument selects the space-preserving tag, which arrives as preserveSpace in
    // VisitWString.
    SetWString(set.Get(), "6 preserve", u" kept ", true);
    const std::uint8_t bytes[] = {0x00, 0xff, 0x10};
    set.SetBinary("7 binary", bytes, sizeof bytes);
    // A null pointer with length 0 still makes an entry, reported with its length and no bytes.
    set.SetBinary("8 empty binary", nullptr, 0);
    set.SetSet("9 null set", PropertySet());

    RecordingVisitor visitor;
    set.Accept(visitor);
    EXPECT_EQ(visitor.calls, (std::vector<std::string>{
                                 "UInt32 1 uint32 4294967295",
                                 "Int32 2 int32 -1",
                                 "UInt64 3 uint64 1099511627776",
                                 "String 4 string n\xc3\xa4rrow",
                                 "WString 5 wstring  wide ",
                                 "WStringPreserve 6 preserve  kept ",
                                 "Binary 7 binary 3 00 ff 10",
                                 "Binary 8 empty binary 0",
                                 "Set 9 null set null",
                             }));
    // The data pointer is the stored block's, not a copy.
    const std::uint8_t* stored = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(GetBinary(set.Get(), "7 binary", stored, length));
    // front() belongs to "7 binary", because that entry is visited before "8 empty binary".
    EXPECT_EQ(visitor.binaryPointers.front(), stored);

    // The null child hands over a null handle, and walking that does nothing.
    ASSERT_EQ(visitor.children.size(), 1u);
    RecordingVisitor inner;
    visitor.children.front().Accept(inner);
    EXPECT_TRUE(inner.calls.empty());
}

TEST_F(PropertyVisitorTest, ChildrenAreEnteredOnlyByTheVisitor) {
    PropertySet grandchild;
    grandchild.Set("g", 3u);
    PropertySet child;
    child.Set("c1", 1u);
    child.SetSet("c2", grandchild);
    PropertySet root;
    root.SetSet("a", child);
    root.Set("z", 9u);

    RecordingVisitor topOnly;
    root.Accept(topOnly);
    EXPECT_EQ(topOnly.calls, (std::vector<std::string>{"Set a", "UInt32 z 9"}));

    // With recursion on, VisitSet calls Accept on the child itself, so a child's lines fall
    // between its "enter" and "leave" and before the parent's next entry.
    RecordingVisitor deep(true);
    root.Accept(deep);
    EXPECT_EQ(deep.calls, (std::vector<std::string>{"Set a", "enter a", "UInt32 c1 1", "Set c2", "enter c2",
                                                    "UInt32 g 3", "leave c2", "leave a", "UInt32 z 9"}));
}

TEST_F(PropertyVisitorTest, ChildHandleHoldsAReferenceOnlyForTheCall) {
    struct CountingVisitor : RecordingVisitor {
        // Does not call the base version, which would keep a copy of the handle in `children` and
        // leave the count at 3 after the walk.
        void VisitSet(const char*, PropertySet& child) override { countDuringCall = child->m_refCount; }
        std::int32_t countDuringCall = 0;
    };
    PropertySet child;
    child.Set("x", 1u);
    PropertySet parent;
    parent.SetSet("child", child);
    CountingVisitor visitor;
    parent.Accept(visitor);
    EXPECT_EQ(visitor.countDuringCall, 3); // `child`, the parent's entry and the handle passed in
    EXPECT_EQ(child->m_refCount, 2);
}

TEST_F(PropertyVisitorTest, CopiedChildOutlivesItsParentEntry) {
    PropertySet parent;
    {
        PropertySet child;
        child.Set("inside", u"still here");
        parent.SetSet("child", child);
    }
    RecordingVisitor visitor;
    parent.Accept(visitor);
    ASSERT_EQ(visitor.children.size(), 1u);
    // The local handle ended with its scope, so once the entry is removed the visitor's copy alone
    // keeps the child alive. `kept` then makes the count 2.
    EXPECT_TRUE(parent.Remove("child"));
    PropertySet kept = visitor.children.front();
    EXPECT_EQ(kept->m_refCount, 2);
    std::u16string text;
    ASSERT_TRUE(kept.GetString("inside", text));
    EXPECT_EQ(text, u"still here");
}

TEST_F(PropertyVisitorTest, ExceptionFromAVisitorEndsTheWalk) {
    struct ThrowingVisitor : RecordingVisitor {
        void VisitUInt32(const char* name, std::uint32_t value) override {
            // Records before throwing, so "k2" appears in the calls while "k3" is not reached.
            RecordingVisitor::VisitUInt32(name, value);
            if (value == 2)
                throw std::runtime_error("stop");
        }
    };
    PropertySet set;
    for (std::uint32_t i = 1; i <= 3; ++i)
        set.Set(("k" + std::to_string(i)).c_str(), i);
    ThrowingVisitor visitor;
    EXPECT_THROW(set.Accept(visitor), std::runtime_error);
    EXPECT_EQ(visitor.calls, (std::vector<std::string>{"UInt32 k1 1", "UInt32 k2 2"}));
}

} // namespace
