/*
 * Leads from a handle's target to a row in the hive and decides what may be done with it.
 * ResolveForRead and ResolveForWrite find an opened key by its id; for a predefined root they
 * start at the hive's root key and follow the base path with Walk or WalkCreating. Inside a
 * transaction an opened key's row is kept in the target's cache and used again until the hive's
 * key change count moves. ResolveForWrite does not connect the hive, so its caller must have done
 * that first.
 */
#include "platform/registry/unix/KeyResolver.h"

#include "platform/registry/unix/RegistryAdmin.h"
#include "platform/system/LastError.h"

#include <unistd.h>

namespace platform::registry {
namespace {

constexpr REGSAM kKeyRights = 0x003F;
constexpr REGSAM kWow64Views = 0x0300;
constexpr REGSAM kStandardRights = 0x001F0000; // delete, read control, write DAC/owner, synchronize
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericRead = 0x80000000;

// The owner is judged by the owner bit alone: an owner without it is refused even when the others'
// bit is set.
bool Allows(const KeyRow& key, DWORD ownerBit, DWORD othersBit) {
    return (key.rights & (geteuid() == key.owner ? ownerBit : othersBit)) != 0;
}

} // namespace

bool MayRead(const KeyRow& key) {
    return Allows(key, REG_RIGHTS_OWNER_READ, REG_RIGHTS_OTHERS_READ);
}
bool MayWrite(const KeyRow& key) {
    return Allows(key, REG_RIGHTS_OWNER_WRITE, REG_RIGHTS_OTHERS_WRITE);
}

LONG NormaliseAccess(REGSAM requested, REGSAM& normalised) {
    constexpr REGSAM kKnown = kKeyRights | kWow64Views | kStandardRights | kMaximumAllowed | kGenericAll |
                              kGenericExecute | kGenericWrite | kGenericRead;
    if (requested & ~kKnown)
        return ERROR_INVALID_PARAMETER;
    // The view bits pass the check above but are not carried over, and each generic bit is
    // replaced by its key rights below.
    REGSAM result = requested & (kKeyRights | kStandardRights | kMaximumAllowed);
    if (requested & kGenericRead)
        result |= KEY_READ;
    if (requested & kGenericExecute)
        result |= KEY_EXECUTE;
    if (requested & kGenericWrite)
        result |= KEY_WRITE;
    if (requested & kGenericAll)
        result |= KEY_ALL_ACCESS;
    normalised = result;
    return ERROR_SUCCESS;
}

LONG GrantAccess(const KeyRow& key, REGSAM normalised, REGSAM& granted) {
    const bool mayRead = MayRead(key);
    const bool mayWrite = MayWrite(key);
    if (normalised & kMaximumAllowed) {
        // This request is never denied: the read and the write group are each given whole or not
        // at all. 0x02000000 on a key that may only be read gives 0x0019. Bits outside both groups
        // stay as asked.
        granted = (normalised & ~kMaximumAllowed & ~(kReadRights | kWriteRights)) |
                  (mayRead ? kReadRights : 0) | (mayWrite ? kWriteRights : 0);
        return ERROR_SUCCESS;
    }
    if (((normalised & kReadRights) && !mayRead) || ((normalised & kWriteRights) && !mayWrite))
        return ERROR_ACCESS_DENIED;
    granted = normalised;
    return ERROR_SUCCESS;
}

LONG CheckRight(const Target& target, const KeyRow& key, REGSAM right) {
    if (!target.predefined)
        return (target.granted & right) ? LONG{ERROR_SUCCESS} : LONG{ERROR_ACCESS_DENIED};
    const bool allowed = (right & kWriteRights) ? MayWrite(key) : MayRead(key);
    return allowed ? LONG{ERROR_SUCCESS} : LONG{ERROR_ACCESS_DENIED};
}

// No access is checked on the way. An empty path gives `from` itself and leaves `parent`
// untouched.
LONG Walk(Hive& hive, const KeyRow& from, const std::vector<StoredName>& path, KeyRow& out, KeyRow* parent) {
    KeyRow current = from;
    for (const StoredName& name : path) {
        KeyRow next;
        if (const LONG rc = hive.FindSubkey(current.id, name, next); rc != ERROR_SUCCESS)
            return rc;
        if (parent)
            *parent = current;
        current = next;
    }
    out = current;
    return ERROR_SUCCESS;
}

LONG WalkCreating(Hive& hive, const KeyRow& from, const std::vector<StoredName>& path, std::int64_t now,
                  bool fromChecked, KeyRow& out, bool& created) {
    created = false;
    KeyRow current = from;
    bool checked = fromChecked;
    for (const StoredName& name : path) {
        KeyRow next;
        LONG rc = hive.FindSubkey(current.id, name, next);
        if (rc == ERROR_FILE_NOT_FOUND) {
            // `fromChecked` speaks for the starting key only, so it is cleared after the first
            // step and each deeper parent must itself allow writing.
            if (!checked && !MayWrite(current))
                return ERROR_ACCESS_DENIED;
            rc = hive.CreateSubkey(current, name, now, next);
            created = true;
        }
        if (rc != ERROR_SUCCESS)
            return rc;
        current = next;
        checked = false;
    }
    out = current;
    return ERROR_SUCCESS;
}

namespace {

// Inside a transaction an opened key's row changes only through the transaction itself.
bool FromCache(const Target& target, KeyRow& key) {
    const KeyRowCache* cache = target.keyCache;
    // A count that differs means keys changed since the row was stored, so the row has to be read
    // again.
    if (!target.transaction || !cache || !cache->valid || cache->keyChanges != target.hive->KeyChanges())
        return false;
    key = cache->row;
    return true;
}

LONG Cached(const Target& target, LONG rc, const KeyRow& key) {
    // Failures are not kept. A predefined root is left out because it is resolved by its path, not
    // by a key id.
    if (rc == ERROR_SUCCESS && target.transaction && target.keyCache && !target.predefined)
        *target.keyCache = KeyRowCache{true, target.hive->KeyChanges(), key};
    return rc;
}

} // namespace

LONG ResolveForRead(const Target& target, KeyRow& key) {
    if (FromCache(target, key))
        return ERROR_SUCCESS;
    LONG rc = target.hive->Connect(false);
    if (rc == ERROR_FILE_NOT_FOUND && !target.predefined)
        return ERROR_KEY_DELETED; // the hive file went away under the handle
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!target.predefined) {
        rc = target.hive->KeyById(target.keyId, key);
        return Cached(target, rc == ERROR_FILE_NOT_FOUND ? LONG{ERROR_KEY_DELETED} : rc, key);
    }
    KeyRow root;
    if ((rc = target.hive->RootKey(root)) != ERROR_SUCCESS)
        return rc;
    return Walk(*target.hive, root, *target.basePath, key);
}

LONG ResolveForWrite(const Target& target, bool createBase, std::int64_t now, KeyRow& key) {
    if (!target.predefined) {
        if (FromCache(target, key))
            return ERROR_SUCCESS;
        const LONG rc = target.hive->KeyById(target.keyId, key);
        return Cached(target, rc == ERROR_FILE_NOT_FOUND ? LONG{ERROR_KEY_DELETED} : rc, key);
    }
    KeyRow root;
    if (const LONG rc = target.hive->RootKey(root); rc != ERROR_SUCCESS)
        return rc;
    if (!createBase)
        return Walk(*target.hive, root, *target.basePath, key);
    bool created = false;
    // `false` makes the root key's own write permission count when the first part of the base path
    // is missing.
    return WalkCreating(*target.hive, root, *target.basePath, now, false, key, created);
}

} // namespace platform::registry
