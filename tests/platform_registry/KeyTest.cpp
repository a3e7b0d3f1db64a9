// Keys: create, open, close, paths, deletion, the roots and where their hives live.
#include "tests/platform_registry/RegistryFixture.h"

#include <fstream>
#include <sys/stat.h>

namespace registry_test {
namespace {

// Runs the registry calls against hive files in the fixture's fresh folder and checks the result
// codes together with what reached the disk. Exists is a bare stat, so a test can tell a call that
// merely failed from one that also left a hive file behind. Keys are mostly made and values
// written through the fixture's helpers, while the calls under test are made directly. The folder
// variable is read by the whole process, so the tests that move it depend on TearDown to clear it.
bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

TEST_F(RegistryTest, CreateReportsNewThenExistingAndOpenFindsTheKey) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // The trailing backslash is accepted and adds no empty name: the second create, without it,
    // must find this same key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\Tool\\", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    ASSERT_EQ(SetDword(key, u"Level", 7), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Create on an existing key only opens it, so KEY_READ is enough here. Level still being 7
    // shows that nothing was reset on the way.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\Tool", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(ReadDword(key, u"Level"), 7u);
    RegCloseKey(key);

    // Corvane was never created by itself; it exists because creating the full path fills in the
    // keys between. Opening Tool relative to it must lead to the same key as the path from the
    // root.
    HKEY middle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane", 0, KEY_READ, &middle), ERROR_SUCCESS);
    HKEY tool = nullptr;
    ASSERT_EQ(RegOpenKeyExW(middle, u"Tool", 0, KEY_READ, &tool), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(tool, u"Level"), 7u);
    RegCloseKey(tool);
    RegCloseKey(middle);
}

TEST_F(RegistryTest, OpeningWhatIsMissingIsNotFound) {
    HKEY key = nullptr;
    // No hive yet: reading finds nothing and creates nothing.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"x", nullptr, &type, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, u"x"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE"), ERROR_FILE_NOT_FOUND);
    // Deletes count as much as reads here: a delete that finds no hive must not create one just to
    // look inside.
    EXPECT_FALSE(Exists(SystemHive()));
    EXPECT_FALSE(Exists(UserHive()));

    // One create makes both A and B and brings the system hive into being. After that a missing
    // sibling and a missing child give the same code as a missing hive did, and the user hive
    // stays absent because nothing was written to it.
    HKEY created = Create(HKEY_LOCAL_MACHINE, u"A\\B");
    RegCloseKey(created);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A\\C", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A\\B\\C", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Exists(SystemHive()));
    EXPECT_FALSE(Exists(UserHive()));
}

TEST_F(RegistryTest, BadPathsAndArgumentsAreRefused) {
    HKEY key = nullptr;
    const struct {
        const char16_t* path;
        LONG expected;
    } cases[] = {
        {u"\\Leading", ERROR_BAD_PATHNAME},
        {u"A\\\\B", ERROR_BAD_PATHNAME},
        {u"\\", ERROR_BAD_PATHNAME},
    };
    for (const auto& c : cases) {
        // The trace label narrows each UTF-16 unit to a char, which is lossless for these ASCII
        // paths. The longest has 8 units, so the cut at 12 drops nothing.
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)).substr(0, 12));
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  c.expected);
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, KEY_READ, &key), c.expected);
    }
    // Names may have 255 units, not more.
    const std::u16string longest = u"A\\" + std::u16string(255, u'x');
    // The limit holds for one name, not for the path: the accepted path has 257 units in total, 2
    // for the prefix and 255 for the name, and the refused one has 258.
    const std::u16string tooLong = u"A\\" + std::u16string(256, u'x');
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_INVALID_PARAMETER);
    // The first part, A, was a valid name, yet no file exists. The whole path is therefore checked
    // before anything is written, and a bad last name leaves no half-made path.
    EXPECT_FALSE(Exists(SystemHive()));
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, longest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // 0xD800 is a high surrogate with no low half after it, so the name is not valid UTF-16 and
    // has no Unicode translation.
    const char16_t loneSurrogate[] = {u'A', 0xD800, 0};
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, loneSurrogate, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_NO_UNICODE_TRANSLATION);
    // A exists by now, made on the way to the longest name. The refusals from here on thus come
    // from the arguments and cannot be mistaken for a missing key.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, 0x00000400, &key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(nullptr, u"A", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    // None of the refused calls created a key.
    EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{u"A"});
}

TEST_F(RegistryTest, EmptyPathOpensTheSameKeyAndRootsAreReturnedAsThemselves) {
    HKEY root = nullptr;
    // A null path on a root gives back the predefined handle itself, not a new one. Closing it
    // succeeds, so a caller can pair each open with a close without asking whether it holds a
    // root.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
    EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

    HKEY key = Create(HKEY_CURRENT_USER, u"Settings");
    ASSERT_EQ(SetDword(key, u"v", 3), ERROR_SUCCESS);
    HKEY again = nullptr;
    // An empty path on an ordinary key acts differently from one on a root: it yields a second
    // handle, and closing the first must not take the second with it.
    ASSERT_EQ(RegOpenKeyExW(key, u"", 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_NE(again, key);
    RegCloseKey(key);
    EXPECT_EQ(ReadDword(again, u"v"), 3u); // a handle of its own, still open
    RegCloseKey(again);
}

TEST_F(RegistryTest, ClosedHandlesAreRefusedWithoutHarm) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(key, u"v", 1), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    char16_t name[8];
    DWORD length = 8;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(key), ERROR_INVALID_HANDLE);
    // A number that no call handed out. It must be refused like a closed handle, which rules out
    // following a handle as a pointer before it is known to be valid.
    HKEY made = reinterpret_cast<HKEY>(std::uintptr_t{0x12345678});
    EXPECT_EQ(RegQueryInfoKeyW(made, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeletingKeys) {
    HKEY parent = Create(HKEY_LOCAL_MACHINE, u"P");
    HKEY child = Create(parent, u"Child");
    // The value and the open child handle are kept for later: the handle to see what a deleted key
    // answers, the value to see whether a remade key inherits it.
    ASSERT_EQ(SetDword(child, u"v", 1), ERROR_SUCCESS);
    HKEY grandchild = Create(child, u"Grand");
    RegCloseKey(grandchild);

    EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_ACCESS_DENIED); // it has a subkey
    EXPECT_EQ(RegDeleteKeyW(parent, u"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(parent, nullptr), ERROR_INVALID_PARAMETER);
    // The path removes only its last name, so Child survives this call and, now without subkeys,
    // can go in the next one. The changed case also shows that names match regardless of case.
    EXPECT_EQ(RegDeleteKeyW(parent, u"CHILD\\grand"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent, u"child"), ERROR_SUCCESS);

    // The open handle to the deleted key now reports that, on every call.
    EXPECT_EQ(SetDword(child, u"v", 2), ERROR_KEY_DELETED);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(child, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    char16_t name[8];
    DWORD length = 8;
    EXPECT_EQ(RegEnumValueW(child, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExW(child, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    HKEY below = nullptr;
    EXPECT_EQ(RegCreateKeyExW(child, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegFlushKey(child), ERROR_KEY_DELETED);
    // Closing still succeeds, unlike a second close of the same handle: the key is gone, but the
    // handle is valid until its owner gives it up.
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);

    // A key made again under the same name is a new key, not the deleted one.
    HKEY remade = Create(parent, u"Child");
    DWORD type = 0;
    // The old Child held v, so finding nothing here proves that no value of the deleted key came
    // back with the name.
    EXPECT_EQ(RegQueryValueExW(remade, u"v", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(remade);
    EXPECT_EQ(SubkeyNames(parent), std::vector<std::u16string>{u"Child"});
    RegCloseKey(parent);
}

TEST_F(RegistryTest, DeleteTreeRemovesEverythingBelow) {
    HKEY top = Create(HKEY_CURRENT_USER, u"Top");
    ASSERT_EQ(SetDword(top, u"kept?", 1), ERROR_SUCCESS);
    // Builds two branches below A and a separate key E. A and A\B get no value of their own; they
    // exist only as steps on the way to C and D.
    for (const char16_t* path : {u"A\\B\\C", u"A\\D", u"E"}) {
        HKEY key = Create(top, path);
        ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // With a name, the call removes that key as well as all below it, and leaves its sibling E
    // alone.
    EXPECT_EQ(RegDeleteTreeW(top, u"A"), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(top), std::vector<std::u16string>{u"E"});
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(top, u"A\\B\\C", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegDeleteTreeW(top, nullptr), ERROR_SUCCESS); // contents only
    EXPECT_TRUE(SubkeyNames(top).empty());
    EXPECT_TRUE(ValueNames(top).empty());
    // Top itself was not deleted, so its handle must go on working and not report a deleted key.
    EXPECT_EQ(SetDword(top, u"still usable", 2), ERROR_SUCCESS);
    RegCloseKey(top);
}

TEST_F(RegistryTest, ClassesRootIsSoftwareClassesOfTheSystemHive) {
    HKEY iface = nullptr;
    // Nothing there yet: not found for reads, empty for walks.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Interface", 0, KEY_READ, &iface), ERROR_FILE_NOT_FOUND);
    char16_t name[64];
    DWORD length = 64;
    EXPECT_EQ(RegEnumKeyExW(HKEY_CLASSES_ROOT, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    HKEY written = Create(HKEY_CLASSES_ROOT, u"Interface\\{00000000-0000-0000-C000-000000000046}");
    ASSERT_EQ(SetText(written, nullptr, u"IUnknown"), ERROR_SUCCESS);
    RegCloseKey(written);

    HKEY viaMachine = nullptr;
    // Reads through the other root with nearly every part in a different case, so this passes only
    // if both the mapping to SOFTWARE\Classes and the caseless matching work.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            u"Software\\CLASSES\\interface\\{00000000-0000-0000-c000-000000000046}", 0,
                            KEY_READ, &viaMachine),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    // The text was written under a null name and is read under an empty one; both mean the key's
    // default value.
    ASSERT_EQ(Read(viaMachine, u"", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data())), u"IUnknown");
    RegCloseKey(viaMachine);

    // A value set on the root itself, with no subkey in between, has to land on SOFTWARE\Classes
    // and not on the top of the hive.
    EXPECT_EQ(SetDword(HKEY_CLASSES_ROOT, u"direct", 5), ERROR_SUCCESS);
    HKEY classes = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes", 0, KEY_READ, &classes), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(classes, u"direct"), 5u);
    EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT), std::vector<std::u16string>{u"Interface"});
    RegCloseKey(classes);
    EXPECT_FALSE(Exists(UserHive()));
}

TEST_F(RegistryTest, HandlesKeepTheirHiveWhenTheFolderChanges) {
    HKEY first = Create(HKEY_LOCAL_MACHINE, u"K");
    ASSERT_EQ(SetDword(first, u"v", 1), ERROR_SUCCESS);

    char pattern[] = "/tmp/harvestor-registry-second-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string second = pattern;
    // Changes the folder while a handle is open. The lookups that follow must use the new value,
    // so the location cannot be fixed once at the first call.
    setenv("HARVESTOR_REGISTRY_DIR", second.c_str(), 1);
    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    std::string path;
    ASSERT_EQ(RegGetHiveFile(HKEY_LOCAL_MACHINE, &path), ERROR_SUCCESS);
    EXPECT_EQ(path, second + "/system.db");

    EXPECT_EQ(SetDword(first, u"v", 2), ERROR_SUCCESS); // still the first folder's hive
    EXPECT_EQ(ReadDword(first, u"v"), 2u);
    RegCloseKey(first);
    // Connections are closed before the second folder is removed, in the same order as TearDown,
    // so that no hive is open while its file is deleted.
    RegCloseHiveConnections();
    setenv("HARVESTOR_REGISTRY_DIR", Folder().c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(second, ignored);
}

TEST_F(RegistryTest, HiveLocationsWithoutRelocation) {
    // Takes back what SetUp set, so the default places apply. The system hive now lies outside the
    // test folder, which is why the test only asks for its path and writes solely to the user
    // hive.
    unsetenv("HARVESTOR_REGISTRY_DIR");
    const std::string data = Folder() + "/xdg";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string path;
    ASSERT_EQ(RegGetHiveFile(HKEY_LOCAL_MACHINE, &path), ERROR_SUCCESS);
    EXPECT_EQ(path, "/var/lib/harvestor/registry/system.db");
    ASSERT_EQ(RegGetHiveFile(HKEY_CLASSES_ROOT, &path), ERROR_SUCCESS);
    EXPECT_EQ(path, "/var/lib/harvestor/registry/system.db");
    ASSERT_EQ(RegGetHiveFile(HKEY_CURRENT_USER, &path), ERROR_SUCCESS);
    EXPECT_EQ(path, data + "/harvestor/registry/user.db");

    // The user hive and its folders appear on the first write, private to the user.
    HKEY key = Create(HKEY_CURRENT_USER, u"K");
    RegCloseKey(key);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask keeps the group and other bits: 0600 gives 0 and passes, while 0644 leaves 0044 and
    // fails.
    EXPECT_EQ(info.st_mode & 0077, 0u);

    // A relative XDG_DATA_HOME is not valid: the home folder's .local/share is used.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    const std::string home = Folder() + "/home";
    const char* oldHome = std::getenv("HOME");
    // Copied before setenv, because the pointer from getenv may no longer be good once the
    // variable changes. The pointer itself is later only compared with null, to tell an unset HOME
    // from an empty one.
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(RegGetHiveFile(HKEY_CURRENT_USER, &path), ERROR_SUCCESS);
    EXPECT_EQ(path, home + "/.local/share/harvestor/registry/user.db");
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
}

TEST_F(RegistryTest, AFileThatIsNotAHiveIsRefusedAndKeptIntact) {
    const std::string text = "these are somebody's notes, not a hive\n";
    {
        // The inner block closes the stream, so the text is in the file before the first registry
        // call opens it.
        std::ofstream file(SystemHive(), std::ios::binary);
        file << text;
    }
    HKEY key = nullptr;
    // The answer must differ from not found: a caller that took this for an absent hive might go
    // on to create one over the file.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_BADDB);
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"v", 1), ERROR_BADDB);
    std::ifstream file(SystemHive(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, text);
}

} // namespace
} // namespace registry_test
