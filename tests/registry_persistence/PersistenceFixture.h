// A fresh hive folder per test, the diagnostic lines the test caused, and small registry helpers.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/registry/Transaction.h"
#include "platform/system/Debug.h"
#include "platform/text/Utf.h"
#include "tests/support/PrivateRegistry.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace registry_persistence_test {

using namespace platform;
using Lock = testsupport::PrivateRegistry::Lock;

class RegistryPersistenceTest : public ::testing::Test {
public:
    void SetUp() override {
        m_files.emplace("harvestor-regpersist");
        m_folder = m_files->Path().string();
        m_registry.emplace();
        ASSERT_TRUE(m_registry->IsValid());
        Diagnostics().clear();
        m_previousOutput = SetDebugOutputHandler(&RecordDiagnostic);
    }

    void TearDown() override {
        SetDebugOutputHandler(m_previousOutput);
        m_registry.reset();
        m_files.reset();
    }

    // A folder for the test's files.
    const std::string& Folder() const { return m_folder; }
    const testsupport::PrivateRegistry& Registry() const { return *m_registry; }
    // Lets the next calls see what other processes wrote.
    static void Reconnect() { testsupport::PrivateRegistry::Reconnect(); }

    // Whether sets are written inside a registry transaction here: always on unix, on Windows where
    // its transaction manager offers them; without one, each value is written on its own.
    static bool RegistryHasTransactions() {
        const HANDLE probe = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(probe);
        return true;
    }

    // The debugger output lines written since the test began (or since the last take).
    static std::vector<std::string> TakeDiagnostics() {
        std::vector<std::string> taken;
        taken.swap(Diagnostics());
        return taken;
    }

    static HKEY Create(HKEY parent, const char16_t* path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    static LONG SetRaw(HKEY parent, const char16_t* path, const char16_t* name, DWORD type,
                       const std::vector<BYTE>& data) {
        HKEY key = Create(parent, path);
        const LONG rc = RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
        return rc;
    }

    // The bytes of a UTF-16 text, with its terminator unless told otherwise.
    static std::vector<BYTE> TextBytes(const std::u16string& text, bool terminator = true) {
        const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        return std::vector<BYTE>(bytes, bytes + (text.size() + (terminator ? 1 : 0)) * sizeof(char16_t));
    }

    struct RawValue {
        LONG status = ERROR_SUCCESS;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };

    static RawValue ReadRaw(HKEY parent, const char16_t* path, const char16_t* name) {
        RawValue value;
        HKEY key = nullptr;
        value.status = RegOpenKeyExW(parent, path, 0, KEY_READ, &key);
        if (value.status != ERROR_SUCCESS)
            return value;
        DWORD size = 0;
        value.status = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
        if (value.status == ERROR_SUCCESS) {
            value.data.resize(size);
            value.status = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size);
        }
        RegCloseKey(key);
        return value;
    }

    static bool KeyExists(HKEY parent, const char16_t* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // Takes away every right on a key, so that nobody (root included) can open it, or every right
    // but reading.
    static void LockKey(HKEY parent, const char16_t* path, Lock lock = Lock::NoAccess) {
        testsupport::PrivateRegistry::LockKey(parent, path, lock);
    }

private:
    static std::vector<std::string>& Diagnostics() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void RecordDiagnostic(const char* text) { Diagnostics().emplace_back(text); }

    std::optional<testsupport::TempFolder> m_files;
    std::string m_folder;
    std::optional<testsupport::PrivateRegistry> m_registry;
    DebugOutputHandler m_previousOutput = nullptr;
};

} // namespace registry_persistence_test
