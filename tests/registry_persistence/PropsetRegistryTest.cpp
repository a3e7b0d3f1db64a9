// propset's registry commands, run as the built program on a hive in a temporary folder.
#include "tests/registry_persistence/PersistenceFixture.h"
#include "tests/registry_persistence/PropsetRunner.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>

namespace registry_persistence_test {
namespace {

using nlohmann::ordered_json;

// Runs propset's reg-read, reg-write, reg-set and reg-delete commands on a private hive and checks
// exit status, output and the stored result. Run, Read, Write and SetValue go through the program,
// while ReadRaw, KeyExists and LockKey reach the same hive from the test process, so stored bytes
// can be checked apart from the program's own reading. JSON input goes through files in the test's
// folder. The last tests run two writers at once and kill a writer at different moments, using
// PropsetRun to hold the running process.
class PropsetRegistryTest : public RegistryPersistenceTest {
public:
    // Passes the fixture's registry along, so that the program works on this test's hive.
    PropsetResult Run(const std::vector<std::string>& args) { return RunPropset(Registry(), args); }

    // Writes `text` to a file of the test's folder and returns its path.
    std::string JsonFile(const std::string& name, const std::string& text) {
        // The file name matters to some callers: propset repeats it in its messages, and the
        // failure test looks for texts such as "bad.json: not JSON".
        const std::string path = Folder() + "/" + name;
        WriteWholeFile(path, text);
        return path;
    }

    // reg-read of `key`, which must succeed quietly; its output parsed.
    ordered_json Read(const std::string& key, const std::vector<std::string>& options = {}) {
        // Builds "reg-read", then the options, then the key.
        std::vector<std::string> args{"reg-read"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(key);
        const PropsetResult result = Run(args);
        // These are EXPECT checks because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        try {
            return ordered_json::parse(result.out);
        } catch (const ordered_json::exception& error) {
            ADD_FAILURE() << "not JSON: " << error.what() << "\n" << result.out;
            // A null JSON value differs from the objects the callers expect, so their comparison
            // fails as well, without an exception ending the test.
            return nullptr;
        }
    }

    // Runs reg-write with the options before the key and the file last. Success must be silent on
    // both streams, so this cannot be used for a write that is expected to warn or fail.
    void Write(const std::string& key, const std::string& file,
               const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"reg-write"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(key);
        args.push_back(file);
        const PropsetResult result = Run(args);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out + result.err, "");
    }

    // Stores one value with reg-set, which the tests also use to create keys. An empty `name`
    // addresses the key's default value.
    void SetValue(const std::string& key, const std::string& name, const std::string& type,
                  const std::string& value) {
        const PropsetResult result = Run({"reg-set", key, name, type, value});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out + result.err, "");
    }
};

// Builds one entry in the form reg-read prints. ordered_json compares objects member by member in
// order, so "type" has to be added before "value".
ordered_json Entry(const char* type, ordered_json value) {
    ordered_json entry = ordered_json::object();
    entry["type"] = type;
    entry["value"] = std::move(value);
    return entry;
}

// Copies the first `size` bytes of the number as they lie in memory, which are the low ones on a
// little-endian host. 5 with size 4 gives 05 00 00 00. `size` must not exceed the 8 bytes of
// `value`.
std::vector<BYTE> LittleEndian(std::uint64_t value, std::size_t size) {
    std::vector<BYTE> bytes(size);
    std::memcpy(bytes.data(), &value, size);
    return bytes;
}

// A set of three levels: a value at each, and an empty child at the top.
constexpr char kThreeLevels[] = R"({
    "L1": {"type": "PT_SET", "value": {
        "L2": {"type": "PT_SET", "value": {"c": {"type": "PT_UINT32", "value": 3}}},
        "b": {"type": "PT_UINT32", "value": 2}}},
    "a": {"type": "PT_UINT32", "value": 1}
})";

// The registry has fewer types than a property set, so a round trip changes some tags: signed
// numbers return as PT_UINT32, and narrow and space-preserving text as PT_WSTRING. The 64-bit
// number and the bytes keep theirs.
TEST_F(PropsetRegistryTest, WhatIsWrittenReadsBackInTheRegistrysOwnTypes) {
    const std::string file = JsonFile("types.json", R"({
        "Big": {"type": "PT_UINT64", "value": 8589934592},
        "Bytes": {"type": "PT_BINARY", "value": "AQID"},
        "Empty": {"type": "PT_SET", "value": {}},
        "Items": {"type": "PT_SET", "value": {
            "Label": {"type": "PT_WSTRING", "value": "Front desk"},
            "Offset": {"type": "PT_INT32", "value": -5}}},
        "Minus": {"type": "PT_INT32", "value": -1},
        "Narrow": {"type": "PT_STRING", "value": "Größe"},
        "NoBytes": {"type": "PT_BINARY", "value": ""},
        "NoSet": {"type": "PT_SET", "value": null},
        "Spaced": {"type": "PT_WSTRING_PRESERVE", "value": "  two  "}
    })");
    Write("HKEY_CURRENT_USER\\Software\\Harvestor\\Types", file, {"--flush"});

    ordered_json items = ordered_json::object();
    items["Label"] = Entry("PT_WSTRING", "Front desk");
    // -5 is stored in 32 bits and read back unsigned: 2^32 - 5 = 4294967291.
    items["Offset"] = Entry("PT_UINT32", 4294967291u);
    // Filled in name order, the order in which reg-read prints, because the comparison takes
    // member order into account.
    ordered_json expected = ordered_json::object();
    expected["Big"] = Entry("PT_UINT64", 8589934592u);
    expected["Bytes"] = Entry("PT_BINARY", "AQID");
    // An empty set and a null set both become a key with nothing in it, so both read back as null.
    expected["Empty"] = Entry("PT_SET", nullptr);
    expected["Items"] = Entry("PT_SET", items);
    expected["Minus"] = Entry("PT_UINT32", 4294967295u);
    expected["Narrow"] = Entry("PT_WSTRING", "Größe");
    expected["NoBytes"] = Entry("PT_BINARY", "");
    expected["NoSet"] = Entry("PT_SET", nullptr);
    expected["Spaced"] = Entry("PT_WSTRING", "  two  ");
    EXPECT_EQ(Read("HKEY_CURRENT_USER\\Software\\Harvestor\\Types"), expected);

    // The registry holds the values in their own types.
    const RawValue minus = ReadRaw(HKEY_CURRENT_USER, u"Software\\Harvestor\\Types", u"Minus");
    EXPECT_EQ(minus.type, static_cast<DWORD>(REG_DWORD));
    // Reading the bytes directly shows that -1 was stored as FF FF FF FF, independently of how
    // reg-read prints it.
    EXPECT_EQ(minus.data, LittleEndian(0xFFFFFFFFu, 4));
}

// Depth counts the levels below the named key: 0 covers just its own values, 1 adds the children's
// values. The same limit is tried on writing and on reading.
TEST_F(PropsetRegistryTest, TheDepthLimitsBothWays) {
    const std::string file = JsonFile("levels.json", kThreeLevels);
    const ordered_json topValues = ordered_json::parse(R"({"a": {"type": "PT_UINT32", "value": 1}})");
    ordered_json oneLevel = ordered_json::parse(kThreeLevels);
    // At depth 1 the child "L1" keeps its value "b", but its own child "L2" is absent altogether
    // rather than shown as null.
    oneLevel["L1"]["value"].erase("L2");

    Write("HKCU\\Depth0", file, {"--depth", "0"});
    EXPECT_EQ(Read("HKCU\\Depth0"), topValues);
    // A limited write must not leave an empty key for the child it skipped.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Depth0\\L1"));
    // This call also covers the "--depth=1" spelling, where the others pass the number as a
    // separate argument.
    Write("HKCU\\Depth1", file, {"--depth=1"});
    EXPECT_EQ(Read("HKCU\\Depth1"), oneLevel);

    Write("HKCU\\Full", file);
    EXPECT_EQ(Read("HKCU\\Full"), ordered_json::parse(kThreeLevels)) << "every level by default";
    EXPECT_EQ(Read("HKCU\\Full", {"--depth", "0"}), topValues);
    EXPECT_EQ(Read("HKCU\\Full", {"--depth", "1"}), oneLevel);
    // The largest number the option takes. The failure test shows 4294967296, one more, being
    // refused.
    EXPECT_EQ(Read("HKCU\\Full", {"--depth", "4294967295"}), ordered_json::parse(kThreeLevels));
}

TEST_F(PropsetRegistryTest, ValuesWithoutAPropertyFormAreAbsentAndExpandableTextIsNotExpanded) {
    // The program receives a backslash and a zero digit here, not a zero character. reg-set turns
    // that pair into the separator between two texts.
    SetValue("HKLM\\SOFTWARE\\Mixed", "List", "REG_MULTI_SZ", "one\\0two");
    SetValue("HKLM\\SOFTWARE\\Mixed", "Nothing", "REG_NONE", "0102");
    SetValue("HKLM\\SOFTWARE\\Mixed", "Path", "REG_EXPAND_SZ", "%HOME%\\spool");
    SetValue("HKLM\\SOFTWARE\\Mixed", "Count", "REG_DWORD", "7");

    ordered_json expected = ordered_json::object();
    // The literal is a signed int while the parsed number is unsigned. The JSON library compares
    // the two by value, so they still match.
    expected["Count"] = Entry("PT_UINT32", 7);
    expected["Path"] = Entry("PT_WSTRING", "%HOME%\\spool");
    // Read also insists on empty standard error, so values without a property form are left out
    // without a message, unlike the unreadable subkey in the next test.
    EXPECT_EQ(Read("HKLM\\SOFTWARE\\Mixed"), expected);
}

TEST_F(PropsetRegistryTest, AnUnreadableSubkeyIsMissingWhileItsSiblingsAreRead) {
    const std::string file = JsonFile("siblings.json", R"({
        "A": {"type": "PT_SET", "value": {"v": {"type": "PT_UINT32", "value": 1}}},
        "B": {"type": "PT_SET", "value": {"v": {"type": "PT_UINT32", "value": 2}}},
        "C": {"type": "PT_SET", "value": {"v": {"type": "PT_UINT32", "value": 3}}}
    })");
    Write("HKLM\\SOFTWARE\\Siblings", file);
    // The default lock takes away every right, so the program cannot open B at all. It has to come
    // after the write that creates the key.
    LockKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Siblings\\B");

    // Calls Run directly because Read would fail on the message expected here. The exit status is
    // still 0: a partial read counts as success.
    const PropsetResult result = Run({"reg-read", "HKLM\\SOFTWARE\\Siblings"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ordered_json expected = ordered_json::parse(ReadWholeFile(file));
    // The file lists the children in name order, so without B it matches the output member for
    // member.
    expected.erase("B");
    EXPECT_EQ(ordered_json::parse(result.out), expected);
    // It says once that something was left out.
    ASSERT_EQ(result.ErrLines().size(), 1u) << result.err;
    EXPECT_NE(result.err.find("1 subkey(s) could not be read"), std::string::npos) << result.err;
}

TEST_F(PropsetRegistryTest, WritingKeepsTheValuesOfTheKeyThatTheSetDoesNotName) {
    SetValue("HKCU\\Software\\Kept", "Keep", "REG_SZ", "mine");
    // Stored as text first, so the write below has to replace the type of "Count" as well as its
    // data.
    SetValue("HKCU\\Software\\Kept", "Count", "REG_SZ", "old");
    // A subkey the set does not name must survive too, not just a value.
    SetValue("HKCU\\Software\\Kept\\Other", "Inner", "REG_QWORD", "1");
    Write("HKCU\\Software\\Kept", JsonFile("kept.json", R"({"Count": {"type": "PT_UINT32", "value": 9}})"));

    ordered_json other = ordered_json::object();
    other["Inner"] = Entry("PT_UINT64", 1);
    ordered_json expected = ordered_json::object();
    expected["Count"] = Entry("PT_UINT32", 9);
    expected["Keep"] = Entry("PT_WSTRING", "mine");
    expected["Other"] = Entry("PT_SET", other);
    EXPECT_EQ(Read("HKCU\\Software\\Kept"), expected);
}

TEST_F(PropsetRegistryTest, RegSetStoresEachTypeAsDocumented) {
    // Built piece by piece because a literal with embedded zeros would be cut at the first one.
    // TextBytes adds a further terminator, so the stored form is "one", zero, "two", zero, zero: 9
    // units or 18 bytes.
    std::u16string multi = u"one";
    multi.push_back(u'\0');
    multi += u"two";
    multi.push_back(u'\0');
    // Numbers may be signed, unsigned or hexadecimal, and negative ones are stored in two's
    // complement: -2147483648 as 0x80000000, and -2 in 64 bits as all ones except the lowest bit.
    // Type names and hexadecimal digits are taken in either case. An empty text is still stored
    // with its terminator, two bytes, while empty binary data has none.
    const struct {
        const char* type;
        const char* value;
        DWORD storedType;
        std::vector<BYTE> data;
    } cases[] = {
        {"REG_SZ", "Größe", REG_SZ, TextBytes(u"Größe")},
        {"reg_sz", "", REG_SZ, TextBytes(u"")},
        {"REG_EXPAND_SZ", "%HOME%", REG_EXPAND_SZ, TextBytes(u"%HOME%")},
        {"REG_DWORD", "4294967295", REG_DWORD, LittleEndian(0xFFFFFFFFu, 4)},
        {"REG_DWORD", "-1", REG_DWORD, LittleEndian(0xFFFFFFFFu, 4)},
        {"REG_DWORD", "-2147483648", REG_DWORD, LittleEndian(0x80000000u, 4)},
        {"REG_DWORD", "0x1F", REG_DWORD, LittleEndian(31, 4)},
        {"REG_QWORD", "18446744073709551615", REG_QWORD, LittleEndian(~std::uint64_t{0}, 8)},
        {"REG_QWORD", "-2", REG_QWORD, LittleEndian(~std::uint64_t{1}, 8)},
        {"REG_QWORD", "0x100000000", REG_QWORD, LittleEndian(std::uint64_t{1} << 32, 8)},
        {"REG_BINARY", "00ff10Ab", REG_BINARY, {0x00, 0xFF, 0x10, 0xAB}},
        {"REG_BINARY", "", REG_BINARY, {}},
        {"REG_NONE", "01", REG_NONE, {0x01}},
        {"REG_MULTI_SZ", "one\\0two", REG_MULTI_SZ, TextBytes(multi)},
        {"REG_MULTI_SZ", "", REG_MULTI_SZ, TextBytes(u"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        // The same value is written in each round, so reg-set must also replace a value of another
        // type and length.
        SetValue("HKCU\\Software\\Typed", "Value", c.type, c.value);
        const RawValue stored = ReadRaw(HKEY_CURRENT_USER, u"Software\\Typed", u"Value");
        ASSERT_EQ(stored.status, ERROR_SUCCESS);
        EXPECT_EQ(stored.type, c.storedType);
        EXPECT_EQ(stored.data, c.data);
    }
}

TEST_F(PropsetRegistryTest, KeysNameTheirRootInLongOrShortFormInAnyCase) {
    const struct {
        const char* key;
        // Where the test process looks for the value. For HKEY_CLASSES_ROOT this is another root:
        // the names below it live in the machine hive under SOFTWARE\Classes, so "HKCR\F" must be
        // found as "SOFTWARE\Classes\F".
        HKEY root;
        const char16_t* path;
    } cases[] = {
        {"HKEY_CURRENT_USER\\Software\\A", HKEY_CURRENT_USER, u"Software\\A"},
        {"hkcu\\Software\\B", HKEY_CURRENT_USER, u"Software\\B"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\C", HKEY_LOCAL_MACHINE, u"SOFTWARE\\C"},
        {"HKLM\\SOFTWARE\\D", HKEY_LOCAL_MACHINE, u"SOFTWARE\\D"},
        {"HKEY_CLASSES_ROOT\\E", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\E"},
        {"HKCR\\F", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\F"},
        {"HKCU", HKEY_CURRENT_USER, u""}, // the root's own default value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SetValue(c.key, "", "REG_DWORD", "5");
        EXPECT_EQ(ReadRaw(c.root, c.path, u"").data, LittleEndian(5, 4));
        // The default value appears in the output under an empty name. If it were missing, the
        // lookup would give null and the comparison would fail.
        EXPECT_EQ(Read(c.key)[""], Entry("PT_UINT32", 5));
    }
}

TEST_F(PropsetRegistryTest, RegDeleteRemovesAValueOrAKeyWithEverythingBelowIt) {
    // Gives the doomed key a subkey with a value, so that deleting it has to remove a whole tree.
    SetValue("HKCU\\Software\\Doomed\\Deeper", "Inner", "REG_DWORD", "1");
    SetValue("HKCU\\Software\\Doomed", "Gone", "REG_DWORD", "2");
    SetValue("HKCU\\Software\\Doomed", "Stays", "REG_DWORD", "3");
    SetValue("HKCU\\Software\\Sibling", "Stays", "REG_DWORD", "4");

    // With a value name the command removes just that value. The key stays, as the successful read
    // of "Stays" below shows.
    PropsetResult result = Run({"reg-delete", "HKCU\\Software\\Doomed", "Gone"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, u"Software\\Doomed", u"Gone").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, u"Software\\Doomed", u"Stays").status, ERROR_SUCCESS);

    // Without a value name the same command removes the key itself, including the "Stays" value
    // and the "Deeper" subkey that are still in it.
    result = Run({"reg-delete", "HKCU\\Software\\Doomed"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Doomed"));
    // The neighbouring key must not be touched by the recursive delete.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Sibling"));
}

TEST_F(PropsetRegistryTest, EveryFailureIsOneLineOnStandardErrorAndExitStatusOne) {
    SetValue("HKCU\\Software\\Present", "Value", "REG_DWORD", "1");
    SetValue("HKCU\\Software\\Closed", "Value", "REG_DWORD", "1");
    LockKey(HKEY_CURRENT_USER, u"Software\\Closed", Lock::ReadOnly);
    const std::string good = JsonFile("good.json", R"({"v": {"type": "PT_UINT32", "value": 1}})");
    const std::string notJson = JsonFile("bad.json", R"({"v": )");
    const std::string wrongForm = JsonFile("form.json", R"({"v": 1})");
    const std::string cases = JsonFile("case.json", R"({"Name": {"type": "PT_UINT32", "value": 1},
                                                        "NAME": {"type": "PT_UINT32", "value": 2}})");
    const std::string nested = JsonFile("nested.json", R"({"Outer": {"type": "PT_SET", "value": {
        "Sub": {"type": "PT_SET", "value": {}}, "sub": {"type": "PT_SET", "value": {}}}}})");
    const std::string slash = JsonFile("slash.json", R"({"a\\b": {"type": "PT_SET", "value": {}}})");
    const std::string longName =
        JsonFile("long.json", "{\"" + std::string(256, 'k') + "\": {\"type\": \"PT_SET\", \"value\": {}}}");

    const struct {
        std::vector<std::string> args;
        const char* says;
        int status = 1; // 2 for a command line that is wrong
    } failures[] = {
        {{"reg-read", "HKCU\\Software\\Missing"}, "HKCU\\Software\\Missing: no such key"},
        {{"reg-read"}, "usage: propset reg-read", 2},
        {{"reg-read", "HKCU\\A", "HKCU\\B"}, "usage: propset reg-read", 2},
        {{"reg-read", "--depth", "x", "HKCU"}, "--depth takes a number", 2},
        {{"reg-read", "--depth", "4294967296", "HKCU"}, "--depth takes a number", 2},
        {{"reg-read", "--depth", "-1", "HKCU"}, "--depth takes a number", 2},
        {{"reg-read", "--depth"}, "--depth needs a number", 2},
        {{"reg-read", "--flush", "HKCU"}, "unknown option \"--flush\"", 2},
        {{"reg-read", "HKEY_USERS\\x"}, "is not a registry key"},
        {{"reg-read", "Software\\x"}, "is not a registry key"},
        {{"reg-read", "HKCU\\Software\\Closed\\\\Twice"}, "HKCU\\Software\\Closed\\\\Twice: "},
        {{"reg-write", "HKCU\\Software\\W", Folder() + "/none.json"}, "none.json cannot be opened"},
        {{"reg-write", "HKCU\\Software\\W", notJson}, "bad.json: not JSON"},
        {{"reg-write", "HKCU\\Software\\W", wrongForm}, "form.json: entry \"v\""},
        {{"reg-write", "HKCU\\Software\\W", cases}, "the registry does not tell names apart by case"},
        {{"reg-write", "HKCU\\Software\\W", nested}, "entries \"Outer/Sub\" and \"Outer/sub\""},
        {{"reg-write", "HKCU\\Software\\W", slash}, "cannot be empty or hold a '\\'"},
        {{"reg-write", "HKCU\\Software\\W", longName}, "longer than the registry's 255 characters"},
        {{"reg-write", "HKCU\\Software\\Closed", good}, "HKCU\\Software\\Closed: "},
        {{"reg-write", "--bogus", "HKCU\\Software\\W", good}, "unknown option \"--bogus\"", 2},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_DWORD", "4294967296"}, "is not a 32-bit integer"},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_DWORD", "-2147483649"}, "is not a 32-bit integer"},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_DWORD", "12abc"}, "is not a 32-bit integer"},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_QWORD", ""}, "is not a 64-bit integer"},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_BINARY", "abc"}, "is not hexadecimal bytes"},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_BINARY", "0g"}, "is not hexadecimal bytes"},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_MULTI_SZ", "a\\0\\0b"}, "cannot hold an empty text"},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_MULTI_SZ", "a\\0"}, "cannot hold an empty text"},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_LINK", "x"}, "unknown type \"REG_LINK\""},
        {{"reg-set", "HKCU\\Software\\S", "n", "REG_SZ"}, "usage: propset reg-set", 2},
        {{"reg-set", "HKCU\\Software\\Closed", "n", "REG_SZ", "x"}, "HKCU\\Software\\Closed: "},
        {{"reg-delete", "HKCU"}, "a root key cannot be deleted"},
        {{"reg-delete", "HKLM\\"}, "a root key cannot be deleted"},
        {{"reg-delete", "HKCU\\Software\\Missing"}, "no such key"},
        {{"reg-delete", "HKCU\\Software\\Present", "Absent"}, "no value \"Absent\""},
        {{"reg-delete", "HKCU\\Software\\Closed", "Value"}, "HKCU\\Software\\Closed: "},
        {{"reg-frob"}, "unknown registry command", 2},
    };
    for (const auto& failure : failures) {
        std::string call;
        for (const std::string& arg : failure.args)
            call += " " + arg;
        SCOPED_TRACE(call);
        const PropsetResult result = Run(failure.args);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, failure.status);
        EXPECT_EQ(result.out, "");
        ASSERT_EQ(result.ErrLines().size(), 1u) << result.err;
        EXPECT_EQ(result.err.rfind("propset: " + failure.args[0] + ": ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(failure.says), std::string::npos) << result.err;
    }
    // Nothing of the refused sets reached the registry, and the closed key kept its value.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\W"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\S"));
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, u"Software\\Closed", u"Value").data, LittleEndian(1, 4));
}

TEST_F(PropsetRegistryTest, AChildThatCannotBeWrittenFailsTheCommandAfterItsSiblingsAreWritten) {
    // Creates B with the value 0 before it is locked, so that an unchanged 0 can later be told
    // from the 2 in the file.
    SetValue("HKCU\\Software\\Partly\\B", "v", "REG_DWORD", "0");
    LockKey(HKEY_CURRENT_USER, u"Software\\Partly\\B", Lock::ReadOnly);
    const std::string file = JsonFile("partly.json", R"({
        "A": {"type": "PT_SET", "value": {"v": {"type": "PT_UINT32", "value": 1}}},
        "B": {"type": "PT_SET", "value": {"v": {"type": "PT_UINT32", "value": 2}}},
        "C": {"type": "PT_SET", "value": {"v": {"type": "PT_UINT32", "value": 3}}}
    })");

    // Unlike a partial read, a partial write ends with exit status 1, so it is run directly
    // instead of through Write.
    const PropsetResult result = Run({"reg-write", "HKCU\\Software\\Partly", file});
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(result.ErrLines().size(), 1u) << result.err;
    EXPECT_NE(result.err.find("1 child set(s) could not be written"), std::string::npos) << result.err;
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, u"Software\\Partly\\A", u"v").data, LittleEndian(1, 4));
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, u"Software\\Partly\\B", u"v").data, LittleEndian(0, 4));
    // C comes after B in the set, so its new value shows that the failure on B did not stop the
    // rest.
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, u"Software\\Partly\\C", u"v").data, LittleEndian(3, 4));
}

// ---- several writers, and a writer killed midway ----

// A set of `count` values named v000000 ... in the JSON form; value i is salt + i.
std::string ManyValues(int count, std::uint32_t salt) {
    // Six padded digits make name order equal number order, v000002 before v000010. The file
    // therefore lists its entries in the order reg-read prints them, which the order-sensitive
    // comparisons need.
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        // An entry takes at most 55 characters, with the leading comma and a ten-digit value, so
        // it fits with its terminator for the counts used here.
        char entry[80];
        // The separator goes before each entry but the first, which leaves no trailing comma for
        // the parser to reject.
        std::snprintf(entry, sizeof entry, "%s\"v%06d\": {\"type\": \"PT_UINT32\", \"value\": %u}",
                      i ? ", " : "", i, salt + static_cast<std::uint32_t>(i));
        text += entry;
    }
    return text + "}";
}

TEST_F(PropsetRegistryTest, TwoWritersOfOneHiveAtOnceLoseNothing) {
    constexpr int kCount = 3000;
    // The two ranges do not overlap, 1000000 to 1002999 against 2000000 to 2002999, so a value
    // that landed in the wrong key would show.
    const std::string first = JsonFile("first.json", ManyValues(kCount, 1000000));
    const std::string second = JsonFile("second.json", ManyValues(kCount, 2000000));
    SetValue("HKLM\\SOFTWARE\\Writers", "before", "REG_DWORD", "1"); // the hive exists

    // PropsetRun starts the program and returns while it runs. Both are started before either is
    // waited for, so that their writes can overlap in the same hive.
    PropsetRun one(Registry(), {"reg-write", "HKLM\\SOFTWARE\\Writers\\First", first});
    PropsetRun two(Registry(), {"reg-write", "HKLM\\SOFTWARE\\Writers\\Second", second});
    ASSERT_TRUE(one.Started());
    ASSERT_TRUE(two.Started());
    const PropsetResult oneResult = one.Finish();
    const PropsetResult twoResult = two.Finish();
    EXPECT_EQ(oneResult.exitCode, 0) << oneResult.err;
    EXPECT_EQ(twoResult.exitCode, 0) << twoResult.err;

    // Compares the complete sets, so a single value lost to the other writer fails the test.
    EXPECT_EQ(Read("HKLM\\SOFTWARE\\Writers\\First"), ordered_json::parse(ReadWholeFile(first)));
    EXPECT_EQ(Read("HKLM\\SOFTWARE\\Writers\\Second"), ordered_json::parse(ReadWholeFile(second)));
}

TEST_F(PropsetRegistryTest, AWriterKilledMidwayLeavesTheOldSetOrTheWholeNewOne) {
    constexpr int kCount = 8000;
    const std::string oldFile = JsonFile("old.json", ManyValues(kCount, 3));
    const std::string newFile = JsonFile("new.json", ManyValues(kCount, 7));
    const ordered_json oldSet = ordered_json::parse(ReadWholeFile(oldFile));
    const ordered_json newSet = ordered_json::parse(ReadWholeFile(newFile));
    SetValue("HKCU\\Software\\Crash", "before", "REG_DWORD", "1");

    // Where the system has no registry transactions, a set is written one value at a time.
    const bool transactions = RegistryHasTransactions();

    // Runs that stop themselves before, in and after a whole write: a set of kCount values passes
    // more than kCount write points (one before each value), and a run whose stop lies beyond its
    // last point ends normally.
    for (int step = 0; step <= 10; ++step) {
        const std::uint64_t stop = std::uint64_t{kCount} * step * 12 / 100 + 1;
        SCOPED_TRACE("stopped at write point " + std::to_string(stop));
        const std::string key = "HKCU\\Software\\Crash\\Set" + std::to_string(step);
        Write(key, oldFile);
        PropsetRun run(Registry(), {"reg-write", key, newFile}, {testsupport::StopAtWrite(stop)});
        ASSERT_TRUE(run.Started());
        const PropsetResult result = run.Finish();
        if (stop <= kCount)
            EXPECT_TRUE(result.killedItself) << "ended with " << result.exitCode << ": " << result.err;
        else
            EXPECT_TRUE(result.killedItself || result.exitCode == 0) << result.err;

        Reconnect();
        const ordered_json stored = Read(key);
        if (transactions) {
            EXPECT_TRUE(stored == oldSet || stored == newSet) << "a mix of " << stored.size() << " values";
        } else {
            // Every value is whole: the old one or the new one.
            ASSERT_EQ(stored.size(), oldSet.size());
            for (auto value = stored.begin(); value != stored.end(); ++value)
                EXPECT_TRUE(value.value() == oldSet[value.key()] || value.value() == newSet[value.key()])
                    << value.key();
        }
    }
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, u"Software\\Crash", u"before").data, LittleEndian(1, 4));

    // And the hive still takes sets.
    const std::string small = JsonFile("small.json", ManyValues(3, 40));
    Write("HKCU\\Software\\Crash\\After", small);
    EXPECT_EQ(Read("HKCU\\Software\\Crash\\After"), ordered_json::parse(ReadWholeFile(small)));
}

} // namespace
} // namespace registry_persistence_test
