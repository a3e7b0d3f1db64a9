// The PropertySet handle, its typed Set overloads and PropertyCursor.
#include "general/propertysets/PropertySet.h"

#include "platform/text/Utf.h"
#include "tests/propertysets/TestSupport.h"
#include "tests/support/System.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace PropertySets;
using propertysets_test::AssertionsTest;

class PropertySetTest : public AssertionsTest {};

// Argument types the table does not name are refused at compile time instead of being converted.
template <class T> constexpr bool kSettable = requires(PropertySet set, T value) {
    // The call is only checked for validity and never runs. A missing, deleted or ambiguous
    // overload makes the constant false instead of stopping the build.
    set.Set("name", value);
};
static_assert(kSettable<std::int8_t> && kSettable<std::uint8_t> && kSettable<std::int16_t> &&
              kSettable<std::uint16_t> && kSettable<std::int32_t> && kSettable<bool> &&
              kSettable<std::uint32_t> && kSettable<std::uint64_t> && kSettable<const char*> &&
              kSettable<const char16_t*> && kSettable<char*> && kSettable<char16_t*>);
// char is a type of its own, distinct from signed and unsigned char, so accepting both 8-bit
// integers does not let it in. std::int64_t is long on some platforms and long long on others;
// naming both spellings refuses signed 64-bit values either way, although the unsigned type is
// accepted.
static_assert(!kSettable<char> && !kSettable<long long> && !kSettable<std::int64_t> && !kSettable<double> &&
              !kSettable<std::nullptr_t>);

// Reading through a null handle behaves like reading an empty set: type PT_NONE, getters false.
// Only the write makes the handle valid.
TEST_F(PropertySetTest, FirstWriteCreatesTheContainer) {
    PropertySet set;
    EXPECT_FALSE(set.IsValid());
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(set.GetType("a"), PT_NONE);
    std::uint32_t value = 3;
    EXPECT_FALSE(set.Get("a", value));
    EXPECT_FALSE(set.IsValid()); // reading created nothing

    set.Set("a", 1u);
    EXPECT_TRUE(set.IsValid());
    EXPECT_FALSE(set.IsEmpty());
    // The new container has exactly one owner, this handle; a count of 2 would mean a reference
    // left over from its creation.
    EXPECT_EQ(set->m_refCount, 1);
}

// Remove and Clear count as writes, so they create the container even though there is nothing to
// take out. Remove still answers false, because no entry was found.
TEST_F(PropertySetTest, RemoveAndClearOnANullHandleMakeItValidAndEmpty) {
    PropertySet removed;
    EXPECT_FALSE(removed.Remove("a"));
    EXPECT_TRUE(removed.IsValid());
    EXPECT_TRUE(removed.IsEmpty());

    PropertySet cleared;
    cleared.Clear();
    EXPECT_TRUE(cleared.IsValid());
    EXPECT_TRUE(cleared.IsEmpty());
}

// A copy shares the container, and a null handle has none to share. The first write through either
// handle therefore creates a container for that handle alone.
TEST_F(PropertySetTest, CopiesOfANullHandleStayIndependent) {
    PropertySet a;
    PropertySet b(a);
    b.Set("x", 1u);
    EXPECT_FALSE(a.IsValid());
    a.Set("y", 2u);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a.GetType("x"), PT_NONE);
}

TEST_F(PropertySetTest, CopiesOfAValidHandleShareTheContainer) {
    PropertySet a;
    a.Set("x", 1u);
    PropertySet b(a);
    EXPECT_EQ(a->m_refCount, 2);
    // Copying the handle does not copy the entries, so a write through b is visible through a.
    b.Set("y", u"shared");
    EXPECT_EQ(a.GetType("y"), PT_WSTRING);
    PropertySet c;
    c = b;
    EXPECT_EQ(a->m_refCount, 3);
    // Assigning a null handle gives up c's reference, taking the count from 3 to 2. It does not
    // clear the container, which a and b still use.
    c = PropertySet();
    EXPECT_FALSE(c.IsValid());
    EXPECT_EQ(a->m_refCount, 2);

    // Converts both ways with DfPtr<PropertySetData>.
    DfPtr<PropertySetData> raw = a;
    // The four references are a, b, raw and fromRaw. Going through the raw pointer type adds
    // owners to the same container and never duplicates it.
    PropertySet fromRaw(raw);
    EXPECT_EQ(fromRaw.Get(), a.Get());
    EXPECT_EQ(a->m_refCount, 4);
}

// The small integers, int32 and bool end up as PT_INT32, while uint32 and uint64 keep tags of
// their own. Widening follows the declared type: int8 -1 is sign-extended and reads back as
// 0xFFFFFFFF, whereas uint8 255 stays 255. The value plays no part, so a uint64 of 7 is still
// PT_UINT64.
TEST_F(PropertySetTest, DeclaredArgumentTypeChoosesTheStoredTag) {
    struct Case {
        const char* label;
        std::function<void(PropertySet&)> store;
        PropertyType tag;
        std::uint64_t bits; // as read back: 32-bit tags through GetUInt32, PT_UINT64 through GetUInt64
    };
    const std::vector<Case> cases = {
        {"int8 -1", [](PropertySet& s) { s.Set("v", std::int8_t{-1}); }, PT_INT32, 0xFFFFFFFFu},
        {"uint8 255", [](PropertySet& s) { s.Set("v", std::uint8_t{255}); }, PT_INT32, 255},
        {"int16 -1", [](PropertySet& s) { s.Set("v", std::int16_t{-1}); }, PT_INT32, 0xFFFFFFFFu},
        {"uint16 65535", [](PropertySet& s) { s.Set("v", std::uint16_t{65535}); }, PT_INT32, 65535},
        {"int32 min", [](PropertySet& s) { s.Set("v", std::int32_t{-2147483647 - 1}); }, PT_INT32,
         0x80000000u},
        {"int literal", [](PropertySet& s) { s.Set("v", 5); }, PT_INT32, 5},
        {"bool true", [](PropertySet& s) { s.Set("v", true); }, PT_INT32, 1},
        {"bool false", [](PropertySet& s) { s.Set("v", false); }, PT_INT32, 0},
        {"uint32 max", [](PropertySet& s) { s.Set("v", std::uint32_t{4294967295u}); }, PT_UINT32,
         4294967295u},
        {"uint64", [](PropertySet& s) { s.Set("v", std::uint64_t{1} << 63); }, PT_UINT64,
         std::uint64_t{1} << 63},
        {"uint64 small", [](PropertySet& s) { s.Set("v", std::uint64_t{7}); }, PT_UINT64, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PropertySet set;
        c.store(set);
        EXPECT_EQ(set.GetType("v"), c.tag);
        std::uint64_t bits = 0;
        // The 32-bit and 64-bit getters do not accept each other's tags, so the tag decides which
        // one reads the bits back.
        if (c.tag == PT_UINT64) {
            EXPECT_TRUE(GetUInt64(set.Get(), "v", bits));
        } else {
            std::uint32_t low = 0;
            EXPECT_TRUE(set.Get("v", low));
            bits = low;
        }
        EXPECT_EQ(bits, c.bits);
    }
}

TEST_F(PropertySetTest, TextOverloadsStoreNarrowAndWideText) {
    PropertySet set;
    char buffer[] = "mutable";
    set.Set("narrow", "abc");
    set.Set("buffer", buffer);
    set.Set("wide", u"  spaced  ");
    EXPECT_EQ(set.GetType("narrow"), PT_STRING);
    EXPECT_EQ(set.GetType("buffer"), PT_STRING);
    EXPECT_EQ(set.GetType("wide"), PT_WSTRING); // never the preserving tag
    const char* narrow = nullptr;
    const char16_t* wide = nullptr;
    ASSERT_TRUE(set.Get("buffer", narrow));
    EXPECT_STREQ(narrow, "mutable");
    ASSERT_TRUE(set.Get("wide", wide));
    EXPECT_EQ(std::u16string(wide), u"  spaced  ");
    // The typed Get never converts between narrow and wide text; a caller that wants either form
    // has to use GetString.
    EXPECT_FALSE(set.Get("narrow", wide));
    EXPECT_FALSE(set.Get("wide", narrow));
}

// Null text is no way to store an empty string or to remove an entry: the call is reported and
// neither name appears in the set.
TEST_F(PropertySetTest, NullTextIsReportedAndNotStored) {
    PropertySet set;
    set.Set("n", static_cast<const char*>(nullptr));
    set.Set("w", static_cast<const char16_t*>(nullptr));
    EXPECT_FALSE(TakeAssertions().empty());
    EXPECT_TRUE(set.IsEmpty());
}

TEST_F(PropertySetTest, GetStringConvertsThroughTheAnsiCodePage) {
    // The ANSI code page is UTF-8 on unix and the system's (with these two letters) on Windows.
    const std::string cafe = platform::WideToAnsi(u"Caf\u00e9 \u20ac");
    PropertySet set;
    set.Set("narrow", cafe.c_str());
    set.Set("wide", u"Caf\u00e9 \u20ac");
    // Stored through the free function because the handle's Set for wide text gives PT_WSTRING;
    // this entry shows that GetString reads the preserving tag too.
    SetWString(set.Get(), "preserve", u" \U0001F5A8 ", true);
    set.Set("number", 1u);

    std::string narrow;
    std::u16string wide;
    ASSERT_TRUE(set.GetString("narrow", narrow));
    ASSERT_TRUE(set.GetString("narrow", wide));
    EXPECT_EQ(narrow, cafe);
    EXPECT_EQ(wide, u"Caf\u00e9 \u20ac");

    // Emptied so that the second pair of reads cannot pass on text left by the first.
    narrow.clear();
    wide.clear();
    ASSERT_TRUE(set.GetString("wide", narrow));
    ASSERT_TRUE(set.GetString("wide", wide));
    EXPECT_EQ(narrow, cafe);
    EXPECT_EQ(wide, u"Caf\u00e9 \u20ac");

    ASSERT_TRUE(set.GetString("preserve", narrow));
    // A character the code page lacks becomes its replacement.
    EXPECT_EQ(narrow, platform::WideToAnsi(u" \U0001F5A8 "));
    // The exact bytes are checked only where the code page is known to be UTF-8, in which U+1F5A8
    // takes four bytes.
    if (!testsupport::IsWindows()) {
        EXPECT_EQ(narrow, " \xf0\x9f\x96\xa8 ");
    }

    // A refused read must leave the caller's string alone, whether the entry has another type (a
    // number) or does not exist.
    narrow = "unchanged";
    wide = u"unchanged";
    EXPECT_FALSE(set.GetString("number", narrow));
    EXPECT_FALSE(set.GetString("missing", wide));
    EXPECT_EQ(narrow, "unchanged");
    EXPECT_EQ(wide, u"unchanged");
}

// The parent stores a reference, not a copy: the count of 2 is the handle and the entry. That is
// why "later", added to the child after it was stored, is found through the parent.
TEST_F(PropertySetTest, SetSetSharesTheChild) {
    PropertySet parent;
    PropertySet child;
    child.Set("inside", 1u);
    parent.SetSet("child", child);
    EXPECT_EQ(child->m_refCount, 2);
    child.Set("later", 2u);

    PropertySet read;
    ASSERT_TRUE(parent.GetSet("child", read));
    EXPECT_EQ(read.Get(), child.Get());
    EXPECT_EQ(read.GetType("later"), PT_UINT32);

    // keepExisting leaves the entry; a null child stores an entry that refers to no set.
    PropertySet other;
    other.Set("x", 1u);
    // With keepExisting the call leaves the first child in place, so the read below still finds
    // that container and not the other one.
    parent.SetSet("child", other, true);
    ASSERT_TRUE(parent.GetSet("child", read));
    EXPECT_EQ(read.Get(), child.Get());
    parent.SetSet("empty", PropertySet());
    EXPECT_EQ(parent.GetType("empty"), PT_SET);
    ASSERT_TRUE(parent.GetSet("empty", read));
    // A successful GetSet can hand back a null handle, and it overwrites what the handle held
    // before. Callers that need a container must check IsValid as well as the result.
    EXPECT_FALSE(read.IsValid());

    PropertySet untouched = child;
    // A missing name is different from an entry without a set: the result is false and the output
    // keeps its old container.
    EXPECT_FALSE(parent.GetSet("missing", untouched));
    EXPECT_EQ(untouched.Get(), child.Get());
}

// The handle is null when it is passed as the child, yet the same call creates its container. The
// child has to count as null from before that creation; otherwise the set would hold itself, its
// count would be 2, and it could never be released.
TEST_F(PropertySetTest, NullHandleStoredIntoItselfRefersToNoSet) {
    PropertySet set;
    set.SetSet("self", set);
    EXPECT_TRUE(set.IsValid());
    EXPECT_EQ(set->m_refCount, 1);
    // Starts as a valid handle, so finding it null afterwards shows that GetSet wrote to it.
    PropertySet read = set;
    ASSERT_TRUE(set.GetSet("self", read));
    EXPECT_FALSE(read.IsValid());
}

TEST_F(PropertySetTest, SetBinaryStoresACopy) {
    PropertySet set;
    const std::uint8_t bytes[] = {1, 2};
    set.SetBinary("blob", bytes, 2);
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(GetBinary(set.Get(), "blob", data, length));
    EXPECT_EQ(length, 2u);
    // A different address means the entry owns its bytes, so the caller's buffer need not outlive
    // the call.
    EXPECT_NE(data, bytes);
}

class PropertyCursorTest : public AssertionsTest {
protected:
    // Steps before it reads, so a cursor already in use yields only the names after its current
    // position, and a fresh one yields the whole set.
    static std::vector<std::string> Walk(PropertyCursor& cursor) {
        std::vector<std::string> names;
        while (cursor.Next())
            names.push_back(cursor.GetName());
        return names;
    }
};

// A cursor starts before the first entry, so it has no name until Next succeeds. Calling Next
// again after the end is allowed and keeps returning null.
TEST_F(PropertyCursorTest, EmptyOrNullSetEndsAtOnce) {
    PropertySet null;
    PropertySet empty;
    empty.Clear();
    for (PropertySet* set : {&null, &empty}) {
        PropertyCursor cursor = set->GetCursor();
        EXPECT_EQ(cursor.GetName(), nullptr);
        EXPECT_EQ(cursor.Next(), nullptr);
        EXPECT_EQ(cursor.Next(), nullptr);
        EXPECT_EQ(cursor.GetName(), nullptr);
    }
    // Opening and stepping a cursor are reads and leave a null handle null.
    EXPECT_FALSE(null.IsValid());
}

// Names are ordered by byte value, not alphabetically without case: "B" (0x42) comes before "a"
// (0x61) and "b" (0x62). Insertion order has no effect.
TEST_F(PropertyCursorTest, WalksInNameOrderAndStaysAtTheEnd) {
    PropertySet set;
    set.Set("b", 1u);
    set.Set("B", "text");
    PropertySet child;
    child.Set("x", 1u);
    set.SetSet("a", child);

    PropertyCursor cursor = set.GetCursor();
    // Next returns the cursor itself while there is an entry and null at the end, which lets it
    // serve directly as a loop condition.
    EXPECT_EQ(cursor.Next(), &cursor);
    EXPECT_STREQ(cursor.GetName(), "B");
    EXPECT_EQ(cursor.GetType(), PT_STRING);
    PropertySet read;
    // As with the getters by name, an entry of another type is refused.
    EXPECT_FALSE(cursor.GetSet(read));
    ASSERT_EQ(cursor.Next(), &cursor);
    EXPECT_STREQ(cursor.GetName(), "a");
    EXPECT_EQ(cursor.GetType(), PT_SET);
    ASSERT_TRUE(cursor.GetSet(read));
    EXPECT_EQ(read.Get(), child.Get());
    ASSERT_EQ(cursor.Next(), &cursor);
    EXPECT_STREQ(cursor.GetName(), "b");
    EXPECT_EQ(cursor.Next(), nullptr);
    EXPECT_EQ(cursor.GetName(), nullptr);
    EXPECT_EQ(cursor.GetType(), PT_NONE);
    // Entries added after the end are not picked up again.
    set.Set("c", 1u);
    // "c" sorts after "b", the last name visited, so a cursor that searched again from there would
    // find it. Reaching the end is final.
    EXPECT_EQ(cursor.Next(), nullptr);
}

// The usual way to empty a set while walking it. The position must not depend on the current
// entry, because that entry is gone when Next is called again.
TEST_F(PropertyCursorTest, RemovingTheCurrentEntryBetweenStepsKeepsTheWalkGoing) {
    PropertySet set;
    for (const char* name : {"a", "b", "c", "d"})
        set.Set(name, 1u);
    PropertyCursor cursor = set.GetCursor();
    std::vector<std::string> seen;
    while (cursor.Next()) {
        seen.push_back(cursor.GetName());
        EXPECT_TRUE(set.Remove(cursor.GetName())); // the cursor's name must outlive the entry
        // The type reflects the set as it is now, so it turns to PT_NONE on removal, while the
        // name stays readable.
        EXPECT_EQ(cursor.GetType(), PT_NONE);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(set.IsEmpty());
}

// Standing on "b", the cursor looks for the next greater name at the moment it steps. The set then
// holds a, b, c and e, so the rest of the walk is c, e.
TEST_F(PropertyCursorTest, EntriesAddedBetweenStepsAreSeenOnlyAfterThePosition) {
    PropertySet set;
    set.Set("b", 1u);
    set.Set("d", 1u);
    PropertyCursor cursor = set.GetCursor();
    ASSERT_TRUE(cursor.Next());
    EXPECT_STREQ(cursor.GetName(), "b");
    set.Set("a", 1u); // before the position: missed
    set.Set("c", 1u); // after it: visited
    set.Remove("d");  // removed ahead: skipped
    set.Set("e", 1u);
    EXPECT_EQ(Walk(cursor), (std::vector<std::string>{"c", "e"}));
}

TEST_F(PropertyCursorTest, CursorKeepsTheWalkedSetAlive) {
    // The block serves as a probe for the set's lifetime: one reference is held here and one by
    // the entry, and the second goes away when the set is destroyed.
    DfPtr<BinaryBlock> block(new BinaryBlock("k", 1));
    PropertySet set;
    set.Set("other", 1u);
    InsertValue(set.Get(), "blob", MultiType(block), false);
    PropertyCursor cursor = set.GetCursor();
    // Drops the only handle. If the cursor did not own the set, the entries would be released here
    // and the block's count would fall to 1.
    set = PropertySet();
    EXPECT_EQ(block->m_refCount, 2); // the cursor still holds the set, which holds the block
    EXPECT_EQ(Walk(cursor), (std::vector<std::string>{"blob", "other"}));
}

TEST_F(PropertySetTest, AChainOfAMillionNestedSetsIsReleasedWithoutRunningOutOfStack) {
    // Releasing the outermost set releases every level below it; a frame per level would need
    // far more stack than a thread has.
    PropertySet inner;
    inner.Set("V", std::uint32_t{7});
    // A second reference to the innermost set, so the release must stop there by lowering its
    // count and not by destroying it.
    PropertySet keptDeepest = inner;
    for (int level = 0; level < 1000000; ++level) {
        PropertySet outer;
        // Wraps the chain built so far in a new outer set. Once the loop's handles have moved on,
        // a wrapped set is owned only by the entry one level above it.
        outer.SetSet("S", inner);
        inner = outer;
    }
    // Gives up the one handle to the outermost set, which starts the release of the whole chain.
    inner = PropertySet();
    // The innermost set, still referenced here, outlived the chain whole.
    std::uint32_t value = 0;
    EXPECT_TRUE(keptDeepest.Get("V", value));
    EXPECT_EQ(value, 7u);
}

} // namespace
