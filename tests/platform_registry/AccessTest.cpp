// Key rights: owner and other users, inheritance, and what the checks refuse.
#include "tests/platform_registry/ChildProcess.h"
#include "tests/platform_registry/RegistryFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace registry_test {
namespace {

constexpr DWORD kOwnerReadWrite = REG_RIGHTS_OWNER_READ | REG_RIGHTS_OWNER_WRITE;

// A failed read is recorded as a test failure but does not stop the test; the caller then gets the
// struct as the call left it.
RegKeyAccess Access(HKEY key, const char16_t* path) {
    RegKeyAccess access;
    EXPECT_EQ(RegGetKeyAccess(key, path, &access), ERROR_SUCCESS);
    return access;
}

// Reads the present entry first and changes only its rights, so the owner stays who it was. An
// error from the read is returned as it is, and nothing is then written.
LONG SetRights(HKEY key, const char16_t* path, DWORD rights) {
    RegKeyAccess access;
    if (LONG rc = RegGetKeyAccess(key, path, &access); rc != ERROR_SUCCESS)
        return rc;
    access.rights = rights;
    return RegSetKeyAccess(key, path, &access);
}

TEST_F(RegistryTest, NewHivesBelongToTheirCreatorAndNewKeysInheritRights) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"A"));
    RegCloseKey(Create(HKEY_CURRENT_USER, u"A"));
    EXPECT_EQ(Access(HKEY_LOCAL_MACHINE, nullptr).ownerUid, geteuid());
    // The two roots start out differently: other users may read the machine's hive, but have no
    // rights in the current user's.
    EXPECT_EQ(Access(HKEY_LOCAL_MACHINE, nullptr).rights, kOwnerReadWrite | REG_RIGHTS_OTHERS_READ);
    EXPECT_EQ(Access(HKEY_CURRENT_USER, nullptr).rights, kOwnerReadWrite);
    EXPECT_EQ(Access(HKEY_CURRENT_USER, u"A").rights, kOwnerReadWrite);

    const DWORD shared = kOwnerReadWrite | REG_RIGHTS_OTHERS_READ | REG_RIGHTS_OTHERS_WRITE;
    ASSERT_EQ(SetRights(HKEY_LOCAL_MACHINE, u"A", shared), ERROR_SUCCESS);
    // One call makes both B and C. The rights set on A pass to B and from B to C, so the deepest
    // key shows the whole chain; it is looked up in lower case because key names compare without
    // regard to case.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"A\\B\\C"));
    EXPECT_EQ(Access(HKEY_LOCAL_MACHINE, u"a\\b\\c").rights, shared);
    EXPECT_EQ(Access(HKEY_LOCAL_MACHINE, u"A\\B").ownerUid, geteuid());
    // Changing a key's rights leaves the keys already below it as they are.
    ASSERT_EQ(SetRights(HKEY_LOCAL_MACHINE, u"A", kOwnerReadWrite), ERROR_SUCCESS);
    EXPECT_EQ(Access(HKEY_LOCAL_MACHINE, u"A\\B").rights, shared);

    RegKeyAccess access;
    EXPECT_EQ(RegGetKeyAccess(HKEY_LOCAL_MACHINE, u"Missing", &access), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegGetKeyAccess(HKEY_LOCAL_MACHINE, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    // Starts from the key's real entry, so that the rights value is the only thing wrong in the
    // next call.
    access = Access(HKEY_LOCAL_MACHINE, u"A");
    access.rights = 0x10;
    EXPECT_EQ(RegSetKeyAccess(HKEY_LOCAL_MACHINE, u"A", &access), ERROR_INVALID_PARAMETER);
    // The rights are valid again, which leaves the missing key as the only reason to fail.
    access.rights = kOwnerReadWrite;
    EXPECT_EQ(RegSetKeyAccess(HKEY_LOCAL_MACHINE, u"Missing", &access), ERROR_FILE_NOT_FOUND);
}

// The owner's own bits bind the owner too (root included): what a key's rights say holds for everyone.
TEST_F(RegistryTest, OwnerBitsAreCheckedAtOpenAndHandlesKeepWhatTheyWereOpenedWith) {
    // This handle stays open to the end of the test and reads once more after the rights have been
    // taken away and given back.
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Locked");
    ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Locked", 0, KEY_READ, &reader), ERROR_SUCCESS);

    // Leaves the owner writing without reading, so each open below that asks for reading must
    // fail.
    ASSERT_EQ(SetRights(HKEY_LOCAL_MACHINE, u"Locked", REG_RIGHTS_OWNER_WRITE), ERROR_SUCCESS);
    HKEY denied = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Locked", 0, KEY_READ, &denied), ERROR_ACCESS_DENIED);
    // A request for more than the rights allow is refused as a whole, not cut down to the part
    // that is allowed.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Locked", 0, KEY_ALL_ACCESS, &denied), ERROR_ACCESS_DENIED);
    // The key exists, so this call only opens it, and it meets the same check as RegOpenKeyExW.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Locked", 0, nullptr, 0, KEY_QUERY_VALUE, nullptr, &denied,
                              nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(denied, nullptr);
    // A handle opened before the change keeps its access, as handles do.
    EXPECT_EQ(ReadDword(reader, u"v"), 1u);
    RegCloseKey(reader);

    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Locked", 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(writer, u"v", 2), ERROR_SUCCESS);
    DWORD size = 4;
    DWORD value = 0;
    // The handle may write this value but not read it back: setting and querying are separate
    // rights of a handle. The two enumerations below are refused for the same reason.
    EXPECT_EQ(RegQueryValueExW(writer, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_ACCESS_DENIED);
    char16_t name[8];
    DWORD length = 8;
    EXPECT_EQ(RegEnumValueW(writer, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegEnumKeyExW(writer, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(writer);

    // MAXIMUM_ALLOWED gives what the rights allow.
    HKEY most = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Locked", 0, 0x02000000, &most), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(most, u"w", 3), ERROR_SUCCESS);
    // Asks only for the size, with no buffer for the data, and even that counts as reading.
    EXPECT_EQ(RegQueryValueExW(most, u"w", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(most);

    // The owner can always give the rights back.
    ASSERT_EQ(SetRights(HKEY_LOCAL_MACHINE, u"Locked", kOwnerReadWrite), ERROR_SUCCESS);
    // Finds the 3 written through the other handle, so that write did reach the key although its
    // writer could not read it.
    EXPECT_EQ(ReadDword(key, u"w"), 3u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, HandlesOnlyDoWhatTheyWereOpenedFor) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"K"));
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(reader, u"v", 1), ERROR_ACCESS_DENIED);
    // No value v exists, since the write above was refused. The answer is still access denied and
    // not file not found, so the handle's access decides before the value is looked for.
    EXPECT_EQ(RegDeleteValueW(reader, u"v"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(reader, u"Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    // The refused call left no half-made key behind.
    EXPECT_TRUE(SubkeyNames(reader).empty());
    RegCloseKey(reader);
}

TEST_F(RegistryTest, RootRightsAreCheckedOnCallsMadeThroughTheRoot) {
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"v", 1), ERROR_SUCCESS);
    // A root is used without being opened first, so no access was fixed at an open. The new rights
    // therefore count from the very next call.
    ASSERT_EQ(SetRights(HKEY_CURRENT_USER, nullptr, REG_RIGHTS_OWNER_READ), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"v", 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(HKEY_CURRENT_USER, u"v"), ERROR_ACCESS_DENIED);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"New", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    // Reading is still allowed, and the 1 shows that neither the refused write nor the refused
    // delete touched the value.
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"v"), 1u);
    // This works although the root gives no write right at the moment: the owner may change the
    // rights whatever they are.
    ASSERT_EQ(SetRights(HKEY_CURRENT_USER, nullptr, REG_RIGHTS_OWNER_WRITE), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"v", nullptr, nullptr, nullptr, &size),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"v", 2), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeletingNeedsWriteRightsOnEveryKeyThatGoes) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"T\\A\\Guarded"));
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"T\\B"));
    // The guarded key lies two levels below T, so deleting T has to look at the whole tree and not
    // just at its top.
    ASSERT_EQ(SetRights(HKEY_LOCAL_MACHINE, u"T\\A\\Guarded", REG_RIGHTS_OWNER_READ), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"T\\A\\Guarded"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"T"), ERROR_ACCESS_DENIED);
    // Nothing went: the refusal is all or nothing.
    HKEY t = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"T", 0, KEY_READ, &t), ERROR_SUCCESS);
    // A is still there, and so is B, which has nothing guarded in it and could have been deleted
    // by itself.
    EXPECT_EQ(SubkeyNames(t), (std::vector<std::u16string>{u"A", u"B"}));
    RegCloseKey(t);
    // The same call succeeds on a branch in which every key may be written.
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"T\\B"), ERROR_SUCCESS);
}

// Another user, in a child process that became "nobody". Needs root to change user.
class OtherUserTest : public RegistryTest {
protected:
    // The skip returns from this method, so without root neither the base class's SetUp nor the
    // test body runs.
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "changing to another user needs root";
        RegistryTest::SetUp();
    }
    // Lets the other user reach the hive file itself, so that only the key rights decide.
    void ShareHiveFiles() {
        // Call this once the keys are made and before the child starts: chmod needs the hive file
        // to exist. A failed check ends only this method, not the test that called it.
        RegCloseHiveConnections(); // the journal files go with the last connection
        ASSERT_EQ(chmod(Folder().c_str(), 0777), 0);
        ASSERT_EQ(chmod(SystemHive().c_str(), 0666), 0);
    }
};

TEST_F(OtherUserTest, RightsForOthersAreEnforced) {
    const DWORD othersRead = kOwnerReadWrite | REG_RIGHTS_OTHERS_READ;
    const DWORD othersAll = othersRead | REG_RIGHTS_OTHERS_WRITE;
    // Makes three keys owned by root that differ only in what others may do: nothing, read, or
    // read and write. Each value is written before the rights are set.
    for (const auto& [path, rights] : {std::pair{u"Private", kOwnerReadWrite},
                                       std::pair{u"ReadOnly", othersRead}, std::pair{u"Open", othersAll}}) {
        HKEY key = Create(HKEY_LOCAL_MACHINE, path);
        ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(SetRights(HKEY_LOCAL_MACHINE, path, rights), ERROR_SUCCESS);
    }
    ShareHiveFiles();

    // The child reports its results in order and the parent compares the whole list, so the number
    // beside each call is its place in the expected list. A call added in the middle moves all the
    // later ones.
    const ChildResult child = RunInChild(
        [](const std::function<void(std::int32_t)>& report) {
            HKEY key = nullptr;
            report(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Private", 0, KEY_READ, &key));  // 0
            report(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"ReadOnly", 0, KEY_READ, &key)); // 1
            DWORD value = 0, size = 4;
            // Uses the handle from report 1, so reports 2 and 3 mean something only if that open
            // succeeded.
            report(
                RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size)); // 2
            report(static_cast<std::int32_t>(value));                                                   // 3
            RegCloseKey(key);
            report(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"ReadOnly", 0, KEY_WRITE, &key)); // 4
            report(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"ReadOnly\\Sub", 0, nullptr, 0, KEY_READ, nullptr,
                                   &key,
                                   nullptr));                                            // 5
            report(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Open", 0, KEY_ALL_ACCESS, &key)); // 6
            const DWORD two = 2;
            report(RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4)); // 7
            // Names the owner the key already has, so this is no attempt to give it away. It is
            // refused because the caller is not the owner, even though others have every read and
            // write right on this key.
            RegKeyAccess access{0, REG_RIGHTS_ALL};
            access.ownerUid = 0;
            report(RegSetKeyAccess(key, nullptr, &access)); // 8: not the owner
            RegCloseKey(key);
            report(RegSetValueExW(HKEY_LOCAL_MACHINE, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two),
                                  4));                              // 9: the root gives others read only
            // Neither this key nor the root above it lets others write.
            report(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"ReadOnly")); // 10
            return 0;
        },
        kNobody);
    // Checked first, because an exit code means something only for a child that ended normally.
    ASSERT_TRUE(child.exitedNormally);
    ASSERT_EQ(child.exitCode, 0);
    // Four results to a row: 0 to 3, 4 to 7, then 8 to 10. The plain 1 at place 3 is the value
    // read from ReadOnly, not an error code.
    const std::vector<std::int32_t> expected = {
        ERROR_ACCESS_DENIED, ERROR_SUCCESS,       ERROR_SUCCESS,      1,
        ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS,      ERROR_SUCCESS,
        ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED};
    EXPECT_EQ(child.reports, expected);

    // What the other user was allowed to write arrived; nothing else changed.
    HKEY open = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Open", 0, KEY_READ, &open), ERROR_SUCCESS);
    // The 2 comes from report 7 and replaces the 1 written by the parent.
    EXPECT_EQ(ReadDword(open, u"v"), 2u);
    RegCloseKey(open);
    EXPECT_EQ(Access(HKEY_LOCAL_MACHINE, u"Open").ownerUid, 0u);
    // ReadOnly was not deleted by the last call, and the root has no value from report 9.
    EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE),
              (std::vector<std::u16string>{u"Open", u"Private", u"ReadOnly"}));
    EXPECT_TRUE(ValueNames(HKEY_LOCAL_MACHINE).empty());
}

TEST_F(OtherUserTest, OnlyRootGivesAKeyToAnotherOwner) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Given"));
    // Others get no rights here, so whatever the child manages below it manages as the key's
    // owner.
    RegKeyAccess access{kNobody, kOwnerReadWrite};
    ASSERT_EQ(RegSetKeyAccess(HKEY_LOCAL_MACHINE, u"Given", &access), ERROR_SUCCESS);
    ShareHiveFiles();

    const ChildResult child = RunInChild(
        [](const std::function<void(std::int32_t)>& report) {
            RegKeyAccess mine{kNobody, REG_RIGHTS_ALL};
            report(RegSetKeyAccess(HKEY_LOCAL_MACHINE, u"Given", &mine)); // the owner changes the bits
            // Any user id other than the child's own would do; the rights are the same as in the
            // call before, so only the owner differs.
            RegKeyAccess away{1, REG_RIGHTS_ALL};
            report(RegSetKeyAccess(HKEY_LOCAL_MACHINE, u"Given", &away)); // but cannot give it away
            HKEY key = nullptr;
            // Needs the owner's write right on Given, which the key had from the start and keeps
            // in the new bits.
            report(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Given\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &key, nullptr));
            RegCloseKey(key);
            return 0;
        },
        kNobody);
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.reports, (std::vector<std::int32_t>{ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS}));
    EXPECT_EQ(Access(HKEY_LOCAL_MACHINE, u"Given").rights, static_cast<DWORD>(REG_RIGHTS_ALL));
    // The new key belongs to the user who made it, not to root, who made the hive.
    EXPECT_EQ(Access(HKEY_LOCAL_MACHINE, u"Given\\Mine").ownerUid, kNobody);
}

// A hive behind a symbolic link that another user made is refused, and the link's target is left
// alone; a link of the hive's own user is followed.
TEST_F(RegistryTest, AHiveBehindALinkOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to make";
    // An empty file, which SQLite would take as an empty database and write into.
    const std::string target = Folder() + "/elsewhere.db";
    { std::ofstream created(target); }
    ASSERT_EQ(::symlink(target.c_str(), UserHive().c_str()), 0);
    ASSERT_EQ(::lchown(UserHive().c_str(), 65534, 65534), 0);
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Planted", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              static_cast<LONG>(ERROR_CANT_ACCESS_FILE));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);

    RegCloseHiveConnections();
    std::filesystem::remove(target);
    ASSERT_EQ(::lchown(UserHive().c_str(), 0, 0), 0);
    key = Create(HKEY_CURRENT_USER, u"Software\\Own");
    ASSERT_NE(key, nullptr);
    RegCloseKey(key);
    EXPECT_TRUE(std::filesystem::is_symlink(UserHive()));
    EXPECT_TRUE(std::filesystem::exists(target));
}

} // namespace
} // namespace registry_test
