// From a handle and a path to a key row, with the access checks on the way.
#pragma once

#include "platform/Types.h"
#include "platform/registry/unix/Hive.h"
#include "platform/registry/unix/KeyName.h"
#include "platform/registry/unix/RegistryState.h"
#include "platform/system/LastError.h"

#include <cstdint>
#include <vector>

namespace platform::registry {

// The key rights that need read or write permission on the key.
constexpr REGSAM kReadRights = 0x0001 | 0x0008 | 0x0010;            // query, enumerate, notify
constexpr REGSAM kWriteRights = 0x0002 | 0x0004 | 0x0020 | 0x10000; // set, create subkey, link, delete

bool MayRead(const KeyRow& key);
bool MayWrite(const KeyRow& key);

// Resolves generic rights and drops the registry view bits; ERROR_INVALID_PARAMETER for bits that
// mean nothing for a key.
LONG NormaliseAccess(REGSAM requested, REGSAM& normalised);

// The access a handle to `key` gets for a normalised request, or ERROR_ACCESS_DENIED.
LONG GrantAccess(const KeyRow& key, REGSAM normalised, REGSAM& granted);

// Whether a call needing `right` may act on `key` through the target: an opened handle must have
// been opened with it; a predefined root is checked against the key's rights now.
LONG CheckRight(const Target& target, const KeyRow& key, REGSAM right);

// The key the target stands for, read only. A missing hive or HKEY_CLASSES_ROOT key is
// ERROR_FILE_NOT_FOUND; an opened key that is gone is ERROR_KEY_DELETED.
LONG ResolveForRead(const Target& target, KeyRow& key);

// The same inside a write transaction; with `createBase`, the predefined root's own path is created
// when missing (HKEY_CLASSES_ROOT's SOFTWARE\Classes).
LONG ResolveForWrite(const Target& target, bool createBase, std::int64_t now, KeyRow& key);

// Follows `path` below `from`. `parent` (optional) receives the key above the result.
LONG Walk(Hive& hive, const KeyRow& from, const std::vector<StoredName>& path, KeyRow& out,
          KeyRow* parent = nullptr);

// Follows `path` below `from`, creating what is missing; creating needs write permission on the
// parent (not checked for `from` itself when `fromChecked`).
LONG WalkCreating(Hive& hive, const KeyRow& from, const std::vector<StoredName>& path, std::int64_t now,
                  bool fromChecked, KeyRow& out, bool& created);

// How many statements a body writes with: one alone is atomic by itself, so that inside a registry
// transaction it needs no savepoint of its own.
enum class Writes { One, Several };

// Runs `body` (LONG(KeyRow&)) on the target's key inside one write transaction: committed when it
// succeeds, rolled back otherwise. With `create`, a missing hive (and HKEY_CLASSES_ROOT's key) is
// created first; without it, a missing hive is ERROR_FILE_NOT_FOUND.
template <class Body>
LONG InWriteTransaction(const Target& target, bool create, Body&& body, Writes writes = Writes::Several) {
    // An opened key's hive is never created again: a vanished file means the key is gone.
    LONG rc = target.hive->Connect(create && target.predefined);
    if (rc == ERROR_FILE_NOT_FOUND && !target.predefined)
        return ERROR_KEY_DELETED;
    if (rc != ERROR_SUCCESS)
        return rc;
    // Resolving a root may create its keys: then there is more than the body's one statement.
    const bool alone = writes == Writes::One && target.hive->InTransaction() && !target.predefined;
    if ((rc = alone ? target.hive->BeginSingleWrite() : target.hive->BeginWrite()) != ERROR_SUCCESS)
        return rc;
    KeyRow key;
    // Only a root's own keys may be created on the way (an opened key is found by its id).
    rc = ResolveForWrite(target, create, target.predefined ? NowAsFileTime() : 0, key);
    if (rc == ERROR_SUCCESS)
        rc = body(key);
    if (rc != ERROR_SUCCESS) {
        if (!alone)
            target.hive->Rollback();
        return rc;
    }
    return alone ? target.hive->EndSingleWrite() : target.hive->Commit();
}

} // namespace platform::registry
