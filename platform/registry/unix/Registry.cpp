/*
 * Implements the Win32 registry calls on top of the hives. Arguments are checked and names
 * converted first; then the mutex of the one RegistryState is taken and the handle looked up as a
 * Target, which names the hive, the key, the granted rights and the transaction, if there is one.
 * Reads then resolve the key under a ReadTransaction, while changes run as a body passed to
 * InWriteTransaction, which commits or rolls back. Enumeration keeps its place in cursors reached
 * through the Target: outside a transaction the position of one row, inside one a snapshot of all
 * rows. A cursor counts only while the hive's generation is unchanged.
 */
#include "platform/registry/Registry.h"
#include "platform/registry/Transaction.h"

#include "platform/registry/unix/KeyResolver.h"
#include "platform/registry/unix/RegistryState.h"
#include "platform/registry/unix/RegistryTransaction.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

using registry::EnumCursor;
using registry::HiveGeneration;
using registry::KeyRow;
using registry::RegistryState;
using registry::StoredName;
using registry::SubkeyRow;
using registry::Target;
using registry::ValueList;
using registry::ValueRow;

namespace {

// The value is made unsigned first so that the shift brings in zero bits. 0x0000000100000002 gives
// a low half of 2 and a high half of 1.
FILETIME ToFileTime(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

LONG CheckValueData(DWORD type, const BYTE* data, DWORD size) {
    // Null data with size 0 goes on to the type check: it passes for binary and string types,
    // while the fixed-size numbers still refuse it because they need 4 or 8 bytes.
    if (!data && size != 0)
        return ERROR_INVALID_DATA;
    switch (type) {
    case REG_NONE:
    case REG_BINARY:
        return ERROR_SUCCESS;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        return size == 4 ? LONG{ERROR_SUCCESS} : LONG{ERROR_INVALID_DATA};
    case REG_QWORD:
        return size == 8 ? LONG{ERROR_SUCCESS} : LONG{ERROR_INVALID_DATA};
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_LINK:
    case REG_MULTI_SZ:
        // Text is made of 2-byte units, so 6 bytes pass and 7 do not. Whether the text ends with a
        // terminator is not looked at here.
        return size % 2 == 0 ? LONG{ERROR_SUCCESS} : LONG{ERROR_INVALID_DATA};
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// A name fits a buffer of *capacity units when its terminator fits too.
bool NameFits(const std::u16string& name, const DWORD* capacity) {
    // A name of 5 units needs a capacity of 6 or more: 6 > 5 holds, 5 > 5 does not.
    return *capacity > name.size();
}

// Copies a name that fits, with its terminator; *capacity becomes its length without the terminator.
void PutName(const std::u16string& name, char16_t* buffer, DWORD* capacity) {
    // Nothing is checked here, so NameFits must have held for the same name and capacity; the
    // terminator lands at index name.size().
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = u'\0';
    *capacity = static_cast<DWORD>(name.size());
}

bool SameWalk(const EnumCursor& cursor, const Target& target, const KeyRow& key,
              const HiveGeneration& generation) {
    // The key id is compared together with the hive, and the generation with the one just read:
    // after a change in the hive a remembered position may no longer match its index.
    return cursor.valid && cursor.hive == target.hive && cursor.key == key.id &&
           cursor.generation == generation;
}

// The value at `index`, one step from the cursor when the walk goes on where it stopped.
LONG ValueAtIndex(const Target& target, const KeyRow& key, DWORD index, ValueRow& row) {
    // The target must carry a value cursor. Asking for indexes 0, 1 and 1 again shows the three
    // ways below: index 0 is read by offset, index 1 by a step from the row at 0, and the repeat
    // by the same step from the remembered `rowBefore`.
    EnumCursor& cursor = *target.valueCursor;
    HiveGeneration generation;
    LONG rc = target.hive->Generation(generation);
    if (rc != ERROR_SUCCESS)
        return rc;
    const bool same = SameWalk(cursor, target, key, generation);
    bool beforeKnown = true;
    std::int64_t before = 0;
    if (same && index == cursor.index + 1) {
        before = cursor.rowAt;
        rc = target.hive->ValueAfter(key.id, before, row);
    } else if (same && index == cursor.index && cursor.beforeKnown) {
        // The same index again, as when a caller comes back with a larger buffer: the step starts
        // from the row before it, so the same value is found.
        before = cursor.rowBefore;
        rc = target.hive->ValueAfter(key.id, before, row);
    } else {
        // A first call or a jump has no row to step from and goes by offset. The row before it is
        // then unknown, except at index 0, where `before` keeps its starting 0 and a repeat can
        // step from there.
        rc = target.hive->ValueAtOffset(key.id, index, row);
        beforeKnown = index == 0;
    }
    if (rc != ERROR_SUCCESS) {
        // Any failure, the end of the walk included, drops the position, so the next call goes by
        // offset.
        cursor.valid = false;
        return rc;
    }
    // The whole cursor is replaced, which also clears the snapshot flag and the lists that
    // Snapshot may have left in it.
    cursor = EnumCursor{true,   target.hive, key.id, generation, index, beforeKnown, row.rowid,
                        before, {},          {},     false,      {},    {}};
    return ERROR_SUCCESS;
}

// Works as ValueAtIndex does, but the position is the folded name of a subkey instead of a row id,
// so the cursor keeps names.
LONG SubkeyAtIndex(const Target& target, const KeyRow& key, DWORD index, SubkeyRow& row) {
    EnumCursor& cursor = *target.subkeyCursor;
    HiveGeneration generation;
    LONG rc = target.hive->Generation(generation);
    if (rc != ERROR_SUCCESS)
        return rc;
    const bool same = SameWalk(cursor, target, key, generation);
    bool beforeKnown = true;
    std::string before;
    if (same && index == cursor.index + 1) {
        // The step goes on from the subkey returned last, so that a walk forward does not have to
        // count its way from the start at each index.
        before = cursor.nameAt;
        rc = target.hive->SubkeyAfter(key.id, before, row);
    } else if (same && index == cursor.index && cursor.beforeKnown) {
        before = cursor.nameBefore;
        rc = target.hive->SubkeyAfter(key.id, before, row);
    } else {
        rc = target.hive->SubkeyAtOffset(key.id, index, row);
        beforeKnown = index == 0;
    }
    if (rc != ERROR_SUCCESS) {
        cursor.valid = false;
        return rc;
    }
    cursor = EnumCursor{true, target.hive, key.id, generation, index, beforeKnown, 0,
                        0,    row.folded,  before, false,      {},    {}};
    return ERROR_SUCCESS;
}

// Inside a transaction the values and the subkeys of a key are each read in one go, when a walk
// over them (or a query of their counts) starts, and kept in the handle's cursor while the
// transaction changes nothing; a walk that reaches the end lets them go.
template <class Load>
LONG Snapshot(const Target& target, const KeyRow& key, EnumCursor& cursor, Load&& load) {
    // The generation is read before the rows and stored with them; SameWalk later compares it to
    // tell whether the snapshot still holds.
    HiveGeneration generation;
    if (LONG rc = target.hive->Generation(generation); rc != ERROR_SUCCESS)
        return rc;
    if (cursor.snapshot && SameWalk(cursor, target, key, generation))
        return ERROR_SUCCESS;
    // Emptied before loading so that no rows of an earlier key or generation remain. The cursor is
    // marked valid only after `load` succeeds, and a failed load leaves it empty rather than half
    // filled.
    cursor = EnumCursor{};
    if (LONG rc = load(cursor); rc != ERROR_SUCCESS) {
        cursor = EnumCursor{};
        return rc;
    }
    cursor.valid = cursor.snapshot = true;
    cursor.hive = target.hive;
    cursor.key = key.id;
    cursor.generation = generation;
    return ERROR_SUCCESS;
}

LONG ValueSnapshot(const Target& target, const KeyRow& key) {
    // Values and subkeys use separate cursors, so a caller can walk both lists of a key in turn
    // without either walk throwing away the other's rows.
    return Snapshot(target, key, *target.valueCursor,
                    [&](EnumCursor& cursor) { return target.hive->AllValues(key.id, cursor.values); });
}

LONG SubkeySnapshot(const Target& target, const KeyRow& key) {
    return Snapshot(target, key, *target.subkeyCursor,
                    [&](EnumCursor& cursor) { return target.hive->AllSubkeys(key.id, cursor.subkeys); });
}

// RegQueryInfoKeyW's counts inside a transaction: from the rows a walk then goes over.
LONG CountsFromSnapshots(const Target& target, const KeyRow& key, registry::KeyCounts& counts) {
    // Both snapshots stay in the cursors afterwards, so enumeration that follows on the same
    // handle finds its rows already loaded, as long as the generation does not move.
    LONG rc = ValueSnapshot(target, key);
    if (rc == ERROR_SUCCESS)
        rc = SubkeySnapshot(target, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    counts = registry::KeyCounts{};
    for (const ValueList::Entry& entry : target.valueCursor->values.entries) {
        // Names are measured in UTF-16 units, data in bytes. Values of 4 and 10 bytes give a
        // maxValueBytes of 10, whichever comes first.
        counts.maxValueNameUnits = std::max(counts.maxValueNameUnits, entry.units);
        counts.maxValueBytes = std::max(counts.maxValueBytes, entry.size);
    }
    counts.values = static_cast<DWORD>(target.valueCursor->values.entries.size());
    for (const SubkeyRow& subkey : target.subkeyCursor->subkeys)
        counts.maxSubkeyUnits = std::max(counts.maxSubkeyUnits, subkey.units);
    counts.subkeys = static_cast<DWORD>(target.subkeyCursor->subkeys.size());
    return ERROR_SUCCESS;
}

// One value as RegEnumValueW hands it out, wherever it was read from.
struct ValueView {
    // `name` and `data` only point into a fetched row or into the cursor's value list, so a view
    // must not be used after its source is gone or has been reset.
    std::string_view name;
    DWORD type = 0;
    const BYTE* data = nullptr;
    DWORD size = 0;
};

// A stored (UTF-8) name in UTF-16; ASCII names, the usual ones, unit for unit.
void ToWide(std::string_view name, std::u16string& out) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative there, pass the
    // test and be widened wrongly. For pure ASCII one byte is one unit, so no decoding is needed
    // and `out` can reuse its memory.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(name.begin(), name.end());
        return;
    }
    out = Utf8ToUtf16(name);
}

} // namespace

namespace {

// The transaction of a transaction handle, or ERROR_INVALID_HANDLE.
LONG TransactionOf(HANDLE handle, std::shared_ptr<registry::Transaction>& out) {
    // Null and INVALID_HANDLE_VALUE are sorted out first because dynamic_cast has to look at the
    // object, and neither points to one. A handle of another kind makes the cast give null and is
    // refused in the same way.
    auto* transaction = handle && handle != INVALID_HANDLE_VALUE
                            ? dynamic_cast<registry::TransactionHandle*>(handle)
                            : nullptr;
    if (!transaction)
        return ERROR_INVALID_HANDLE;
    out = transaction->Get();
    return ERROR_SUCCESS;
}

// A new handle to `found`, reached through `target`: in the target's transaction when it has one.
HKEY AddHandle(RegistryState& state, const Target& target, const KeyRow& found, REGSAM granted) {
    // The handle is given the key's id, not its row, so later calls look the row up again and
    // notice when the key has been deleted.
    return state.AddHandle(target.hive, found.id, granted, target.transaction);
}

// RegCreateKeyExW, and RegCreateKeyTransactedW when `transaction` is given.
LONG CreateKey(HKEY key, const char16_t* subKey, DWORD options, REGSAM samDesired, PHKEY result,
               DWORD* disposition, const std::shared_ptr<registry::Transaction>& transaction) {
    // Opens the key when it exists and creates it otherwise. It tries a plain read first and moves
    // to a write transaction only when something on the path is missing. `*result` stays null on
    // every failure after this check.
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options != REG_OPTION_NON_VOLATILE)
        return ERROR_INVALID_PARAMETER;
    REGSAM requested = 0;
    if (LONG rc = registry::NormaliseAccess(samDesired, requested); rc != ERROR_SUCCESS)
        return rc;
    std::vector<StoredName> path;
    if (LONG rc = registry::SplitKeyPath(subKey, path); rc != ERROR_SUCCESS)
        return rc;

    RegistryState& state = RegistryState::Instance();
    // A unique_lock, because the waits below need to release the mutex and take it again.
    std::unique_lock lock(state.Mutex());
    for (;;) {
        Target target;
        LONG rc = transaction ? state.LookupInTransaction(key, transaction, true, lock, target)
                              : state.Lookup(key, target);
        if (rc != ERROR_SUCCESS)
            return rc;
        // A predefined root named without a path is its own handle: the hive is not touched and
        // nothing has to be added. In a transaction this shortcut does not apply, since the result
        // must be a handle bound to that transaction.
        if (target.predefined && path.empty() && !target.transaction) {
            *result = key;
            if (disposition)
                *disposition = REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        }

        // Most calls find the key in place: no write transaction, and a read-only hive is enough.
        registry::ReadTransaction read(*target.hive);
        KeyRow base;
        KeyRow found;
        rc = registry::ResolveForRead(target, base);
        if (rc == ERROR_SUCCESS)
            rc = registry::Walk(*target.hive, base, path, found);
        if (rc == ERROR_SUCCESS) {
            REGSAM granted = 0;
            // A key that exists but does not allow the request ends the call here; it never falls
            // through to the creating part.
            if ((rc = registry::GrantAccess(found, requested, granted)) != ERROR_SUCCESS)
                return rc;
            *result = AddHandle(state, target, found, granted);
            if (disposition)
                *disposition = REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        }
        // Only a missing name leads on to creating. ERROR_KEY_DELETED, for one, is returned, so a
        // key that is gone is not built again through its old handle.
        if (rc != ERROR_FILE_NOT_FOUND)
            return rc;
        read.End(); // the write below takes a transaction of its own
        // An opened handle must have been granted the right to create subkeys. A predefined root
        // has no granted rights to test; WalkCreating checks the write permission of its key
        // instead.
        if (!target.predefined && !(target.granted & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // While the mutex is free another thread may close the handle or create the key. After a
        // wait the target and the rows read so far are therefore dropped and the loop starts over
        // from the lookup.
        bool waited = false;
        if ((rc = state.WaitToWrite(target, lock, waited)) != ERROR_SUCCESS)
            return rc;
        if (waited)
            continue; // the lock was released: look again

        bool created = false;
        REGSAM granted = 0;
        // The access check is part of the body, so a refusal rolls back the keys just created. The
        // handle is added only after the commit, and so never stands for a key that was not kept.
        rc = registry::InWriteTransaction(target, true, [&](KeyRow& parent) {
            // The path is walked again from its start because another process may have added keys
            // since the read. If all are there now, `created` stays false and the disposition says
            // the key was opened. `!target.predefined` tells the walk that the handle's right was
            // already tested above.
            const LONG walked = registry::WalkCreating(*target.hive, parent, path, registry::NowAsFileTime(),
                                                       !target.predefined, found, created);
            return walked == ERROR_SUCCESS ? registry::GrantAccess(found, requested, granted) : walked;
        });
        if (rc != ERROR_SUCCESS)
            return rc;
        *result = AddHandle(state, target, found, granted);
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
}

// RegOpenKeyExW, and RegOpenKeyTransactedW when `transaction` is given.
LONG OpenKey(HKEY key, const char16_t* subKey, DWORD options, REGSAM samDesired, PHKEY result,
             const std::shared_ptr<registry::Transaction>& transaction) {
    // The read half of CreateKey: the same checks and lookup, but a missing key is returned as
    // ERROR_FILE_NOT_FOUND and nothing is created.
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options != 0)
        return ERROR_INVALID_PARAMETER;
    REGSAM requested = 0;
    if (LONG rc = registry::NormaliseAccess(samDesired, requested); rc != ERROR_SUCCESS)
        return rc;
    std::vector<StoredName> path;
    if (LONG rc = registry::SplitKeyPath(subKey, path); rc != ERROR_SUCCESS)
        return rc;

    RegistryState& state = RegistryState::Instance();
    std::unique_lock lock(state.Mutex());
    Target target;
    // A transaction that opens a key to change it takes the write lock now, as one that creates does.
    const bool write = (requested & registry::kWriteRights) != 0;
    // `write` plays a part only with a transaction; without one the plain lookup is the same for
    // read and write requests.
    LONG rc = transaction ? state.LookupInTransaction(key, transaction, write, lock, target)
                          : state.Lookup(key, target);
    if (rc != ERROR_SUCCESS)
        return rc;
    // As in CreateKey, a bare root outside a transaction is handed back as it is, without opening
    // the hive.
    if (target.predefined && path.empty() && !target.transaction) {
        *result = key;
        return ERROR_SUCCESS;
    }
    registry::ReadTransaction read(*target.hive);
    KeyRow base;
    KeyRow found;
    rc = registry::ResolveForRead(target, base);
    if (rc == ERROR_SUCCESS)
        rc = registry::Walk(*target.hive, base, path, found);
    REGSAM granted = 0;
    // `granted` can differ from `requested`: a request for the maximum allowed is turned into the
    // rights the key really gives, and the new handle carries those.
    if (rc == ERROR_SUCCESS)
        rc = registry::GrantAccess(found, requested, granted);
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = AddHandle(state, target, found, granted);
    return ERROR_SUCCESS;
}

} // namespace

LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD /*reserved*/, char16_t* /*lpClass*/,
                     DWORD options, REGSAM samDesired, const void* /*lpSecurityAttributes*/, PHKEY result,
                     DWORD* disposition) {
    // The null transaction selects the plain lookup in CreateKey. The class and the security
    // attributes are accepted but not used.
    return CreateKey(key, subKey, options, samDesired, result, disposition, nullptr);
}

LONG RegCreateKeyTransactedW(HKEY key, const char16_t* subKey, DWORD /*reserved*/, char16_t* /*lpClass*/,
                             DWORD options, REGSAM samDesired, const void* /*lpSecurityAttributes*/,
                             PHKEY result, DWORD* disposition, HANDLE transaction, void* extended) {
    // Cleared before the transaction is looked at, because CreateKey, which also clears it, is not
    // reached when that handle is bad.
    if (result)
        *result = nullptr;
    if (extended)
        return ERROR_INVALID_PARAMETER;
    // This shared pointer keeps the transaction object alive until the call returns.
    std::shared_ptr<registry::Transaction> inside;
    if (LONG rc = TransactionOf(transaction, inside); rc != ERROR_SUCCESS)
        return rc;
    return CreateKey(key, subKey, options, samDesired, result, disposition, inside);
}

LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, REGSAM samDesired, PHKEY result) {
    return OpenKey(key, subKey, options, samDesired, result, nullptr);
}

LONG RegOpenKeyTransactedW(HKEY key, const char16_t* subKey, DWORD options, REGSAM samDesired, PHKEY result,
                           HANDLE transaction, void* extended) {
    // Set to null here for the same reason as in RegCreateKeyTransactedW: the two checks below
    // return before OpenKey runs.
    if (result)
        *result = nullptr;
    if (extended)
        return ERROR_INVALID_PARAMETER;
    std::shared_ptr<registry::Transaction> inside;
    if (LONG rc = TransactionOf(transaction, inside); rc != ERROR_SUCCESS)
        return rc;
    return OpenKey(key, subKey, options, samDesired, result, inside);
}

LONG RegCloseKey(HKEY key) {
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    // The handle of a transaction that has ended still closes.
    if (state.RemoveHandle(key))
        return ERROR_SUCCESS;
    // Reached when no opened handle was removed. The lookup now only tells a predefined root,
    // which succeeds, from a handle that is not known, whose error is returned. ERROR_BUSY counts
    // as success because closing a root does no work that would have to wait.
    Target target;
    const LONG rc = state.Lookup(key, target); // a predefined root: nothing to close
    return rc == ERROR_BUSY ? LONG{ERROR_SUCCESS} : rc;
}

LONG RegSetValueExW(HKEY key, const char16_t* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    // Type, size and name are checked before the lock is taken, so a bad call holds up no other
    // thread and starts no transaction.
    if (LONG rc = CheckValueData(type, data, dataSize); rc != ERROR_SUCCESS)
        return rc;
    StoredName name;
    if (LONG rc = registry::MakeValueName(valueName, name); rc != ERROR_SUCCESS)
        return rc;
    RegistryState& state = RegistryState::Instance();
    std::unique_lock lock(state.Mutex());
    Target target;
    if (LONG rc = state.LookupForWrite(key, lock, target); rc != ERROR_SUCCESS)
        return rc;
    // `true` lets the first value written below a predefined root create the hive and the root's
    // own path. For an opened key it creates nothing: if its hive file is gone, the call gives
    // ERROR_KEY_DELETED.
    return registry::InWriteTransaction(
        target, true,
        [&](KeyRow& row) {
            // Checked inside the transaction, on the row just resolved. Each later step runs only
            // if the one before succeeded, so a refused caller writes nothing and the key's time
            // moves only after the value is set.
            LONG rc = registry::CheckRight(target, row, KEY_SET_VALUE);
            if (rc == ERROR_SUCCESS)
                rc = target.hive->SetValue(row.id, name, type, data, dataSize);
            if (rc == ERROR_SUCCESS)
                rc = target.hive->TouchNow(row.id);
            return rc;
        },
        registry::Writes::One);
}

LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    // Without a size the length of the buffer is unknown. Both null is allowed and asks only for
    // the type or for whether the value exists.
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    StoredName name;
    if (LONG rc = registry::MakeValueName(valueName, name); rc != ERROR_SUCCESS)
        return rc;
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    Target target;
    if (LONG rc = state.Lookup(key, target); rc != ERROR_SUCCESS)
        return rc;
    // Covers resolving the key, the rights check and fetching the value, so that the three belong
    // to one read of the hive.
    registry::ReadTransaction read(*target.hive);
    KeyRow row;
    LONG rc = registry::ResolveForRead(target, row);
    if (rc == ERROR_SUCCESS)
        rc = registry::CheckRight(target, row, KEY_QUERY_VALUE);
    ValueRow value;
    if (rc == ERROR_SUCCESS)
        rc = target.hive->GetValue(row.id, name, value);
    if (rc != ERROR_SUCCESS)
        return rc;
    const auto size = static_cast<DWORD>(value.data.size());
    // Set before the size test, so the type is known even when the call ends in ERROR_MORE_DATA.
    if (type)
        *type = value.type;
    if (data) {
        // A 10-byte value and a 4-byte buffer give *dataSize = 10 and ERROR_MORE_DATA, with the
        // buffer untouched. With null data this block is skipped and the size is returned with
        // success.
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        // An empty value may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (size)
            std::memcpy(data, value.data.data(), size);
    }
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* /*reserved*/, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
    // The name buffer and its length are required; type and data may be left out. The later test
    // of *dataSize relies on this check.
    if (!name || !nameLength || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    Target target;
    if (LONG rc = state.Lookup(key, target); rc != ERROR_SUCCESS)
        return rc;
    registry::ReadTransaction read(*target.hive);
    KeyRow row;
    LONG rc = registry::ResolveForRead(target, row);
    if (rc == ERROR_FILE_NOT_FOUND && target.predefined)
        return ERROR_NO_MORE_ITEMS; // a root not written yet is empty
    if (rc == ERROR_SUCCESS)
        rc = registry::CheckRight(target, row, KEY_QUERY_VALUE);
    // `fetched` owns the bytes that `value` points to outside a transaction, so it has to live
    // until the copy at the end.
    ValueRow fetched;
    ValueView value;
    if (rc == ERROR_SUCCESS && target.transaction) {
        rc = ValueSnapshot(target, row);
        const ValueList& values = target.valueCursor->values;
        // Asking past the last entry ends the walk and frees the snapshot. With 3 values, indexes
        // 0 to 2 are served and index 3 gives ERROR_NO_MORE_ITEMS; a new walk loads the rows
        // again.
        if (rc == ERROR_SUCCESS && index >= values.entries.size()) {
            *target.valueCursor = EnumCursor{};
            rc = ERROR_NO_MORE_ITEMS;
        } else if (rc == ERROR_SUCCESS) {
            // The data of all values lies in one block, and an entry marks its part: offset 4 and
            // size 8 are the bytes 4 to 11. Nothing is copied until the caller's buffers have been
            // tested.
            const ValueList::Entry& entry = values.entries[index];
            value = ValueView{entry.name, entry.type, values.data.data() + entry.offset, entry.size};
        }
    } else if (rc == ERROR_SUCCESS) {
        // The view is also built when the read failed, but the check of `rc` below returns before
        // it is used.
        rc = ValueAtIndex(target, row, index, fetched);
        value = ValueView{fetched.name, fetched.type, fetched.data.data(),
                          static_cast<DWORD>(fetched.data.size())};
    }
    if (rc != ERROR_SUCCESS)
        return rc;

    // Kept per thread so that a walk over many names can reuse the memory. ToWide replaces the
    // contents, so nothing carries over from the call before.
    thread_local std::u16string wide;
    ToWide(value.name, wide);
    const DWORD size = value.size;
    if (type)
        *type = value.type;
    // Both buffers are tested before either is written, so a short one leaves both untouched and
    // the caller learns both sizes at once. For "abc" a short buffer gets *nameLength = 4, room
    // for the terminator included; success gives 3.
    const bool nameFits = NameFits(wide, nameLength);
    const bool dataFits = !data || *dataSize >= size;
    if (!nameFits || !dataFits) {
        *nameLength = static_cast<DWORD>(wide.size() + 1);
        if (dataSize)
            *dataSize = size;
        // Outside a transaction the cursor already stands on this index, so a repeat with larger
        // buffers is found by one step when the row before is known.
        return ERROR_MORE_DATA;
    }
    PutName(wide, name, nameLength);
    if (data && size)
        std::memcpy(data, value.data, size);
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* /*reserved*/,
                   char16_t* lpClass, DWORD* classLength, FILETIME* lastWriteTime) {
    // A class buffer needs its length; a length without a buffer is allowed and is set to 0 on
    // success.
    if (!name || !nameLength || (lpClass && !classLength))
        return ERROR_INVALID_PARAMETER;
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    Target target;
    if (LONG rc = state.Lookup(key, target); rc != ERROR_SUCCESS)
        return rc;
    registry::ReadTransaction read(*target.hive);
    KeyRow row;
    LONG rc = registry::ResolveForRead(target, row);
    // A predefined root whose hive or base path does not exist yet is shown as having no subkeys,
    // not as an error.
    if (rc == ERROR_FILE_NOT_FOUND && target.predefined)
        return ERROR_NO_MORE_ITEMS;
    if (rc == ERROR_SUCCESS)
        rc = registry::CheckRight(target, row, KEY_ENUMERATE_SUB_KEYS);
    SubkeyRow fetched;
    // A pointer, so that a subkey from the snapshot is used in place. It stays good because the
    // cursor is not reset on that path and the mutex is held to the end.
    const SubkeyRow* found = &fetched;
    if (rc == ERROR_SUCCESS && target.transaction) {
        rc = SubkeySnapshot(target, row);
        const std::vector<SubkeyRow>& subkeys = target.subkeyCursor->subkeys;
        // The end of the list frees the subkey snapshot only; the value cursor of the same handle
        // is left alone.
        if (rc == ERROR_SUCCESS && index >= subkeys.size()) {
            *target.subkeyCursor = EnumCursor{};
            rc = ERROR_NO_MORE_ITEMS;
        } else if (rc == ERROR_SUCCESS) {
            found = &subkeys[index];
        }
    } else if (rc == ERROR_SUCCESS) {
        rc = SubkeyAtIndex(target, row, index, fetched);
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    const SubkeyRow& subkey = *found;

    thread_local std::u16string wide;
    ToWide(subkey.name, wide);
    const bool nameFits = NameFits(wide, nameLength);
    // The class is always the empty string, so one unit for its terminator is enough; a capacity
    // of 0 is too small.
    const bool classFits = !lpClass || *classLength >= 1;
    if (!nameFits || !classFits) {
        *nameLength = static_cast<DWORD>(wide.size() + 1);
        if (lpClass)
            *classLength = 1;
        return ERROR_MORE_DATA;
    }
    PutName(wide, name, nameLength);
    if (lpClass) {
        // As with the name, the length reported on success leaves out the terminator, here 0.
        lpClass[0] = u'\0';
        *classLength = 0;
    } else if (classLength) {
        *classLength = 0;
    }
    if (lastWriteTime)
        *lastWriteTime = ToFileTime(subkey.lastWrite);
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyW(HKEY key, char16_t* lpClass, DWORD* classLength, DWORD* /*reserved*/, DWORD* subKeys,
                      DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength, DWORD* securityDescriptorSize, FILETIME* lastWriteTime) {
    if (lpClass && !classLength)
        return ERROR_INVALID_PARAMETER;
    // The class is always empty, so whether it fits is known without the key. This test comes
    // before the lookup: a class buffer of length 0 gives ERROR_MORE_DATA even for a bad handle.
    if (lpClass && *classLength < 1) {
        *classLength = 1;
        return ERROR_MORE_DATA;
    }
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    Target target;
    if (LONG rc = state.Lookup(key, target); rc != ERROR_SUCCESS)
        return rc;
    registry::ReadTransaction read(*target.hive);
    KeyRow row;
    registry::KeyCounts counts;
    LONG rc = registry::ResolveForRead(target, row);
    if (rc == ERROR_FILE_NOT_FOUND && target.predefined) {
        rc = ERROR_SUCCESS; // a root not written yet: empty, never written
        // Reset so that the time written below comes from an empty row and not from anything the
        // failed lookup left behind.
        row = KeyRow{};
    } else {
        if (rc == ERROR_SUCCESS)
            rc = registry::CheckRight(target, row, KEY_QUERY_VALUE);
        // Both cursors are needed to count from snapshots. A target without them, or one outside a
        // transaction, has the hive count instead.
        if (rc == ERROR_SUCCESS && target.transaction && target.valueCursor && target.subkeyCursor)
            rc = CountsFromSnapshots(target, row, counts);
        else if (rc == ERROR_SUCCESS)
            rc = target.hive->Counts(row.id, counts);
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    // No output is written until every step has succeeded, and each one may be null when the
    // caller does not want it. Class lengths and the security descriptor size are reported as 0.
    if (lpClass)
        lpClass[0] = u'\0';
    if (classLength)
        *classLength = 0;
    if (subKeys)
        *subKeys = counts.subkeys;
    if (maxSubKeyLength)
        *maxSubKeyLength = counts.maxSubkeyUnits;
    if (maxClassLength)
        *maxClassLength = 0;
    if (values)
        *values = counts.values;
    if (maxValueNameLength)
        *maxValueNameLength = counts.maxValueNameUnits;
    if (maxValueLength)
        *maxValueLength = counts.maxValueBytes;
    if (securityDescriptorSize)
        *securityDescriptorSize = 0;
    if (lastWriteTime)
        *lastWriteTime = ToFileTime(row.lastWrite);
    return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, const char16_t* valueName) {
    StoredName name;
    if (LONG rc = registry::MakeValueName(valueName, name); rc != ERROR_SUCCESS)
        return rc;
    RegistryState& state = RegistryState::Instance();
    std::unique_lock lock(state.Mutex());
    Target target;
    if (LONG rc = state.LookupForWrite(key, lock, target); rc != ERROR_SUCCESS)
        return rc;
    // `false` keeps a delete from creating anything: under a predefined root with no hive the call
    // gives ERROR_FILE_NOT_FOUND.
    return registry::InWriteTransaction(
        target, false,
        [&](KeyRow& row) {
            LONG rc = registry::CheckRight(target, row, KEY_SET_VALUE);
            if (rc == ERROR_SUCCESS)
                rc = target.hive->DeleteValue(row.id, name);
            // The key's time moves only after a value was really deleted; a name that is not found
            // returns its error before this step.
            if (rc == ERROR_SUCCESS)
                rc = target.hive->Touch(row.id, registry::NowAsFileTime());
            return rc;
        },
        registry::Writes::One);
}

LONG RegDeleteKeyW(HKEY key, const char16_t* subKey) {
    std::vector<StoredName> path;
    if (LONG rc = registry::SplitKeyPath(subKey, path); rc != ERROR_SUCCESS)
        return rc;
    // With an empty path the walk would end on the handle's own key and set no parent, so the call
    // insists on a name below it.
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    RegistryState& state = RegistryState::Instance();
    std::unique_lock lock(state.Mutex());
    Target target;
    if (LONG rc = state.LookupForWrite(key, lock, target); rc != ERROR_SUCCESS)
        return rc;
    return registry::InWriteTransaction(
        target, false,
        [&](KeyRow& base) {
            KeyRow doomed;
            KeyRow parent;
            // `parent` receives the key directly above the one to delete. For "a\b" that is "a",
            // not the handle's key, and its time is the one updated at the end.
            LONG rc = registry::Walk(*target.hive, base, path, doomed, &parent);
            bool hasSubkeys = false;
            if (rc == ERROR_SUCCESS)
                rc = target.hive->HasSubkeys(doomed.id, hasSubkeys);
            // A key that still has subkeys is refused with the same code as one that may not be
            // written; RegDeleteTreeW is the call that removes a whole branch.
            if (rc == ERROR_SUCCESS && (hasSubkeys || !registry::MayWrite(doomed)))
                rc = ERROR_ACCESS_DENIED;
            if (rc == ERROR_SUCCESS)
                rc = target.hive->DeleteKey(doomed.id);
            if (rc == ERROR_SUCCESS)
                rc = target.hive->Touch(parent.id, registry::NowAsFileTime());
            return rc;
        },
        registry::Writes::One);
}

LONG RegDeleteTreeW(HKEY key, const char16_t* subKey) {
    std::vector<StoredName> path;
    if (LONG rc = registry::SplitKeyPath(subKey, path); rc != ERROR_SUCCESS)
        return rc;
    RegistryState& state = RegistryState::Instance();
    std::unique_lock lock(state.Mutex());
    Target target;
    if (LONG rc = state.LookupForWrite(key, lock, target); rc != ERROR_SUCCESS)
        return rc;
    // Uses the default Writes::Several: the deletion and the new time must both take effect or
    // neither, so inside a registry transaction the body is not run as a single write.
    return registry::InWriteTransaction(target, false, [&](KeyRow& base) {
        KeyRow top = base;
        KeyRow parent;
        // An empty path makes `top` the handle's own key and leaves `parent` unset. That case
        // clears the key's contents and keeps the key; a path removes the named key as well.
        LONG rc = registry::Walk(*target.hive, base, path, top, &parent);
        if (rc == ERROR_SUCCESS && path.empty())
            rc = registry::CheckRight(target, base, KEY_SET_VALUE);
        std::vector<KeyRow> subtree;
        if (rc == ERROR_SUCCESS)
            rc = target.hive->Subtree(top.id, subtree);
        // Every key of the branch is checked before the first one is deleted, so one key that may
        // not be written refuses the whole call with nothing removed. The test of `rc` keeps the
        // first error.
        for (const KeyRow& row : subtree) {
            const bool kept = path.empty() && row.id == top.id; // checked above through the handle
            if (rc == ERROR_SUCCESS && !kept && !registry::MayWrite(row))
                rc = ERROR_ACCESS_DENIED;
        }
        if (rc != ERROR_SUCCESS)
            return rc;
        const std::int64_t now = registry::NowAsFileTime();
        // The time goes to the key that remains: the emptied key itself here, or the parent when
        // the named key is deleted below.
        if (path.empty()) {
            rc = target.hive->DeleteContents(top.id);
            return rc == ERROR_SUCCESS ? target.hive->Touch(top.id, now) : rc;
        }
        rc = target.hive->DeleteKey(top.id);
        return rc == ERROR_SUCCESS ? target.hive->Touch(parent.id, now) : rc;
    });
}

LONG RegFlushKey(HKEY key) {
    RegistryState& state = RegistryState::Instance();
    std::unique_lock lock(state.Mutex());
    Target target;
    if (LONG rc = state.LookupForFlush(key, lock, target); rc != ERROR_SUCCESS)
        return rc;
    if (target.transaction)
        return ERROR_SUCCESS; // nothing of the transaction is durable before its commit
    KeyRow row;
    // The row itself is not used. Resolving shows whether the key still exists, so flushing a
    // handle whose key is gone reports ERROR_KEY_DELETED.
    const LONG rc = registry::ResolveForRead(target, row);
    // The hive can be connected while only the root's base path is missing. Other keys may have
    // been written to it then, so it is still flushed.
    if (rc == ERROR_FILE_NOT_FOUND && target.predefined)
        return target.hive->Connected() ? target.hive->Flush() : LONG{ERROR_SUCCESS}; // nothing written yet
    if (rc != ERROR_SUCCESS)
        return rc;
    return target.hive->Flush();
}

} // namespace platform
