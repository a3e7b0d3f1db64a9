// Registry roots of the test's own: while a PrivateRegistry exists, HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT (HKLM\SOFTWARE\Classes) of this process start empty, and
// whatever the test writes there is removed at the end, so that tests that run at the same time
// never meet.
//
// On unix the roots are hive files in a fresh folder (HARVESTOR_REGISTRY_DIR), which programs the
// test starts share through the environment. On Windows the process's predefined keys are redirected
// to keys below a key of the user's own (HKCU\Software\Harvestor Tests\<unique>); programs the test
// starts do not see that redirection, so their command lines name keys through ProgramKey.
#pragma once

#include "platform/registry/Registry.h"

#include <memory>
#include <string>

namespace testsupport {

class PrivateRegistry {
public:
    PrivateRegistry();
    ~PrivateRegistry();
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

    bool IsValid() const;

    // A key as a program started by the test must name it to reach `key` of this registry: "HKCU\..."
    // on unix, the redirected key on Windows. A bare root stays itself when `keepRoots` is set.
    std::string ProgramKey(const std::string& key, bool keepRoots = false) const;

    // Lets the next calls see what other processes wrote (unix keeps hive connections open).
    static void Reconnect();

    // In a child role: uses the registry of the test that started it (on unix the environment has
    // done that already). False when there is none.
    static bool JoinParent();

    enum class Lock { NoAccess, ReadOnly };
    // Takes rights away from a key: nobody may open it, or it may only be read. Taken back at the end.
    static void LockKey(platform::HKEY parent, const char16_t* path, Lock lock);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace testsupport
