/*
 * Points the registry code at an empty temporary folder through an environment variable. Open hive
 * connections are closed around each switch, so that none outlives the folder it belongs to.
 */
#include "tests/support/PrivateRegistry.h"

#include "platform/registry/unix/RegistryAdmin.h"
#include "tests/support/Environment.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace testsupport {

struct PrivateRegistry::State {
    TempFolder folder{"harvestor-registry"};
    // Declared after the folder, so it is also destroyed before it.
    std::optional<ScopedVariable> relocation;
};

PrivateRegistry::PrivateRegistry() : m_state(std::make_unique<State>()) {
    platform::RegCloseHiveConnections();
    m_state->relocation.emplace("HARVESTOR_REGISTRY_DIR", m_state->folder.Path().string());
}

PrivateRegistry::~PrivateRegistry() {
    // Connections go first, then the variable; the folder is removed last, with m_state.
    platform::RegCloseHiveConnections();
    m_state->relocation.reset();
}

bool PrivateRegistry::IsValid() const {
    return std::filesystem::is_directory(m_state->folder.Path());
}

std::string PrivateRegistry::ProgramKey(const std::string& key, bool) const {
    return key;
}

void PrivateRegistry::Reconnect() {
    platform::RegCloseHiveConnections();
}

bool PrivateRegistry::JoinParent() {
    return GetVariable("HARVESTOR_REGISTRY_DIR").has_value();
}

// Reads the present access first so that only the rights change. A failed ASSERT_EQ records the
// failure and returns from here.
void PrivateRegistry::LockKey(platform::HKEY parent, const char16_t* path, Lock lock) {
    platform::RegKeyAccess access;
    ASSERT_EQ(platform::RegGetKeyAccess(parent, path, &access), platform::ERROR_SUCCESS);
    access.rights =
        lock == Lock::ReadOnly ? platform::DWORD{platform::REG_RIGHTS_OWNER_READ} : platform::DWORD{0};
    ASSERT_EQ(platform::RegSetKeyAccess(parent, path, &access), platform::ERROR_SUCCESS);
}

} // namespace testsupport
