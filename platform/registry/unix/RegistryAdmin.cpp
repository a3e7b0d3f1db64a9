/*
 * Reads and changes the owner and rights of keys, tells which file holds a hive, and resets the
 * cached connections and their wait limit. The calls that take a handle lock the process-wide
 * state, turn the handle into a Target and use that Target only while the lock is held. Key paths
 * are split before the lock is taken, so a malformed one fails without touching the state.
 */
#include "platform/registry/unix/RegistryAdmin.h"

#include "platform/registry/unix/KeyResolver.h"
#include "platform/registry/unix/RegistryState.h"
#include "platform/system/LastError.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace platform {

using registry::KeyRow;
using registry::RegistryState;
using registry::StoredName;
using registry::Target;

LONG RegGetKeyAccess(HKEY key, const char16_t* subKey, RegKeyAccess* access) {
    if (!access)
        return ERROR_INVALID_PARAMETER;
    std::vector<StoredName> path;
    if (LONG rc = registry::SplitKeyPath(subKey, path); rc != ERROR_SUCCESS)
        return rc;
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    Target target;
    if (LONG rc = state.Lookup(key, target); rc != ERROR_SUCCESS)
        return rc;
    KeyRow base;
    KeyRow found;
    LONG rc = registry::ResolveForRead(target, base);
    if (rc == ERROR_SUCCESS)
        rc = registry::Walk(*target.hive, base, path, found);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Written only on success, so a failed call leaves the caller's struct as it was.
    access->ownerUid = found.owner;
    access->rights = found.rights;
    return ERROR_SUCCESS;
}

LONG RegSetKeyAccess(HKEY key, const char16_t* subKey, const RegKeyAccess* access) {
    // The mask finds bits beyond the four defined ones: 0x5 passes, 0x10 is refused.
    if (!access || (access->rights & ~static_cast<DWORD>(REG_RIGHTS_ALL)))
        return ERROR_INVALID_PARAMETER;
    std::vector<StoredName> path;
    if (LONG rc = registry::SplitKeyPath(subKey, path); rc != ERROR_SUCCESS)
        return rc;
    RegistryState& state = RegistryState::Instance();
    // A unique_lock, because LookupForWrite may have to release the mutex while it waits for a
    // transaction.
    std::unique_lock lock(state.Mutex());
    Target target;
    if (LONG rc = state.LookupForWrite(key, lock, target); rc != ERROR_SUCCESS)
        return rc;
    // Only a root itself is created on demand; a missing key further down is not found.
    return registry::InWriteTransaction(
        target, path.empty(),
        [&](KeyRow& base) {
            KeyRow found;
            if (LONG rc = registry::Walk(*target.hive, base, path, found); rc != ERROR_SUCCESS)
                return rc;
            const uid_t caller = geteuid();
            const bool isRoot = caller == 0;
            // The owner was read in the same write transaction that makes the change, so it cannot
            // change in between. For a key of user 1000, that user may pass ownerUid 1000 but not
            // 1001; user 0 may pass either.
            if (!isRoot && (caller != found.owner || access->ownerUid != found.owner))
                return static_cast<LONG>(ERROR_ACCESS_DENIED);
            return target.hive->SetKeyAccess(found.id, access->ownerUid, access->rights);
        },
        registry::Writes::One);
}

LONG RegGetHiveFile(HKEY key, std::string* path) {
    if (!path)
        return ERROR_INVALID_PARAMETER;
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    Target target;
    if (LONG rc = state.Lookup(key, target); rc != ERROR_SUCCESS)
        return rc;
    *path = target.hive->Path();
    return ERROR_SUCCESS;
}

void RegCloseHiveConnections() {
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    state.DisconnectAll();
}

DWORD RegSetHiveWaitLimit(DWORD milliseconds) {
    constexpr DWORD kLongest = std::numeric_limits<int>::max(); // what SQLite takes: 24 days
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    const auto previous = static_cast<DWORD>(registry::HiveBusyTimeoutMs());
    registry::SetHiveBusyTimeoutMs(static_cast<int>(std::min(milliseconds, kLongest)));
    state.DisconnectAll();
    // 0xFFFFFFFF is kept as 2147483647 and turned back here, so passing the result in again
    // restores the limit.
    return previous == kLongest ? 0xFFFFFFFF : previous;
}

} // namespace platform
