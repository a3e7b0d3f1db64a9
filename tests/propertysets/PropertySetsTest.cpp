// The container and the free functions of namespace PropertySets.
#include "general/propertysets/PropertySets.h"

#include "tests/propertysets/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace PropertySets;
using propertysets_test::AssertionsTest;

// Drives property sets through the free functions, with a new empty set in `set` for each test.
// Values go in through the typed Set functions or InsertValue and come back through Get functions,
// which return whether they succeeded and fill an output parameter. Ownership is checked by
// reading m_refCount directly, where each DfPtr and each entry that refers to a counted object
// adds one. The inherited fixture records debug assertions and fails a test that leaves some
// untaken, so a test that provokes one has to call TakeAssertions, and the other tests also prove
// that their calls raise none.
class PropertySetDataTest : public AssertionsTest {
protected:
    // All names in walk order, as GetNextName hands them out starting from null.
    static std::vector<std::string> Names(const PropertySetData* data) {
        std::vector<std::string> names;
        // Each name returned is the cursor for the next call. Null and "" are different cursors:
        // null starts the walk, while "" is a possible name and moves on to the one after it.
        for (const char* name = GetNextName(data, nullptr); name; name = GetNextName(data, name))
            names.push_back(name);
        return names;
    }

    DfPtr<PropertySetData> set = CreatePropertySet();
};

TEST_F(PropertySetDataTest, CreateGivesAnEmptySetWithOneReference) {
    EXPECT_EQ(set->m_refCount, 1);
    EXPECT_EQ(GetCount(set.Get()), 0u);
    EXPECT_TRUE(IsEmpty(set.Get()));
    EXPECT_EQ(GetNextName(set.Get(), nullptr), nullptr);
}

// Reading from a null set is allowed: the getters return false, leave the outputs at their earlier
// values and raise no assertion. Writing to one is a caller fault, as
// CallerFaultsAreReportedAndChangeNothing shows.
TEST_F(PropertySetDataTest, NullSetReadsAsEmpty) {
    std::uint32_t u32 = 1;
    const char* text = "kept";
    DfPtr<PropertySetData> child;
    EXPECT_EQ(GetCount(nullptr), 0u);
    EXPECT_TRUE(IsEmpty(nullptr));
    EXPECT_EQ(GetType(nullptr, "a"), PT_NONE);
    EXPECT_EQ(GetNextName(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetNextName(nullptr, "a"), nullptr);
    EXPECT_EQ(FindValue(static_cast<const PropertySetData*>(nullptr), "a"), nullptr);
    EXPECT_FALSE(GetUInt32(nullptr, "a", u32));
    EXPECT_FALSE(GetString(nullptr, "a", text));
    EXPECT_FALSE(GetSet(nullptr, "a", child));
    EXPECT_EQ(u32, 1u);
    EXPECT_STREQ(text, "kept");
}

TEST_F(PropertySetDataTest, NamesComeOutInUnsignedByteOrder) {
    // Upper case before lower case, a prefix before its extensions, the empty name first, and
    // bytes above 0x7F (UTF-8 lead bytes) after all of ASCII: the bytes compare unsigned.
    for (const char* name :
         {"b", "ab", "a", "B", "Printer0002", "Printer0001", "\xc3\xa9", "~", "", "Z", "abc"})
        SetUInt32(set.Get(), name, 1);
    // The last name starts with byte 0xC3, which is 195 unsigned but -61 as a signed char. A
    // signed comparison would move it from the end to just after the empty name.
    EXPECT_EQ(Names(set.Get()), (std::vector<std::string>{"", "B", "Printer0001", "Printer0002", "Z", "a",
                                                          "ab", "abc", "b", "~", "\xc3\xa9"}));
}

// GetNextName returns the first name strictly greater than the one given, which need not be
// present. With B, a, ab and b stored, "aa" leads to "ab", and "zzz" leads to null because nothing
// sorts after it.
TEST_F(PropertySetDataTest, NextNameSearchesByComparison) {
    for (const char* name : {"b", "ab", "a", "B"})
        SetUInt32(set.Get(), name, 1);
    EXPECT_EQ(Names(set.Get()), (std::vector<std::string>{"B", "a", "ab", "b"}));
    EXPECT_STREQ(GetNextName(set.Get(), "aa"), "ab"); // not in the set
    EXPECT_STREQ(GetNextName(set.Get(), "A"), "B");
    EXPECT_EQ(GetNextName(set.Get(), "b"), nullptr);
    EXPECT_EQ(GetNextName(set.Get(), "zzz"), nullptr);
    // The pointer handed out is the entry's own key.
    EXPECT_EQ(GetNextName(set.Get(), nullptr), Entries(set.Get()).begin()->first.c_str());
}

// A name has one entry whatever its type, so every setter replaces both the value and the tag and
// the count stays at 1.
TEST_F(PropertySetDataTest, SettingAnExistingNameReplacesValueAndType) {
    SetUInt32(set.Get(), "x", 7);
    SetString(set.Get(), "x", "seven");
    EXPECT_EQ(GetType(set.Get(), "x"), PT_STRING);
    EXPECT_EQ(GetCount(set.Get()), 1u);
    // The last argument selects the space-preserving tag, PT_WSTRING_PRESERVE.
    SetWString(set.Get(), "x", u"seven", true);
    EXPECT_EQ(GetType(set.Get(), "x"), PT_WSTRING_PRESERVE);
    SetBinary(set.Get(), "x", "\x01\x02", 2);
    EXPECT_EQ(GetType(set.Get(), "x"), PT_BINARY);
    // 1ull << 40 is 1099511627776, whose low 32 bits are all zero, so a value cut to 32 bits would
    // read back as 0.
    SetUInt64(set.Get(), "x", 1ull << 40);
    std::uint64_t value = 0;
    ASSERT_TRUE(GetUInt64(set.Get(), "x", value));
    EXPECT_EQ(value, 1ull << 40);
    EXPECT_EQ(GetCount(set.Get()), 1u);
}

TEST_F(PropertySetDataTest, ReplacingReleasesTheOldChild) {
    DfPtr<PropertySetData> child = CreatePropertySet();
    SetSet(set.Get(), "c", child.Get(), false);
    // One reference belongs to the local handle and one to the entry.
    EXPECT_EQ(child->m_refCount, 2);
    // Storing the same child over itself must balance the new reference against the released one,
    // so the count stays at 2.
    SetSet(set.Get(), "c", child.Get(), false); // the same child again
    EXPECT_EQ(child->m_refCount, 2);
    SetInt32(set.Get(), "c", 3);
    EXPECT_EQ(child->m_refCount, 1);
}

// The last argument of SetSet decides what happens to a name already in use: true keeps the
// present entry, false replaces it.
TEST_F(PropertySetDataTest, KeepExistingLeavesAnyExistingValueAlone) {
    DfPtr<PropertySetData> first = CreatePropertySet();
    DfPtr<PropertySetData> second = CreatePropertySet();
    SetSet(set.Get(), "child", first.Get(), true);
    SetSet(set.Get(), "child", second.Get(), true);
    DfPtr<PropertySetData> stored;
    ASSERT_TRUE(GetSet(set.Get(), "child", stored));
    EXPECT_EQ(stored.Get(), first.Get());
    // Only the local handle refers to `second`, so the refused store left no reference behind.
    EXPECT_EQ(second->m_refCount, 1);

    SetString(set.Get(), "text", "kept");
    // Keeping applies to an entry of any type: the string stays although a set was offered.
    SetSet(set.Get(), "text", second.Get(), true);
    EXPECT_EQ(GetType(set.Get(), "text"), PT_STRING);

    SetSet(set.Get(), "child", second.Get(), false);
    ASSERT_TRUE(GetSet(set.Get(), "child", stored));
    EXPECT_EQ(stored.Get(), second.Get());
}

// An entry can hold a null child. GetSet then returns true and hands out a null handle, so callers
// must test the handle as well as the result. `child` starts out non-null to make that overwrite
// visible.
TEST_F(PropertySetDataTest, NullChildIsAnEntryThatRefersToNoSet) {
    SetSet(set.Get(), "none", nullptr, false);
    EXPECT_EQ(GetType(set.Get(), "none"), PT_SET);
    DfPtr<PropertySetData> child = CreatePropertySet();
    ASSERT_TRUE(GetSet(set.Get(), "none", child));
    EXPECT_FALSE(child);
}

// A set holding a reference to itself would never drop to a count of zero. The store is refused
// before anything changes, and the test compares the exact text of the asserted condition, so
// rewording that condition means changing this string too.
TEST_F(PropertySetDataTest, SetStoredIntoItselfIsRefused) {
    SetSet(set.Get(), "self", set.Get(), false);
    EXPECT_EQ(TakeAssertions(), std::vector<std::string>{"child == nullptr || child != data"});
    EXPECT_EQ(GetType(set.Get(), "self"), PT_NONE);
    EXPECT_EQ(set->m_refCount, 1);
}

// The 32-bit getters accept either 32-bit tag and keep the bit pattern: -1 is 0xFFFFFFFF, which
// reads as 4294967295 unsigned, and the reverse. The stored tag stays as it was set.
TEST_F(PropertySetDataTest, ThirtyTwoBitValuesReadEitherWay) {
    SetInt32(set.Get(), "signed", -1);
    SetUInt32(set.Get(), "unsigned", 4294967295u);
    std::uint32_t asUnsigned = 0;
    std::int32_t asSigned = 0;
    ASSERT_TRUE(GetUInt32(set.Get(), "signed", asUnsigned));
    ASSERT_TRUE(GetInt32(set.Get(), "unsigned", asSigned));
    EXPECT_EQ(asUnsigned, 4294967295u);
    EXPECT_EQ(asSigned, -1);
    EXPECT_EQ(GetType(set.Get(), "signed"), PT_INT32);
    EXPECT_EQ(GetType(set.Get(), "unsigned"), PT_UINT32);
}

TEST_F(PropertySetDataTest, GettersRefuseOtherTagsAndLeaveOutputs) {
    SetUInt32(set.Get(), "u32", 5);
    SetUInt64(set.Get(), "u64", 5);
    SetString(set.Get(), "narrow", "n");
    SetWString(set.Get(), "wide", u"w", false);
    SetBinary(set.Get(), "blob", "b", 1);
    // The temporary handle ends with this statement, so the entry is left as the child's only
    // owner.
    SetSet(set.Get(), "child", CreatePropertySet().Get(), false);

    // Each row: the entry, and which getters accept it (u32, i32, u64, string, wstring, binary, set).
    struct Row {
        const char* name;
        std::string accepted;
    };
    // Acceptance depends on the tag and not on the value: the 64-bit 5 would fit in 32 bits, yet
    // only GetUInt64 takes it.
    for (const Row& row :
         {Row{"u32", "u32 i32"}, Row{"u64", "u64"}, Row{"narrow", "string"}, Row{"wide", "wstring"},
          Row{"blob", "binary"}, Row{"child", "set"}, Row{"missing", ""}}) {
        SCOPED_TRACE(row.name);
        std::uint32_t u32 = 77;
        std::int32_t i32 = 77;
        std::uint64_t u64 = 77;
        const char* narrow = "mark";
        const char16_t* wide = u"mark";
        const std::uint8_t* bytes = nullptr;
        std::uint32_t length = 77;
        DfPtr<PropertySetData> child;
        std::string accepted;
        // Appends the names of the accepting getters in call order, separated by spaces, so the
        // text in each row must follow the order of the calls below.
        auto note = [&](bool ok, const char* what) {
            if (ok)
                accepted += accepted.empty() ? what : std::string(" ") + what;
        };
        note(GetUInt32(set.Get(), row.name, u32), "u32");
        note(GetInt32(set.Get(), row.name, i32), "i32");
        note(GetUInt64(set.Get(), row.name, u64), "u64");
        note(GetString(set.Get(), row.name, narrow), "string");
        note(GetWString(set.Get(), row.name, wide), "wstring");
        note(GetBinary(set.Get(), row.name, bytes, length), "binary");
        note(GetSet(set.Get(), row.name, child), "set");
        EXPECT_EQ(accepted, row.accepted);
        // The spaces around both texts make this a whole-word search. Without them "string" would
        // be found inside "wstring" and the check of `narrow` would be skipped for the wide entry.
        const auto refused = [&](const char* what) {
            return (" " + accepted + " ").find(std::string(" ") + what + " ") == std::string::npos;
        };
        if (refused("u32")) {
            EXPECT_EQ(u32, 77u);
        }
        if (refused("i32")) {
            EXPECT_EQ(i32, 77);
        }
        if (refused("u64")) {
            EXPECT_EQ(u64, 77u);
        }
        if (refused("string")) {
            EXPECT_STREQ(narrow, "mark");
        }
        if (refused("wstring")) {
            EXPECT_EQ(std::u16string(wide), u"mark");
        }
        if (refused("binary")) {
            EXPECT_EQ(length, 77u);
            EXPECT_EQ(bytes, nullptr);
        }
        if (refused("set")) {
            EXPECT_FALSE(child);
        }
    }
}

// The source buffers are changed after storing, so a set that kept the caller's pointers would
// read back "Xirst" and "Xecond".
TEST_F(PropertySetDataTest, TextIsCopiedAndReadBackFromTheEntry) {
    char narrow[] = "first";
    char16_t wide[] = u"second";
    SetString(set.Get(), "n", narrow);
    SetWString(set.Get(), "w", wide, false);
    narrow[0] = 'X';
    wide[0] = u'X';
    const char* n = nullptr;
    const char16_t* w = nullptr;
    ASSERT_TRUE(GetString(set.Get(), "n", n));
    ASSERT_TRUE(GetWString(set.Get(), "w", w));
    EXPECT_STREQ(n, "first");
    EXPECT_EQ(std::u16string(w), u"second");
    // Both point into the entries themselves: the same pointer on every read.
    const char* again = nullptr;
    ASSERT_TRUE(GetString(set.Get(), "n", again));
    EXPECT_EQ(again, n);
}

TEST_F(PropertySetDataTest, BinaryValuesAreCopiedAndMayBeEmpty) {
    // The leading zero byte shows that the given length, not a terminator, decides how much is
    // stored.
    std::uint8_t bytes[] = {0, 255, 0x80};
    SetBinary(set.Get(), "blob", bytes, sizeof bytes);
    bytes[1] = 1;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(GetBinary(set.Get(), "blob", data, length));
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), (std::vector<std::uint8_t>{0, 255, 0x80}));

    // Null bytes are valid when the length is 0 and make a real entry. `length` is set to 99 first
    // so that the getter has to write the 0.
    SetBinary(set.Get(), "empty", nullptr, 0);
    length = 99;
    ASSERT_TRUE(GetBinary(set.Get(), "empty", data, length));
    EXPECT_EQ(length, 0u);
}

// The arguments are checked before the old entry is touched, so the earlier string survives the
// refused call.
TEST_F(PropertySetDataTest, NullBytesWithALengthStoreNothing) {
    SetString(set.Get(), "blob", "before");
    SetBinary(set.Get(), "blob", nullptr, 4);
    EXPECT_EQ(TakeAssertions(), std::vector<std::string>{"bytes != nullptr || length == 0"});
    EXPECT_EQ(GetType(set.Get(), "blob"), PT_STRING);
}

TEST_F(PropertySetDataTest, ChildIsSharedBetweenNamesAndParents) {
    DfPtr<PropertySetData> child = CreatePropertySet();
    DfPtr<PropertySetData> otherParent = CreatePropertySet();
    SetSet(set.Get(), "one", child.Get(), false);
    SetSet(set.Get(), "two", child.Get(), false);
    SetSet(otherParent.Get(), "three", child.Get(), false);
    // The local handle and the three entries hold one reference each.
    EXPECT_EQ(child->m_refCount, 4);

    DfPtr<PropertySetData> viaOne;
    ASSERT_TRUE(GetSet(set.Get(), "one", viaOne));
    SetUInt32(viaOne.Get(), "added", 42);

    for (auto [parent, name] : {std::pair{set.Get(), "two"}, std::pair{otherParent.Get(), "three"}}) {
        DfPtr<PropertySetData> seen;
        ASSERT_TRUE(GetSet(parent, name, seen));
        std::uint32_t value = 0;
        EXPECT_TRUE(GetUInt32(seen.Get(), "added", value));
        EXPECT_EQ(value, 42u);
    }

    // Clear empties the shared child itself and does not unlink it from its parents, so the other
    // parent still has the entry "three" but finds the set empty.
    Clear(viaOne.Get());
    DfPtr<PropertySetData> seen;
    ASSERT_TRUE(GetSet(otherParent.Get(), "three", seen));
    EXPECT_TRUE(IsEmpty(seen.Get()));
}

TEST_F(PropertySetDataTest, DestroyingTheParentReleasesItsChildren) {
    DfPtr<PropertySetData> child = CreatePropertySet();
    DfPtr<BinaryBlock> block(new BinaryBlock("q", 1));
    SetSet(set.Get(), "child", child.Get(), false);
    // The MultiType shares the block instead of copying its bytes, which is why the block's count
    // rises to 2.
    InsertValue(set.Get(), "blob", MultiType(block), false);
    EXPECT_EQ(child->m_refCount, 2);
    EXPECT_EQ(block->m_refCount, 2);
    // This drops the only reference to the parent, which destroys it together with its entries and
    // releases what they held.
    set = nullptr;
    EXPECT_EQ(child->m_refCount, 1);
    EXPECT_EQ(block->m_refCount, 1);
}

TEST_F(PropertySetDataTest, RemoveAndClear) {
    SetUInt32(set.Get(), "a", 1);
    SetUInt32(set.Get(), "b", 2);
    // Removing an absent name is an ordinary false result and raises no assertion.
    EXPECT_FALSE(Remove(set.Get(), "missing"));
    EXPECT_EQ(GetCount(set.Get()), 2u);
    EXPECT_TRUE(Remove(set.Get(), "a"));
    EXPECT_FALSE(Remove(set.Get(), "a"));
    EXPECT_EQ(GetType(set.Get(), "a"), PT_NONE);
    EXPECT_EQ(GetCount(set.Get()), 1u);

    DfPtr<PropertySetData> child = CreatePropertySet();
    SetSet(set.Get(), "child", child.Get(), false);
    Clear(set.Get());
    EXPECT_TRUE(IsEmpty(set.Get()));
    EXPECT_EQ(child->m_refCount, 1);
}

// The result says whether the value was stored. With true as the last argument the 2 is turned
// away because "k" exists; with false the 3 replaces the 1.
TEST_F(PropertySetDataTest, InsertValueReportsWhetherItStored) {
    EXPECT_TRUE(InsertValue(set.Get(), "k", MultiType(std::uint32_t{1}), true));
    EXPECT_FALSE(InsertValue(set.Get(), "k", MultiType(std::uint32_t{2}), true));
    EXPECT_TRUE(InsertValue(set.Get(), "k", MultiType(std::uint32_t{3}), false));
    std::uint32_t value = 0;
    ASSERT_TRUE(GetUInt32(set.Get(), "k", value));
    EXPECT_EQ(value, 3u);
    EXPECT_TRUE(DeleteValue(set.Get(), "k"));
    EXPECT_FALSE(DeleteValue(set.Get(), "k"));
}

TEST_F(PropertySetDataTest, CallerFaultsAreReportedAndChangeNothing) {
    SetUInt32(set.Get(), "keep", 1);
    EXPECT_FALSE(InsertValue(set.Get(), "keep", MultiType(), false)); // never stores PT_NONE
    SetString(set.Get(), "keep", nullptr);
    SetUInt32(set.Get(), nullptr, 2);
    SetUInt32(nullptr, "x", 2);
    Clear(nullptr);
    EXPECT_FALSE(Remove(nullptr, "x"));
    // The six calls above record seven assertions, so the number is not one per call. Adding or
    // removing a check on these paths changes it.
    EXPECT_EQ(TakeAssertions().size(), 7u);
    EXPECT_EQ(GetType(set.Get(), "keep"), PT_UINT32);
    EXPECT_EQ(GetCount(set.Get()), 1u);
    // Reading with a null name is no caller fault: it gives PT_NONE, and an assertion here would
    // be left over and fail the test.
    EXPECT_EQ(GetType(set.Get(), nullptr), PT_NONE);
}

} // namespace
