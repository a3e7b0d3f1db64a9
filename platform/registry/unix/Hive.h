// One hive file: an SQLite database of keys and values.
//
// The connection is opened lazily and may be closed at any time between calls (Disconnect); key
// ids are never reused, so a key id kept by a handle stays valid or names no key at all. Not
// thread-safe: the registry's lock serialises every use.
//
// A connection may instead serve one registry transaction (EnterTransaction ... LeaveTransaction):
// it then stays inside one SQLite transaction across calls, each call's writes become a savepoint
// inside it, and the last write times of the keys it changes are set when it commits.
#pragma once

#include "platform/Types.h"
#include "platform/registry/unix/HiveLocation.h"
#include "platform/registry/unix/KeyName.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

// How long two writers of one hive wait for each other before a call gives up with ERROR_BUSY, in
// milliseconds: 30 s unless RegSetHiveWaitLimit changed it. Connections take it when they open.
int HiveBusyTimeoutMs();
void SetHiveBusyTimeoutMs(int milliseconds);

struct KeyRow {
    std::int64_t id = 0;
    std::uint32_t owner = 0;
    DWORD rights = 0;
    std::int64_t lastWrite = 0; // 100-nanosecond intervals since 1601
};

struct SubkeyRow {
    std::int64_t id = 0;
    std::string name;
    std::string folded;
    std::int64_t lastWrite = 0;
    DWORD units = 0; // the name's length in UTF-16 units (filled by AllSubkeys only)
};

struct ValueRow {
    std::int64_t rowid = 0;
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Every value of a key, read at once, with the data of all of them in one buffer.
struct ValueList {
    struct Entry {
        std::string name;
        DWORD units = 0; // the name's length in UTF-16 units
        DWORD type = 0;
        std::size_t offset = 0;
        DWORD size = 0;
    };
    std::vector<Entry> entries;
    std::vector<BYTE> data;
};

struct KeyCounts {
    DWORD subkeys = 0;
    DWORD maxSubkeyUnits = 0;
    DWORD values = 0;
    DWORD maxValueNameUnits = 0;
    DWORD maxValueBytes = 0;
};

// Tells whether the hive may have changed since an earlier look: any commit by another connection,
// any write through this one, any reconnection.
struct HiveGeneration {
    std::uint64_t connection = 0;
    std::int64_t dataVersion = 0;
    std::uint64_t localWrites = 0;
    bool operator==(const HiveGeneration&) const = default;
};

class Hive {
public:
    Hive(std::string path, HiveKind kind);
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    const std::string& Path() const { return m_path; }
    HiveKind Kind() const { return m_kind; }

    // Opens the connection. Without `create`, a missing or still empty file is ERROR_FILE_NOT_FOUND
    // and nothing is created; with it, folders, file and schema are made as needed. A file that is
    // not a hive is ERROR_BADDB and is left as it is.
    LONG Connect(bool create);
    void Disconnect();
    bool Connected() const { return m_db != nullptr; }

    LONG Generation(HiveGeneration& out);

    // Transactions: a write transaction takes the hive's write lock at once (waiting for other
    // writers), so that each change is one atomic step. Inside a registry transaction these mark a
    // savepoint, release it and roll back to it.
    LONG BeginWrite();
    LONG Commit();
    void Rollback();
    // Inside a registry transaction, a call that writes with one statement only, which SQLite undoes
    // by itself when it fails: no savepoint around it.
    LONG BeginSingleWrite();
    LONG EndSingleWrite();
    // A read transaction: one snapshot, and one round of file locks, for several statements. Inside
    // a registry transaction there is nothing to do: it reads one snapshot throughout.
    LONG BeginRead();
    void EndRead();

    // The registry transaction this connection serves: with `write`, the hive's write lock is taken
    // at once; without it, the snapshot is taken at the first read. Leaving commits or rolls back.
    LONG EnterTransaction(bool write);
    LONG LeaveTransaction(bool commit);
    bool InTransaction() const { return m_inTransaction; }
    // SQLite ended the transaction by itself after a failure (a full disk, an I/O error ...).
    bool TransactionLost() const;
    bool HoldsWriteLock() const;
    // Bumped by every change to keys made in the transaction (created, deleted, rights changed).
    std::uint64_t KeyChanges() const { return m_keyChanges; }
    // Forgets the connection without closing it: for a copy of the process made by fork, where
    // closing would act on locks and files that the parent still uses.
    void Abandon();

    LONG RootKey(KeyRow& out);
    // ERROR_FILE_NOT_FOUND when no key has this id (any more).
    LONG KeyById(std::int64_t id, KeyRow& out);
    LONG FindSubkey(std::int64_t parent, const StoredName& name, KeyRow& out);
    // Inserts a subkey that takes the parent's owner and rights; the caller checked it is missing.
    LONG CreateSubkey(const KeyRow& parent, const StoredName& name, std::int64_t now, KeyRow& out);
    LONG HasSubkeys(std::int64_t key, bool& has);
    // The ids and rights of `key` and every key below it.
    LONG Subtree(std::int64_t key, std::vector<KeyRow>& out);
    LONG DeleteKey(std::int64_t key);
    LONG DeleteContents(std::int64_t key);
    LONG SetKeyAccess(std::int64_t key, std::uint32_t owner, DWORD rights);
    LONG Touch(std::int64_t key, std::int64_t now);
    // Touch with the current time, read only when it is written at once.
    LONG TouchNow(std::int64_t key);

    LONG SetValue(std::int64_t key, const StoredName& name, DWORD type, const BYTE* data, DWORD size);
    LONG GetValue(std::int64_t key, const StoredName& name, ValueRow& out);
    LONG DeleteValue(std::int64_t key, const StoredName& name);

    // Enumeration: by position, or the next one after a known row (much cheaper for a walk).
    // ERROR_NO_MORE_ITEMS when there is none.
    LONG ValueAtOffset(std::int64_t key, DWORD offset, ValueRow& out);
    LONG ValueAfter(std::int64_t key, std::int64_t rowid, ValueRow& out);
    // Every value of a key in write order, or every subkey in order of names, in one statement.
    LONG AllValues(std::int64_t key, ValueList& out);
    LONG AllSubkeys(std::int64_t parent, std::vector<SubkeyRow>& out);
    LONG SubkeyAtOffset(std::int64_t parent, DWORD offset, SubkeyRow& out);
    LONG SubkeyAfter(std::int64_t parent, const std::string& folded, SubkeyRow& out);

    LONG Counts(std::int64_t key, KeyCounts& out);

    // Makes every committed change durable against a power failure.
    LONG Flush();

    enum Sql : int;

private:
    LONG Open(bool create);
    LONG CheckIdentity(bool& initialised);
    LONG Initialise();
    LONG Exec(const char* sql);
    sqlite3_stmt* Statement(Sql which);
    LONG Fail(int rc, const char* what, LONG fallback);
    // ERROR_BADDB for what the hive holds that the registry never stores, after a diagnostic line.
    LONG Damaged(const char* what);
    LONG ReadSubkeyRow(sqlite3_stmt* stmt, SubkeyRow& out);
    LONG ReadValueRow(sqlite3_stmt* stmt, ValueRow& out);

    std::string m_path;
    HiveKind m_kind;
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
    std::uint64_t m_connection = 0;
    std::uint64_t m_localWrites = 0;
    bool m_inTransaction = false;
    std::uint64_t m_keyChanges = 0;
    // Keys whose last write time the transaction sets when it commits.
    std::vector<std::int64_t> m_touched;
    std::size_t m_touchedAtSavepoint = 0;
};

// Keeps a read transaction open for the scope of one registry call (when the hive exists).
class ReadTransaction {
public:
    explicit ReadTransaction(Hive& hive);
    ~ReadTransaction() { End(); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    void End();

private:
    Hive& m_hive;
    bool m_active = false;
};

// The current time as the registry stores it.
std::int64_t NowAsFileTime();

} // namespace platform::registry
