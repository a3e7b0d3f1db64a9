// Administration of the registry: where the hive files are, the owner and rights of a key, and
// the release of cached hive connections.
//
// Hive files: without HARVESTOR_REGISTRY_DIR, HKEY_LOCAL_MACHINE (and HKEY_CLASSES_ROOT) is
// /var/lib/harvestor/registry/system.db and HKEY_CURRENT_USER is harvestor/registry/user.db under
// $XDG_DATA_HOME (an absolute path) or ~/.local/share. With HARVESTOR_REGISTRY_DIR set and not empty,
// both files live in that folder. The variable is read at every call made on a predefined root; a
// handle keeps the hive it was opened in. Folders and files are created on the first write (the
// system hive 0644 in 0755 folders, the user hive 0600 in 0700 folders, both less the umask); a
// read of a hive that does not exist finds nothing and creates nothing.
//
// Rights: every key has an owner user id and read/write bits for the owner and for everyone else.
// A new hive's root belongs to the user who created it, with read and write for the owner, plus
// read for others in the system hive. New keys take the owner and bits of their parent. The check
// applies to every user, root included: root can always change a key's rights (so nobody is locked
// out for good), but does not silently bypass them, so that what a key's rights say is what every
// process of this program sees. The check is made by this layer; the hive files themselves are
// protected only by their file modes.
#pragma once

#include "platform/Types.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>

namespace platform {

enum : DWORD {
    REG_RIGHTS_OWNER_READ = 0x1,
    REG_RIGHTS_OWNER_WRITE = 0x2,
    REG_RIGHTS_OTHERS_READ = 0x4,
    REG_RIGHTS_OTHERS_WRITE = 0x8,
    REG_RIGHTS_ALL = 0xF,
};

struct RegKeyAccess {
    std::uint32_t ownerUid = 0;
    DWORD rights = 0; // REG_RIGHTS_* bits
};

// The owner and rights of the key at `subKey` below `key` (null or empty: `key` itself). Anyone may
// read them. A predefined root whose hive does not exist yet gives ERROR_FILE_NOT_FOUND.
LONG RegGetKeyAccess(HKEY key, const char16_t* subKey, RegKeyAccess* access);

// Changes the owner and rights of an existing key (a predefined root and HKEY_CLASSES_ROOT's key are
// created when missing). Allowed to the key's owner and to root; only root may give a key to
// another owner. Bits outside REG_RIGHTS_ALL are ERROR_INVALID_PARAMETER. Existing subkeys keep
// their own rights; keys created later below this one take the new ones.
LONG RegSetKeyAccess(HKEY key, const char16_t* subKey, const RegKeyAccess* access);

// The file that holds the hive of a predefined root, as the next call would use it.
LONG RegGetHiveFile(HKEY predefinedRoot, std::string* path);

// Closes every cached hive connection. Open handles stay valid and reconnect on their next use.
// Tests call it before they change HARVESTOR_REGISTRY_DIR or remove a hive folder. (Connections are
// also closed before every fork, so that parent and child each open their own.)
void RegCloseHiveConnections();

// How long a call waits for another writer of its hive (another process's, or a transaction that
// another thread uses) before it gives up with ERROR_BUSY: 30000 ms unless changed here; INFINITE
// (0xFFFFFFFF) waits as long as it takes. Tests of calls that must not wait at all set INFINITE, so
// that a call that does wait never returns and the test runner's timeout reports it. Closes the
// cached hive connections (RegCloseHiveConnections), so that every connection takes the new limit.
// Returns the limit it replaced.
DWORD RegSetHiveWaitLimit(DWORD milliseconds);

} // namespace platform
