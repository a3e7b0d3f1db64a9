// The process-wide registry state: the lock, the hive connections, the table of open handles and the
// transactions under way.
#pragma once

#include "platform/Types.h"
#include "platform/registry/Registry.h"
#include "platform/registry/unix/Hive.h"
#include "platform/registry/unix/KeyName.h"
#include "platform/registry/unix/RegistryTransaction.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::registry {

// Where the last enumeration through a handle stopped, so that the next index is one cheap step
// instead of a count from the start. Valid only while the hive has not changed.
struct EnumCursor {
    bool valid = false;
    const Hive* hive = nullptr;
    std::int64_t key = 0;
    HiveGeneration generation;
    DWORD index = 0;
    // The row at `index` and, when known, the one before it (rowid for values, folded name for
    // subkeys; 0 and "" stand before the first), so that a retry of the same index is cheap too.
    bool beforeKnown = false;
    std::int64_t rowAt = 0;
    std::int64_t rowBefore = 0;
    std::string nameAt;
    std::string nameBefore;
    // Inside a transaction: every row of the key, read at once (values in write order, subkeys in
    // order of names); valid while the generation stays.
    bool snapshot = false;
    ValueList values;
    std::vector<SubkeyRow> subkeys;
};

// A transacted handle's key row, kept while the transaction changes no key.
struct KeyRowCache {
    bool valid = false;
    std::uint64_t keyChanges = 0;
    KeyRow row;
};

// What a handle stands for, valid while the lock is held.
struct Target {
    Hive* hive = nullptr;
    bool predefined = false;
    std::int64_t keyId = 0;                            // an opened key
    const std::vector<StoredName>* basePath = nullptr; // a predefined root: its path inside the hive
    REGSAM granted = 0;                                // an opened key: the access it was opened with
    EnumCursor* valueCursor = nullptr;
    EnumCursor* subkeyCursor = nullptr;
    // A transacted key: its transaction, whose connection `hive` is, and the cached key row.
    Transaction* transaction = nullptr;
    KeyRowCache* keyCache = nullptr;
};

class RegistryState {
public:
    static RegistryState& Instance();

    std::mutex& Mutex() { return m_mutex; }

    // The following need the lock.
    LONG Lookup(HKEY key, Target& out);
    // Lookup for a call that writes: first waits, with the lock released, while a transaction of
    // this process holds the hive's write lock (ERROR_BUSY after the hive's busy timeout, or at once
    // when that transaction was last used by the calling thread).
    LONG LookupForWrite(HKEY key, std::unique_lock<std::mutex>& lock, Target& out);
    // Lookup for a flush, which waits for every transaction of this process that uses the hive.
    LONG LookupForFlush(HKEY key, std::unique_lock<std::mutex>& lock, Target& out);
    // The target of `key` inside `transaction`, which is bound to the key's hive when new (with
    // `write`, taking the hive's write lock). ERROR_NOT_SUPPORTED for a key of another hive.
    LONG LookupInTransaction(HKEY key, const std::shared_ptr<Transaction>& transaction, bool write,
                             std::unique_lock<std::mutex>& lock, Target& out);
    // Waits as LookupForWrite does for an already looked-up target; `waited` tells that the lock
    // was released, so that the target must be looked up again.
    LONG WaitToWrite(const Target& target, std::unique_lock<std::mutex>& lock, bool& waited);
    // A handle to a key; with `transaction`, a key of that transaction.
    HKEY AddHandle(Hive* hive, std::int64_t keyId, REGSAM granted, Transaction* transaction);
    bool RemoveHandle(HKEY key);
    void DisconnectAll();
    // Commits or rolls back, gives the connection back and wakes the writers waiting for it.
    LONG EndTransaction(Transaction& transaction, bool commit);
    // In a child process made by fork: the transactions of the parent are lost to the child, and
    // so are their hives, which the child can no longer open safely (ERROR_BUSY).
    void ForgetTransactions();

private:
    RegistryState();

    struct OpenKey {
        Hive* hive; // null for a transacted key: its transaction's connection serves it
        std::int64_t keyId;
        REGSAM granted;
        EnumCursor values;
        EnumCursor subkeys;
        std::shared_ptr<Transaction> transaction;
        KeyRowCache keyCache;
    };
    struct Predefined {
        HiveKind kind;
        std::vector<StoredName> basePath;
        EnumCursor values;
        EnumCursor subkeys;
    };

    Hive& HiveAt(const std::string& path, HiveKind kind);
    enum class Blocker { Writer, AnyUser };
    LONG WaitForHive(const std::string& path, const Transaction* self, Blocker blocker,
                     std::unique_lock<std::mutex>& lock, bool& waited);
    LONG Bind(Transaction& transaction, const Target& parent, bool write);
    bool LostToFork(const std::string& path) const;

    std::mutex m_mutex;
    // Hives live as long as the process: handles point at them; only their connections close.
    std::map<std::string, std::unique_ptr<Hive>> m_hives;
    std::unordered_map<std::uintptr_t, OpenKey> m_handles;
    std::uintptr_t m_nextHandle = 0x10000;
    Predefined m_predefined[3];
    // Transactions bound to a hive and not yet ended; connections kept for the next ones.
    std::set<Transaction*> m_transactions;
    std::map<std::string, std::vector<std::unique_ptr<Hive>>> m_spareConnections;
    std::condition_variable m_transactionEnded;
    std::set<std::string> m_lostToFork;
};

} // namespace platform::registry
