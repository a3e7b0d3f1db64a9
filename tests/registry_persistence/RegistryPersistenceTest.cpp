// Writing property sets into the registry and reading them back.
#include "general/propertysets/PropertySets.h"
#include "general/propertysets/Registry.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "tests/registry_persistence/PersistenceFixture.h"
#include "tests/registry_persistence/SetDescription.h"
#include "tests/support/System.h"

#include <cstdio>
#include <cstring>

namespace registry_persistence_test {
namespace {

using PropertySets::PropertySet;
using Lines = std::vector<std::string>;

// The largest DWORD serves as a depth limit that no tree here comes near. The depth test runs it
// beside 0, 1 and 2 and expects the same result as 2 for a tree with two levels of subkeys.
constexpr DWORD kAllLevels = 0xFFFFFFFFu;

// Copies the value in memory order, which is little-endian on Windows and so matches how REG_DWORD
// data is stored: 7 becomes 07 00 00 00.
std::vector<BYTE> Dword(std::uint32_t value) {
    std::vector<BYTE> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// The 64-bit counterpart of Dword for REG_QWORD data: 8589934592 is 2 to the power of 33, so it
// becomes 00 00 00 00 02 00 00 00.
std::vector<BYTE> Qword(std::uint64_t value) {
    std::vector<BYTE> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

// Gives eight upper-case digits with leading zeros, the form searched for after "COM Error " in
// diagnostic lines. ERROR_ACCESS_DENIED is 5, so its HRESULT comes out as 80070005. The cast is
// there because HRESULT is signed while %X takes an unsigned value.
std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(result));
    return text;
}

// The result of the CSWin32Exception that `action` raises; 0 when it raises none.
template <class Action> HRESULT RaisedResult(Action action) {
    // Another exception type passes through and fails the calling test instead of being mistaken
    // for a result. Since 0 is S_OK, an action that raises nothing cannot match the failure codes
    // the tests compare with.
    try {
        action();
    } catch (CSException::PtrT<CSWin32Exception> error) {
        return error->GetResult();
    }
    return 0;
}

// Looks for a substring, so callers need not know the rest of a line or which line holds it. An
// empty list gives false.
bool AnyLineHas(const Lines& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Builds a set with a single UInt32 entry, the building block for the trees below. Different
// numbers in different children make it visible in the description if contents land under the
// wrong key.
PropertySet Child(const char* name, std::uint32_t value) {
    PropertySet child;
    child.Set(name, value);
    return child;
}

TEST_F(RegistryPersistenceTest, EveryValueTypeIsWrittenAsItsRegistryTypeAndReadBackAsTheRegistryKeepsIt) {
    PropertySet set;
    set.Set("Count", std::uint32_t{7});
    // The registry has no signed 32-bit type, so -1 is stored as the bits FFFFFFFF and is expected
    // back as the UInt32 4294967295.
    set.Set("Minus", std::int32_t{-1});
    // Needs 33 bigits fewer than 64 but more than 32 bits: cut to a DWORD it would turn into 0.
    set.Set("Big", std::uint64_t{8589934592u});
    set.Set("Narrow", WideToAnsi(u"Größe").c_str()); // narrow text is in the ANSI code page
    set.Set("Wide", u"Front desk");
    // Two spaces on each side show whether the text is trimmed on its way in or out.
    PropertySets::SetWString(set.Get(), "Spaced", u"  two  ", true);
    const BYTE bytes[] = {1, 2, 3};
    set.SetBinary("Bytes", bytes, 3);
    // Binary data of length zero is still a value: it must appear in the key as REG_BINARY without
    // data and come back as an entry, not vanish.
    set.SetBinary("NoBytes", nullptr, 0);
    set.Set("", std::uint32_t{5}); // the key's default value

    WritePropertySetToRegistry(set, HKEY_CURRENT_USER, u"Software\\Harvestor\\Types", true, kAllLevels);

    const char16_t* path = u"Software\\Harvestor\\Types";
    const struct {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } stored[] = {
        {u"Count", REG_DWORD, Dword(7)},
        {u"Minus", REG_DWORD, Dword(0xFFFFFFFFu)},
        {u"Big", REG_QWORD, Qword(8589934592u)},
        {u"Narrow", REG_SZ, TextBytes(u"Größe")},
        {u"Wide", REG_SZ, TextBytes(u"Front desk")},
        {u"Spaced", REG_SZ, TextBytes(u"  two  ")},
        {u"Bytes", REG_BINARY, {1, 2, 3}},
        {u"NoBytes", REG_BINARY, {}},
        {u"", REG_DWORD, Dword(5)},
    };
    // The raw data is checked before the set is read back, because a mistake made alike in writing
    // and reading would cancel out in a round trip. The status is asserted first, as type and data
    // mean nothing after a failed read.
    for (const auto& expected : stored) {
        const RawValue value = ReadRaw(HKEY_CURRENT_USER, path, expected.name);
        SCOPED_TRACE(Utf16ToUtf8(expected.name));
        ASSERT_EQ(value.status, ERROR_SUCCESS);
        EXPECT_EQ(value.type, expected.type);
        EXPECT_EQ(value.data, expected.data);
    }

    const PropertySet back = ReadPropertySetFromRegistry(HKEY_CURRENT_USER, path, kAllLevels);
    // The lines stand in name order, not in the order of the Set calls. "UInt32  5" has two spaces
    // because the default value's name is empty, and "Spaced" is followed by one separator and
    // then the two spaces of its text.
    EXPECT_EQ(Describe(back), (Lines{
                                  "UInt32  5",
                                  "UInt64 Big 8589934592",
                                  "Binary Bytes [01 02 03]",
                                  "UInt32 Count 7",
                                  "UInt32 Minus 4294967295",
                                  "WString Narrow Größe",
                                  "Binary NoBytes []",
                                  "WString Spaced   two  ",
                                  "WString Wide Front desk",
                              }));
    // These types differ from the ones that were set: the signed number comes back unsigned and
    // the narrow text comes back wide, since the registry types do not record the difference.
    EXPECT_EQ(back.GetType("Minus"), PropertySets::PT_UINT32);
    EXPECT_EQ(back.GetType("Narrow"), PropertySets::PT_WSTRING);
    EXPECT_EQ(back.GetType("Spaced"), PropertySets::PT_WSTRING);
    EXPECT_TRUE(TakeDiagnostics().empty());
}

TEST_F(RegistryPersistenceTest, ChildSetsBecomeSubkeysAndSetsWithoutEntriesBecomeEmptySubkeys) {
    PropertySet first;
    first.Set("Label", u"Front desk");
    PropertySet second;
    second.Set("Size", std::uint64_t{42});
    PropertySet items;
    items.SetSet("Item0001", first);
    items.SetSet("Item0002", second);
    PropertySet empty;
    // This set has a container and PropertySet() below has none. Both turn into a subkey with
    // nothing in it, so the difference is lost and both read back as null sets.
    empty.Clear(); // a container without entries
    PropertySet set;
    set.SetSet("Items", items);
    set.SetSet("Empty", empty);
    set.SetSet("NoSet", PropertySet());
    // A child name outside ASCII has to survive the conversion to a key name and back.
    set.SetSet("Größe", Child("Value", 3));

    WritePropertySetToRegistry(set, HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree", false, kAllLevels);

    // Looks at the keys directly, so that an empty subkey is proved to exist apart from what the
    // reader makes of it.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Items\\Item0002"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\Empty"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\NoSet"));
    const PropertySet back = ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree", kAllLevels);
    EXPECT_EQ(Describe(back), (Lines{
                                  "Set Empty null",
                                  "Set Größe",
                                  "UInt32 Größe/Value 3",
                                  "Set Items",
                                  "Set Items/Item0001",
                                  "WString Items/Item0001/Label Front desk",
                                  "Set Items/Item0002",
                                  "UInt64 Items/Item0002/Size 42",
                                  "Set NoSet null",
                              }));
    // The entry keeps its set type even though the set it holds is null, so a caller can tell an
    // empty subkey from a missing one.
    EXPECT_EQ(back.GetType("Empty"), PropertySets::PT_SET);
}

// The limit counts levels of subkeys below the top key: 0 gives just the key's own values, 1 adds
// L1, and 2 adds L1\L2. A limit beyond the real depth changes nothing.
TEST_F(RegistryPersistenceTest, TheDepthLimitsHowManyLevelsAreWrittenAndRead) {
    PropertySet second = Child("c", 3);
    PropertySet first = Child("b", 2);
    first.SetSet("L2", second);
    PropertySet set = Child("a", 1);
    set.SetSet("L1", first);

    const Lines topValues{"UInt32 a 1"};
    const Lines oneLevel{"Set L1", "UInt32 L1/b 2", "UInt32 a 1"};
    const Lines everything{"Set L1", "Set L1/L2", "UInt32 L1/L2/c 3", "UInt32 L1/b 2", "UInt32 a 1"};
    const struct {
        DWORD depth;
        Lines expected;
    } cases[] = {{0, topValues}, {1, oneLevel}, {2, everything}, {kAllLevels, everything}};

    // Written without an effective limit, so that whatever is absent when this key is read below
    // was cut by the read limit.
    WritePropertySetToRegistry(set, HKEY_CURRENT_USER, u"Full", false, kAllLevels);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        // Each limit gets a key of its own, such as Depth0 or Depth1. Writing merges into what a
        // key already holds, so a shared key could show levels left by an earlier case.
        const std::u16string path = u"Depth" + AsciiToWide(std::to_string(c.depth));
        WritePropertySetToRegistry(set, HKEY_CURRENT_USER, path.c_str(), false, c.depth);
        // Reading with kAllLevels here leaves the write limit as the sole reason for a missing
        // level.
        EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, path.c_str(), kAllLevels)),
                  c.expected)
            << "written with the limit";
        EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Full", c.depth)), c.expected)
            << "read with the limit";
    }
    // A limit of 1 leaves the deeper subkey out of the registry altogether.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Depth1\\L1\\L2"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Depth0\\L1"));
}

TEST_F(RegistryPersistenceTest, ValueTypesWithoutAPropertyFormAreLeftOutAndExpandableTextStaysUnexpanded) {
    const char16_t* path = u"Mixed";
    // The nulls are appended separately because a string built from the literal u"one\0two" would
    // end at the first null.
    std::u16string multi = u"one";
    multi.push_back(u'\0');
    multi += u"two";
    multi.push_back(u'\0');
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"Multi", REG_MULTI_SZ, TextBytes(multi)), ERROR_SUCCESS);
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"Nothing", REG_NONE, {1, 2}), ERROR_SUCCESS);
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"BigEndian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}),
              ERROR_SUCCESS);
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"Link", REG_LINK, TextBytes(u"\\Registry\\Machine")),
              ERROR_SUCCESS);
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"Expand", REG_EXPAND_SZ, TextBytes(u"%HOME%\\spool")),
              ERROR_SUCCESS);
    // An ordinary value among the unsupported ones shows that skipping those does not end the
    // reading of the key.
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"Plain", REG_SZ, TextBytes(u"kept")), ERROR_SUCCESS);

    const PropertySet back = ReadPropertySetFromRegistry(HKEY_CURRENT_USER, path, kAllLevels);
    // %HOME% is expected back literally, so a set that is read and written again does not fix the
    // path to one user's environment.
    EXPECT_EQ(Describe(back), (Lines{"WString Expand %HOME%\\spool", "WString Plain kept"}));
}

TEST_F(RegistryPersistenceTest, TextsEndAtTheirTerminatorOrTheirStoredLength) {
    const char16_t* path = u"Texts";
    // Seven... the text holds "ab", a null and "cd"; the reader is expected to stop at the null
    // and give "ab".
    std::u16string embedded = u"ab";
    embedded.push_back(u'\0');
    embedded += u"cd";
    // At 5000 characters, or 10000 bytes, and stored without a terminator, this text comes back
    // whole only if the reader sizes its buffer by the stored length and supplies the end itself.
    const std::u16string longText(5000, u'x');
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"Unterminated", REG_SZ, TextBytes(u"abc", false)),
              ERROR_SUCCESS);
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"Embedded", REG_SZ, TextBytes(embedded)), ERROR_SUCCESS);
    // A text value with no data at all, not even a terminator, must still be read as a present,
    // empty text.
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"NoBytes", REG_SZ, {}), ERROR_SUCCESS);
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, path, u"Long", REG_EXPAND_SZ, TextBytes(longText, false)),
              ERROR_SUCCESS);

    const PropertySet back = ReadPropertySetFromRegistry(HKEY_CURRENT_USER, path, kAllLevels);
    // One variable takes each result in turn, so "NoBytes" must overwrite the "ab" left by the
    // value before it. Asserting GetString keeps a stale text from being compared.
    std::u16string text;
    ASSERT_TRUE(back.GetString("Unterminated", text));
    EXPECT_EQ(text, u"abc");
    ASSERT_TRUE(back.GetString("Embedded", text));
    EXPECT_EQ(text, u"ab");
    ASSERT_TRUE(back.GetString("NoBytes", text));
    EXPECT_EQ(text, u"");
    ASSERT_TRUE(back.GetString("Long", text));
    EXPECT_EQ(text, longText);
}

// One key is locked beside the top level's children and one a level deeper. Z follows C and Shown
// follows Hidden, so their presence in the result shows that reading goes on after a refusal at
// either level.
TEST_F(RegistryPersistenceTest, ASubkeyThatCannotBeOpenedIsLeftOutWhileItsSiblingsAreRead) {
    PropertySet deep = Child("Deep", 4);
    PropertySet middle = Child("B", 2);
    middle.SetSet("Hidden", deep);
    middle.SetSet("Shown", Child("Visible", 5));
    PropertySet set;
    set.SetSet("A", Child("A", 1));
    set.SetSet("B", middle);
    set.SetSet("C", Child("C", 3));
    set.SetSet("Z", Child("Z", 26));
    WritePropertySetToRegistry(set, HKEY_LOCAL_MACHINE, u"Locked", false, kAllLevels);
    // The locks come after the write, so the whole tree is known to be stored and the gaps in the
    // result stem from reading.
    LockKey(HKEY_LOCAL_MACHINE, u"Locked\\C");
    LockKey(HKEY_LOCAL_MACHINE, u"Locked\\B\\Hidden");

    const PropertySet back = ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, u"Locked", kAllLevels);
    EXPECT_EQ(Describe(back), (Lines{"Set A", "UInt32 A/A 1", "Set B", "UInt32 B/B 2", "Set B/Shown",
                                     "UInt32 B/Shown/Visible 5", "Set Z", "UInt32 Z/Z 26"}));
    const Lines diagnostics = TakeDiagnostics();
    // One line for each locked key; a subkey that is left out raises nothing to the caller, so
    // these lines are the trace of it.
    EXPECT_EQ(diagnostics.size(), 2u);
    EXPECT_TRUE(AnyLineHas(diagnostics, "COM Error " + Hex(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))));
}

TEST_F(RegistryPersistenceTest, WritingIntoAnExistingKeyReplacesTheNamedValuesAndKeepsTheOthers) {
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, u"Existing", u"Keep", REG_SZ, TextBytes(u"mine")), ERROR_SUCCESS);
    // The registry compares names without regard to case, so writing "Replace" hits this value. It
    // changes both data and type, from text to the DWORD 9, while the name stays REPLACE.
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, u"Existing", u"REPLACE", REG_SZ, TextBytes(u"old")), ERROR_SUCCESS);
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, u"Existing\\Other", u"Inner", REG_DWORD, Dword(8)), ERROR_SUCCESS);
    // A child set merges into an existing subkey just as the top set does: Old stays beside Added,
    // and the subkey Other, which the set does not mention, is untouched.
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, u"Existing\\Items", u"Old", REG_DWORD, Dword(1)), ERROR_SUCCESS);

    PropertySet set;
    set.Set("Replace", std::uint32_t{9});
    set.Set("New", u"fresh");
    set.SetSet("Items", Child("Added", 2));
    WritePropertySetToRegistry(set, HKEY_CURRENT_USER, u"Existing", false, kAllLevels);

    const PropertySet back = ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Existing", kAllLevels);
    // The registry keeps the case of a name as first written.
    EXPECT_EQ(Describe(back),
              (Lines{"Set Items", "UInt32 Items/Added 2", "UInt32 Items/Old 1", "WString Keep mine",
                     "WString New fresh", "Set Other", "UInt32 Other/Inner 8", "UInt32 REPLACE 9"}));
}

TEST_F(RegistryPersistenceTest, FailuresAtTheTopKeyRaiseTheRegistryErrorAfterADiagnosticLine) {
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, u"Closed", u"Value", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    LockKey(HKEY_CURRENT_USER, u"Closed");
    // The value has to be stored before the key is locked. It is 1 while the set to be written
    // holds 2, so the last check can tell whether a refused write got through.
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, u"ReadOnly", u"Value", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    LockKey(HKEY_CURRENT_USER, u"ReadOnly", Lock::ReadOnly);
    const PropertySet set = Child("Value", 2);

    // Each case pairs an action with the plain Win32 error expected from it; the loop turns that
    // into the HRESULT the exception carries, for example 2 for a missing key into 80070002.
    const struct {
        const char* what;
        std::function<void()> action;
        DWORD error;
    } cases[] = {
        {"read a missing key", [] { ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Missing", kAllLevels); },
         ERROR_FILE_NOT_FOUND},
        {"read a closed key", [] { ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Closed", kAllLevels); },
         ERROR_ACCESS_DENIED},
        {"write a read-only key",
         [&] { WritePropertySetToRegistry(set, HKEY_CURRENT_USER, u"ReadOnly", false, kAllLevels); },
         ERROR_ACCESS_DENIED},
        {"write below a read-only key",
         [&] { WritePropertySetToRegistry(set, HKEY_CURRENT_USER, u"ReadOnly\\New", false, kAllLevels); },
         ERROR_ACCESS_DENIED},
        {"write a malformed path",
         [&] { WritePropertySetToRegistry(set, HKEY_CURRENT_USER, u"\\Lead", false, kAllLevels); },
         ERROR_BAD_PATHNAME},
        {"read through a closed handle",
         [] { ReadPropertySetFromRegistry(reinterpret_cast<HKEY>(std::uintptr_t{12345}), u"", 0); },
         ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case is picked by its label, so this text and the one in the table must stay the
        // same.
        if (testsupport::RunningUnderWine() && std::string(c.what) == "write below a read-only key")
            continue; // Wine makes a subkey below a key whose rights allow only reading
        const HRESULT expected = HRESULT_FROM_WIN32(c.error);
        EXPECT_EQ(RaisedResult(c.action), expected);
        // Taking the lines also empties the store, which is why each case can expect exactly one.
        // The size is asserted because the checks that follow index the first line.
        const Lines diagnostics = TakeDiagnostics();
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_NE(diagnostics[0].find("Registry.cpp("), std::string::npos) << diagnostics[0];
        EXPECT_NE(diagnostics[0].find("COM Error " + Hex(expected)), std::string::npos) << diagnostics[0];
    }
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, u"ReadOnly", u"Value").data, Dword(1));
}

TEST_F(RegistryPersistenceTest, AChildThatCannotBeWrittenIsLeftOutAndItsSiblingsAreWritten) {
    // B exists beforehand with 0 and is then made read-only. It can still be read, so the result
    // shows 0 where a successful write would have put 2.
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, u"Partly\\B", u"B", REG_DWORD, Dword(0)), ERROR_SUCCESS);
    LockKey(HKEY_CURRENT_USER, u"Partly\\B", Lock::ReadOnly);
    PropertySet set;
    set.SetSet("A", Child("A", 1));
    set.SetSet("B", Child("B", 2));
    set.SetSet("C", Child("C", 3));
    // D belongs to the top key itself, whose own values must arrive despite the failed child.
    set.Set("D", std::uint32_t{4});

    WritePropertySetToRegistry(set, HKEY_CURRENT_USER, u"Partly", false, kAllLevels);

    EXPECT_EQ(
        Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Partly", kAllLevels)),
        (Lines{"Set A", "UInt32 A/A 1", "Set B", "UInt32 B/B 0", "Set C", "UInt32 C/C 3", "UInt32 D 4"}));
    // The failed child is reported once, and the call returns without raising because the failure
    // lies below the top key.
    EXPECT_EQ(TakeDiagnostics().size(), 1u);
}

TEST_F(RegistryPersistenceTest, AChildWhoseNameIsNotOneKeyNameIsLeftOut) {
    PropertySet set;
    // As paths, these names would go astray: an empty one means the parent key itself,
    // "Nested\Deeper" spans two levels, and a trailing backslash could open a key named without
    // it.
    set.SetSet("", Child("FromEmpty", 1));
    set.SetSet("Nested\\Deeper", Child("FromNested", 2));
    set.SetSet("Trailing\\", Child("FromTrailing", 3));
    set.SetSet("Fine", Child("FromFine", 4));
    set.Set("Top", std::uint32_t{5});

    WritePropertySetToRegistry(set, HKEY_CURRENT_USER, u"Names", false, kAllLevels);

    // Nothing of the refused children lands in the key itself or in a subkey of another name.
    EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Names", kAllLevels)),
              (Lines{"Set Fine", "UInt32 Fine/FromFine 4", "UInt32 Top 5"}));
    // One line for each of the three refused names.
    EXPECT_EQ(TakeDiagnostics().size(), 3u);
}

TEST_F(RegistryPersistenceTest, NamesThatTheRegistryWouldTakeForOneAreRefusedBeforeAnythingIsWritten) {
    PropertySet values;
    values.Set("Name", std::uint32_t{1});
    values.Set("NAME", std::uint32_t{2});
    EXPECT_EQ(RaisedResult([&] { WritePropertySetToRegistry(values, HKEY_CURRENT_USER, u"Case", false, 0); }),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    // The key does not exist at all, so the clash is found before the key is created, not when the
    // second value is written.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Case"));

    PropertySet sets;
    sets.SetSet("Sub", Child("x", 1));
    sets.SetSet("sub", Child("y", 2));
    // The limit of 1 matters: with 0 the child sets would be left out and their names would not
    // clash.
    EXPECT_EQ(RaisedResult([&] { WritePropertySetToRegistry(sets, HKEY_CURRENT_USER, u"Case", false, 1); }),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Case"));
    // Drops the lines of the two refusals, so that the count at the end of the test covers just
    // the last write.
    TakeDiagnostics();

    // Values and subkeys do not share names, and child sets left out by the limit are not written.
    sets.Set("SUB", std::uint32_t{3});
    WritePropertySetToRegistry(sets, HKEY_CURRENT_USER, u"Case", false, 0);
    EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Case", kAllLevels)),
              (Lines{"UInt32 SUB 3"}));

    // Only ASCII letters fold: names that differ in other letters are distinct, and names outside
    // ASCII that differ only in ASCII letters are not.
    PropertySet wide;
    // These two differ in ö and Ö, which do not fold, so both are stored as separate values.
    wide.Set("Größe", std::uint32_t{1});
    wide.Set("GRÖßE", std::uint32_t{2});
    WritePropertySetToRegistry(wide, HKEY_CURRENT_USER, u"Wide", false, 0);
    EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Wide", kAllLevels)),
              (Lines{"UInt32 GRÖßE 2", "UInt32 Größe 1"}));
    // This pair shares ü and ß and differs just in r/R and e/E, which do fold. The two earlier
    // names are still in the set but do not clash, so the error comes from the new pair.
    wide.Set("Grüße", std::uint32_t{3});
    wide.Set("GRüßE", std::uint32_t{4});
    EXPECT_EQ(RaisedResult([&] { WritePropertySetToRegistry(wide, HKEY_CURRENT_USER, u"Wide2", false, 0); }),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    TakeDiagnostics();

    // Deeper down, only the child that holds such names is left out.
    PropertySet outer;
    // The set that was refused as a top set is used here as a child, where the same clash costs
    // that child alone and raises nothing.
    outer.SetSet("Clash", values);
    outer.SetSet("Fine", Child("ok", 1));
    WritePropertySetToRegistry(outer, HKEY_CURRENT_USER, u"Outer", false, kAllLevels);
    EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Outer", kAllLevels)),
              (Lines{"Set Fine", "UInt32 Fine/ok 1"}));
    EXPECT_EQ(TakeDiagnostics().size(), 1u);
}

TEST_F(RegistryPersistenceTest, ASetThatFailsAtTheTopKeyLeavesTheKeyAsItWas) {
    // Undoing a partly written set depends on registry transactions; where they are absent, the
    // values written before the failure would remain and the checks below would not hold.
    if (!RegistryHasTransactions())
        GTEST_SKIP() << "without registry transactions a set is written one value at a time";
    WritePropertySetToRegistry(Child("A", 1), HKEY_CURRENT_USER, u"Whole", false, kAllLevels);
    PropertySet set;
    set.Set("A", std::uint32_t{2});
    set.Set("B", std::uint32_t{3});
    set.SetSet("C", Child("x", 1));
    // A value name may have at most 16383 characters, so this is one too many. The last part of
    // this test shows that A, B and C are written before it fails, so there is real work to undo.
    set.Set(std::string(16384, 'z').c_str(), std::uint32_t{4}); // longer than a value name may be

    // One key exists with A at 1, and the other is missing along with its parent, so the undo is
    // tried both on changed values and on newly created keys.
    const struct {
        const char16_t* path;
        Lines expected;
    } cases[] = {{u"Whole", Lines{"UInt32 A 1"}}, {u"Fresh\\Key", Lines{}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        EXPECT_EQ(RaisedResult(
                      [&] { WritePropertySetToRegistry(set, HKEY_CURRENT_USER, c.path, true, kAllLevels); }),
                  HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(TakeDiagnostics().size(), 1u);
    }
    EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Whole", kAllLevels)),
              cases[0].expected);
    // Checks the parent, since creating Fresh\Key also creates Fresh, and neither may be left
    // behind.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Fresh"));

    // Below the top key the failed child is left out as before: what it wrote before its failure
    // stays, and the rest of the set is written.
    PropertySet outer;
    outer.SetSet("Broken", set);
    outer.Set("Top", std::uint32_t{5});
    WritePropertySetToRegistry(outer, HKEY_CURRENT_USER, u"Outer", false, kAllLevels);
    EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Outer", kAllLevels)),
              (Lines{"Set Broken", "UInt32 Broken/A 2", "UInt32 Broken/B 3", "Set Broken/C",
                     "UInt32 Broken/C/x 1", "UInt32 Top 5"}));
    EXPECT_EQ(TakeDiagnostics().size(), 1u);
}

TEST_F(RegistryPersistenceTest, AMissingTextIsRefusedAsInvalidData) {
    // The writer's visit methods are called directly here, without a property set to drive them.
    CRegistryWriter writer(HKEY_CURRENT_USER, u"NullTexts", kAllLevels);
    EXPECT_EQ(RaisedResult([&] { writer.VisitWString("Wide", nullptr, false); }),
              HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_EQ(RaisedResult([&] { writer.VisitString("Narrow", nullptr); }),
              HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    // A refused text does not spoil the writer: the next value is stored, and it can be read while
    // the writer still exists.
    writer.VisitString("Present", "here");
    EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"NullTexts", kAllLevels)),
              (Lines{"WString Present here"}));
    EXPECT_EQ(TakeDiagnostics().size(), 2u);
}

TEST_F(RegistryPersistenceTest, AKeyWithNothingToReadGivesANullSet) {
    // Creating the nested key also makes Bare, whose sole content is then the subkey Child. The
    // handle is closed at once because only the key's existence is needed.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Bare\\Child"));
    // A key can hold a value and still read as nothing, because multi-string values are left out
    // of the set.
    ASSERT_EQ(SetRaw(HKEY_CURRENT_USER, u"OnlyMulti", u"List", REG_MULTI_SZ, TextBytes(u"")), ERROR_SUCCESS);

    EXPECT_FALSE(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Bare\\Child", kAllLevels).IsValid());
    EXPECT_FALSE(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"OnlyMulti", kAllLevels).IsValid());
    // A key whose only content is a subkey that the limit leaves out reads as nothing too.
    EXPECT_FALSE(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Bare", 0).IsValid());
    // One more level brings in Child as an entry. That makes the set valid, although Child itself
    // has nothing to read.
    EXPECT_TRUE(ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Bare", 1).IsValid());
}

TEST_F(RegistryPersistenceTest, SetsWrittenBelowClassesRootLandInTheSystemHive) {
    // HKEY_CLASSES_ROOT is a merged view of the Classes keys of the machine and of the user. A new
    // key created through it goes to the machine's part, which the raw read confirms before the
    // set is read back through the view.
    WritePropertySetToRegistry(Child("Version", 3), HKEY_CLASSES_ROOT, u"Harvestor.Set", false, kAllLevels);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\Harvestor.Set", u"Version").data, Dword(3));
    EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_CLASSES_ROOT, u"Harvestor.Set", kAllLevels)),
              (Lines{"UInt32 Version 3"}));
}

} // namespace
} // namespace registry_persistence_test
