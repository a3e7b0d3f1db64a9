// A fresh hive folder per test, and small helpers to write and read values.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/registry/unix/RegistryAdmin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace registry_test {

using namespace platform;

// Gives each test its own empty hive folder by pointing the environment variable at a new
// temporary directory, and wraps the registry calls the tests repeat. Open connections are closed
// before the variable changes and again before the folder is deleted, so none carries over between
// tests. The helpers are static and work only on the handle they get, so free functions can use
// them too. Those that return a LONG leave judging it to the caller; those that return a handle,
// number or list record failures themselves.
class RegistryTest : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/harvestor-registry-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and can be copied only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        RegCloseHiveConnections();
        setenv("HARVESTOR_REGISTRY_DIR", m_folder.c_str(), 1);
    }
    void TearDown() override {
        RegCloseHiveConnections();
        unsetenv("HARVESTOR_REGISTRY_DIR");
        // Taking an error code keeps remove_all from throwing over a failed cleanup.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    const std::string& Folder() const { return m_folder; }
    std::string SystemHive() const { return m_folder + "/system.db"; }
    std::string UserHive() const { return m_folder + "/user.db"; }

    // A key created for writing and reading, closed by the test.
    static HKEY Create(HKEY parent, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        // A fatal ASSERT cannot be used in a function that returns a value, so a failure is
        // recorded and the test goes on.
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                  &disposition),
                  ERROR_SUCCESS);
        return key;
    }

    static LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }

    static LONG SetText(HKEY key, const char16_t* name, const std::u16string& text, DWORD type = REG_SZ) {
        // size() leaves out the terminator, so one unit is added: IUnknown is stored as (8 + 1) *
        // 2 = 18 bytes.
        return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }

    // The value's type and bytes; the result code of the query.
    static LONG Read(HKEY key, const char16_t* name, DWORD& type, std::vector<BYTE>& data) {
        DWORD size = 0;
        // Asks for the size first, with no buffer, then fetches the bytes. A missing value ends
        // here and leaves data as it was.
        LONG rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        // The filler makes bytes that the second query failed to write stand out instead of
        // passing for zeros.
        data.assign(size, 0xCC);
        rc = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
        data.resize(size);
        return rc;
    }

    static DWORD ReadDword(HKEY key, const char16_t* name) {
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        return value;
    }

    // The names of a key's values or subkeys, in enumeration order.
    static std::vector<std::u16string> ValueNames(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD index = 0;; ++index) {
            char16_t name[300];
            // Goes in as the buffer's capacity and comes back as the name's length, so it must be
            // set anew in each round.
            DWORD length = 300;
            const LONG rc = RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            // Without this break an error that repeats at each index would keep the loop running
            // forever.
            if (rc != ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        return names;
    }

    static std::vector<std::u16string> SubkeyNames(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD index = 0;; ++index) {
            // Room for the longest key name, 255 units, and its terminator.
            char16_t name[300];
            DWORD length = 300;
            const LONG rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            if (rc != ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        return names;
    }

private:
    std::string m_folder;
};

} // namespace registry_test
