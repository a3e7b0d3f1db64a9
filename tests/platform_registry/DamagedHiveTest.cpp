// Hives damaged behind the registry's back: rows that the registry never writes (names longer than
// its limits or other than their stored length says, types beyond 32 bits, key names with '\'),
// and random bytes over the file. Every call that meets the damage fails with ERROR_BADDB, no length
// taken from the hive sizes anything unchecked, and `propset reg-read` of such a key fails in one
// line with exit status 1 instead of printing part of the key as if it were all.
#include "tests/platform_registry/RegistryFixture.h"
#include "tests/support/Process.h"

#include <sqlite3.h>

#include <fstream>
#include <random>
#include <string>

namespace registry_test {
namespace {

class DamagedHiveTest : public RegistryTest {
public:
    // HKLM\SOFTWARE\Damaged with the values "alpha" and "beta" and the subkey "Sub" with the value
    // "gamma"; and 30 subkeys of 100 values each below HKLM\SOFTWARE\Many when `many`.
    void WriteKeys(bool many) {
        HKEY damaged = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Damaged");
        EXPECT_EQ(SetDword(damaged, u"alpha", 1), ERROR_SUCCESS);
        EXPECT_EQ(SetText(damaged, u"beta", u"text"), ERROR_SUCCESS);
        HKEY sub = Create(damaged, u"Sub");
        EXPECT_EQ(SetDword(sub, u"gamma", 3), ERROR_SUCCESS);
        RegCloseKey(sub);
        RegCloseKey(damaged);
        for (int k = 0; many && k < 30; ++k) {
            const std::u16string path = u"SOFTWARE\\Many\\Key" + std::u16string(1, char16_t(u'A' + k / 10)) +
                                        std::u16string(1, char16_t(u'0' + k % 10));
            HKEY key = Create(HKEY_LOCAL_MACHINE, path.c_str());
            for (int v = 0; v < 100; ++v) {
                const std::u16string name = u"Value" + std::u16string(1, char16_t(u'0' + v / 10)) +
                                            std::u16string(1, char16_t(u'0' + v % 10));
                EXPECT_EQ(SetText(key, name.c_str(), u"some text to fill the pages of the hive with"),
                          ERROR_SUCCESS);
            }
            RegCloseKey(key);
        }
        RegCloseHiveConnections(); // the last connection folds the write-ahead log into the file
    }

    // Runs `sql` on the system hive itself.
    void Damage(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(SystemHive().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // Walks the key and everything below it as a reader of the whole key does; the first failure.
    static LONG Walk(HKEY parent, const char16_t* path) {
        HKEY key = nullptr;
        LONG rc = RegOpenKeyExW(parent, path, 0, KEY_READ, &key);
        if (rc != ERROR_SUCCESS)
            return rc;
        DWORD longestSubkey = 0, longestValue = 0, largest = 0;
        rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longestSubkey, nullptr, nullptr,
                              &longestValue, &largest, nullptr, nullptr);
        std::vector<char16_t> name(std::max(longestSubkey, longestValue) + std::size_t{1});
        std::vector<BYTE> data(largest + 1);
        for (DWORD index = 0; rc == ERROR_SUCCESS; ++index) {
            DWORD length = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size());
            rc = RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, data.data(), &size);
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            rc = ERROR_SUCCESS;
        for (DWORD index = 0; rc == ERROR_SUCCESS; ++index) {
            DWORD length = static_cast<DWORD>(name.size());
            rc = RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_SUCCESS)
                rc = Walk(key, name.data());
        }
        RegCloseKey(key);
        return rc == ERROR_NO_MORE_ITEMS ? LONG{ERROR_SUCCESS} : rc;
    }

    testsupport::ProcessResult RegRead(const std::string& key) {
        return testsupport::RunProgram(PROPSET_PROGRAM, {"reg-read", key});
    }
};

TEST_F(DamagedHiveTest, RowsTheRegistryNeverWritesMakeADamagedHive) {
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"a value name of 4,000,000,000 units", "UPDATE vals SET units = 4000000000 WHERE name = 'alpha'"},
        {"a value name longer than 16383 units", "UPDATE vals SET units = 100000 WHERE name = 'alpha'"},
        {"a value name's stored length not its own", "UPDATE vals SET units = 3 WHERE name = 'alpha'"},
        {"a value name that is not UTF-8",
         "UPDATE vals SET name = CAST(x'ff41' AS TEXT) WHERE name = 'beta'"},
        {"a value name folded as another", "UPDATE vals SET folded = 'other' WHERE name = 'beta'"},
        {"a value type beyond 32 bits", "UPDATE vals SET type = 4294967297 WHERE name = 'beta'"},
        {"a subkey's value name too long", "UPDATE vals SET units = 20000 WHERE name = 'gamma'"},
        {"a key name longer than 255 units", "UPDATE keys SET units = 300 WHERE name = 'Sub'"},
        {"a key name with a backslash",
         "UPDATE keys SET name = 'S\\b', folded = 's\\b', units = 3 WHERE name = 'Sub'"},
        {"an empty key name", "UPDATE keys SET name = '', folded = '', units = 0 WHERE name = 'Sub'"},
    };
    for (const auto& c : cases) {
        RegCloseHiveConnections();
        std::filesystem::remove(SystemHive());
        WriteKeys(false);
        Damage(c.sql);
        EXPECT_EQ(Walk(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Damaged"), ERROR_BADDB) << c.what;
        RegCloseHiveConnections();

        const testsupport::ProcessResult read = RegRead("HKLM\\SOFTWARE\\Damaged");
        EXPECT_EQ(read.exitCode, 1) << c.what << "\n" << read.out << read.err;
        EXPECT_EQ(read.out, "") << c.what;
        EXPECT_EQ(std::count(read.err.begin(), read.err.end(), '\n'), 1) << c.what << "\n" << read.err;
        EXPECT_NE(read.err.find("HKLM\\SOFTWARE\\Damaged"), std::string::npos) << read.err;
    }
}

TEST_F(DamagedHiveTest, RandomBytesOverTheHiveGiveTheWholeKeyOrOneLineAndStatusOne) {
    WriteKeys(true);
    const testsupport::ProcessResult whole = RegRead("HKLM\\SOFTWARE\\Many");
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string file = SystemHive();
    const auto size = static_cast<std::streamoff>(std::filesystem::file_size(file));
    std::mt19937 random(25);
    std::size_t failed = 0;
    for (int round = 0; round < 8; ++round) {
        // A fresh copy of the written hive each round, damaged in one stretch of its pages.
        std::filesystem::copy_file(file, Folder() + "/written.db",
                                   std::filesystem::copy_options::overwrite_existing);
        {
            std::fstream hive(file, std::ios::in | std::ios::out | std::ios::binary);
            const std::streamoff at = size / 4 + static_cast<std::streamoff>(random() % (size / 2));
            hive.seekp(at);
            for (int i = 0; i < 6000 && at + i < size; ++i)
                hive.put(static_cast<char>(random() & 0xFF));
        }
        const testsupport::ProcessResult read = RegRead("HKLM\\SOFTWARE\\Many");
        if (read.exitCode == 0) {
            EXPECT_EQ(read.out, whole.out) << "round " << round << ": a part taken for the whole key";
        } else {
            ++failed;
            EXPECT_EQ(read.exitCode, 1) << read.err;
            EXPECT_EQ(read.out, "");
            EXPECT_EQ(std::count(read.err.begin(), read.err.end(), '\n'), 1) << read.err;
        }
        std::filesystem::copy_file(Folder() + "/written.db", file,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The damage lands in the keys' pages most of the time.
    EXPECT_GT(failed, 0u);
}

} // namespace
} // namespace registry_test
