/*
 * Turns registry handles into targets and shares the hives between plain calls and transactions,
 * under one mutex that the callers lock. A lookup fills a Target with pointers into the tables
 * here, so it must not be used once the mutex is released. Lookups for writing and flushing may
 * release it while they wait for a transaction, and then start again from the handle. A
 * transaction gets a connection of its own when its first key is looked up; ending it passes that
 * connection on or closes it and wakes the waiting threads. Hooks for fork and exit close the
 * cached connections.
 */
#include "platform/registry/unix/RegistryState.h"

#include "platform/system/LastError.h"

#include <chrono>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace platform::registry {
namespace {

// The roots are 0x80000000 to 0x80000002; the offset from the first is the index into
// m_predefined, so the count must match that array.
constexpr std::uintptr_t kPredefinedFirst = 0x80000000u;
constexpr std::uintptr_t kPredefinedCount = 3;
constexpr std::uintptr_t kHandleStep = 4;
// Connections kept per hive for the transactions to come.
constexpr std::size_t kSpareConnectionsPerHive = 2;

std::uintptr_t HandleValue(HKEY key) {
    return reinterpret_cast<std::uintptr_t>(key);
}

// A connection must never cross a fork: SQLite's locks belong to the process that took them. So
// every connection is closed before the fork; parent and child each reconnect on their next call.
void BeforeFork() {
    RegistryState& state = RegistryState::Instance();
    // Held across the fork, so that no other thread is halfway through changing the tables when
    // they are copied; both handlers below release it. Transactions under way keep their
    // connections, which is why the child has to forget them.
    state.Mutex().lock();
    state.DisconnectAll();
}
void AfterForkInParent() {
    RegistryState::Instance().Mutex().unlock();
}
void AfterForkInChild() {
    RegistryState& state = RegistryState::Instance();
    state.ForgetTransactions();
    state.Mutex().unlock();
}

// The state is never destroyed, so no destructor would close these connections.
void CloseAtExit() {
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    state.DisconnectAll();
}

} // namespace

RegistryState& RegistryState::Instance() {
    // Never destroyed: registry calls from other objects' destructors at exit still find it.
    static RegistryState* const state = new RegistryState();
    return *state;
}

RegistryState::RegistryState() {
    m_predefined[0].kind = HiveKind::System; // HKEY_CLASSES_ROOT: SOFTWARE\Classes of the system hive
    // Two names, SOFTWARE and Classes. The other two roots keep an empty path and so stand for the
    // top of their hive.
    std::vector<StoredName> classes;
    SplitKeyPath(u"SOFTWARE\\Classes", classes);
    m_predefined[0].basePath = std::move(classes);
    m_predefined[1].kind = HiveKind::User;   // HKEY_CURRENT_USER
    m_predefined[2].kind = HiveKind::System; // HKEY_LOCAL_MACHINE
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    std::atexit(CloseAtExit);
}

// The kind counts only when the path is first seen. When a root's path changes, a second Hive is
// added and handles opened earlier keep the first.
Hive& RegistryState::HiveAt(const std::string& path, HiveKind kind) {
    auto found = m_hives.find(path);
    if (found == m_hives.end())
        found = m_hives.emplace(path, std::make_unique<Hive>(path, kind)).first;
    return *found->second;
}

LONG RegistryState::Lookup(HKEY key, Target& out) {
    const std::uintptr_t value = HandleValue(key);
    out = Target{};
    if (value >= kPredefinedFirst && value < kPredefinedFirst + kPredefinedCount) {
        // The path is worked out afresh on each call, so a root can move to another file between
        // two calls.
        Predefined& root = m_predefined[value - kPredefinedFirst];
        std::string path;
        if (const LONG rc = HiveFilePath(root.kind, path); rc != ERROR_SUCCESS)
            return rc;
        out.hive = &HiveAt(path, root.kind);
        out.predefined = true;
        out.basePath = &root.basePath;
        out.valueCursor = &root.values;
        out.subkeyCursor = &root.subkeys;
        return LostToFork(path) ? LONG{ERROR_BUSY} : LONG{ERROR_SUCCESS};
    }
    const auto found = m_handles.find(value);
    if (found == m_handles.end())
        return ERROR_INVALID_HANDLE;
    OpenKey& open = found->second;
    out.hive = open.hive;
    out.keyId = open.keyId;
    out.granted = open.granted;
    out.valueCursor = &open.values;
    out.subkeyCursor = &open.subkeys;
    // A transacted handle has no hive of its own. The state is tested first because EndTransaction
    // takes the hive away from the transaction.
    if (open.transaction) {
        if (!open.transaction->Active())
            return ERROR_TRANSACTION_NOT_ACTIVE;
        out.hive = open.transaction->hive.get();
        out.transaction = open.transaction.get();
        out.keyCache = &open.keyCache;
        open.transaction->lastThread = std::this_thread::get_id();
    } else if (LostToFork(open.hive->Path())) {
        return ERROR_BUSY;
    }
    return ERROR_SUCCESS;
}

bool RegistryState::LostToFork(const std::string& path) const {
    return !m_lostToFork.empty() && m_lostToFork.count(path) != 0;
}

LONG RegistryState::WaitForHive(const std::string& path, const Transaction* self, Blocker blocker,
                                std::unique_lock<std::mutex>& lock, bool& waited) {
    waited = false;
    // One deadline for all rounds: transactions of other hives also wake this thread, and that
    // must not prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HiveBusyTimeoutMs());
    for (;;) {
        const Transaction* blocking = nullptr;
        for (const Transaction* transaction : m_transactions) {
            // A flush is held up by any active transaction on the file, a write only by one that
            // holds the write lock.
            if (transaction != self && transaction->hivePath == path &&
                (blocker == Blocker::AnyUser ? transaction->Active() : transaction->Writing())) {
                blocking = transaction;
                break;
            }
        }
        if (!blocking)
            return ERROR_SUCCESS;
        // The thread that uses the transaction would wait for itself.
        if (blocking->lastThread == std::this_thread::get_id() ||
            std::chrono::steady_clock::now() >= deadline)
            return ERROR_BUSY;
        // A transaction that SQLite ended by itself wakes nobody: look again now and then.
        m_transactionEnded.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        // Set even if the wait merely timed out, since the mutex was released either way. The scan
        // also starts over for that reason: the blocking transaction may no longer exist.
        waited = true;
    }
}

LONG RegistryState::WaitToWrite(const Target& target, std::unique_lock<std::mutex>& lock, bool& waited) {
    waited = false;
    // Its own transaction already holds the hive's write lock, so there is nobody to wait for.
    if (target.transaction && target.transaction->Writing())
        return ERROR_SUCCESS;
    return WaitForHive(target.hive->Path(), target.transaction, Blocker::Writer, lock, waited);
}

LONG RegistryState::LookupForWrite(HKEY key, std::unique_lock<std::mutex>& lock, Target& out) {
    for (;;) {
        if (const LONG rc = Lookup(key, out); rc != ERROR_SUCCESS)
            return rc;
        bool waited = false;
        // Leaves with a target only if this round did not wait. If another thread closed the key
        // during a wait, the next Lookup reports ERROR_INVALID_HANDLE instead of leaving a
        // dangling cursor.
        if (const LONG rc = WaitToWrite(out, lock, waited); rc != ERROR_SUCCESS || !waited)
            return rc;
    }
}

LONG RegistryState::LookupForFlush(HKEY key, std::unique_lock<std::mutex>& lock, Target& out) {
    for (;;) {
        if (const LONG rc = Lookup(key, out); rc != ERROR_SUCCESS)
            return rc;
        // A transacted key must not wait here: its own transaction would count as a user of the
        // hive.
        if (out.transaction)
            return ERROR_SUCCESS;
        bool waited = false;
        if (const LONG rc = WaitForHive(out.hive->Path(), nullptr, Blocker::AnyUser, lock, waited);
            rc != ERROR_SUCCESS || !waited)
            return rc;
    }
}

LONG RegistryState::LookupInTransaction(HKEY key, const std::shared_ptr<Transaction>& transaction, bool write,
                                        std::unique_lock<std::mutex>& lock, Target& out) {
    for (;;) {
        Target parent;
        if (const LONG rc = Lookup(key, parent); rc != ERROR_SUCCESS)
            return rc;
        // Tested in every round, because another thread may end the transaction during the wait
        // below.
        if (!transaction->Active())
            return ERROR_TRANSACTION_NOT_ACTIVE;
        const std::string& path = parent.hive->Path();
        if (transaction->Bound() && transaction->hivePath != path)
            return ERROR_NOT_SUPPORTED;
        transaction->lastThread = std::this_thread::get_id();
        if (write && !transaction->Writing()) {
            bool waited = false;
            if (const LONG rc = WaitForHive(path, transaction.get(), Blocker::Writer, lock, waited);
                rc != ERROR_SUCCESS)
                return rc;
            if (waited)
                continue; // the parent may have gone meanwhile
        }
        // Only binding passes `write` on to the connection; for a transaction already bound, it
        // has caused no more than the wait above.
        if (!transaction->Bound()) {
            if (const LONG rc = Bind(*transaction, parent, write); rc != ERROR_SUCCESS)
                return rc;
        }
        const bool sameTransaction = parent.transaction == transaction.get();
        // The key id and base path remain right on the other connection, because both serve the
        // same file.
        out = parent;
        out.hive = transaction->hive.get();
        out.transaction = transaction.get();
        if (!sameTransaction) {
            // Another transaction's, or no transaction's: its cursors and cache mean nothing here.
            out.valueCursor = nullptr;
            out.subkeyCursor = nullptr;
            out.keyCache = nullptr;
        }
        return ERROR_SUCCESS;
    }
}

LONG RegistryState::Bind(Transaction& transaction, const Target& parent, bool write) {
    const std::string& path = parent.hive->Path();
    std::unique_ptr<Hive> hive;
    auto spare = m_spareConnections.find(path);
    if (spare != m_spareConnections.end() && !spare->second.empty()) {
        // Taken off the list before it is tried, so a connection that fails below is destroyed and
        // not offered again.
        hive = std::move(spare->second.back());
        spare->second.pop_back();
    } else {
        hive = std::make_unique<Hive>(path, parent.hive->Kind());
    }
    // Only a write below a root creates a missing hive; an opened key's vanished hive means the key
    // is gone.
    LONG rc = hive->Connect(write && parent.predefined);
    if (rc == ERROR_FILE_NOT_FOUND && !parent.predefined)
        rc = ERROR_KEY_DELETED;
    if (rc == ERROR_SUCCESS)
        rc = hive->EnterTransaction(write);
    if (rc != ERROR_SUCCESS)
        return rc; // the connection is dropped: it may be in no state to serve another
    // Changed only after every step has succeeded: a failed call leaves the transaction unbound,
    // and a later key can still bind it.
    transaction.hive = std::move(hive);
    transaction.hivePath = path;
    m_transactions.insert(&transaction);
    return ERROR_SUCCESS;
}

LONG RegistryState::EndTransaction(Transaction& transaction, bool commit) {
    LONG rc = ERROR_SUCCESS;
    if (transaction.hive) {
        rc = transaction.hive->LeaveTransaction(commit);
        if (!commit)
            rc = ERROR_SUCCESS; // the changes are gone, whether SQLite had already dropped them or not
        std::vector<std::unique_ptr<Hive>>& spares = m_spareConnections[transaction.hivePath];
        // Kept only if still connected, out of its transaction and among the first two; a third
        // one is closed by the reset below.
        if (transaction.hive->Connected() && !transaction.hive->InTransaction() &&
            spares.size() < kSpareConnectionsPerHive)
            spares.push_back(std::move(transaction.hive));
        transaction.hive.reset();
        m_transactions.erase(&transaction);
        // The waiters need the mutex to go on, so they see the final state set below, not this
        // halfway point.
        m_transactionEnded.notify_all();
    }
    // A failed commit ends the transaction too: it counts as rolled back and the error is
    // returned.
    transaction.state =
        commit && rc == ERROR_SUCCESS ? Transaction::State::Committed : Transaction::State::RolledBack;
    return rc;
}

void RegistryState::ForgetTransactions() {
    for (Transaction* transaction : m_transactions) {
        transaction->hive->Abandon();
        // From here on Active() is false, so the child's handles to these keys give
        // ERROR_TRANSACTION_NOT_ACTIVE.
        transaction->state = Transaction::State::Lost;
        // SQLite keeps what it knows of a file's locks per process: the child's copy says that the
        // parent's connection holds them, and another connection of the child would trust it.
        m_lostToFork.insert(transaction->hivePath);
    }
    m_transactions.clear();
}

HKEY RegistryState::AddHandle(Hive* hive, std::int64_t keyId, REGSAM granted, Transaction* transaction) {
    std::uintptr_t value = m_nextHandle;
    // Zero would read as a null handle, and the roots' values are taken: after 0x7FFFFFFC the next
    // candidate 0x80000000 is skipped and 0x80000004 is used.
    while (value == 0 || (value >= kPredefinedFirst && value < kPredefinedFirst + kPredefinedCount) ||
           m_handles.count(value))
        value += kHandleStep;
    m_nextHandle = value + kHandleStep;
    // Each transacted key handle shares ownership, so the transaction object outlives its own
    // handle while keys are open.
    std::shared_ptr<Transaction> shared = transaction ? transaction->shared_from_this() : nullptr;
    m_handles.emplace(value,
                      OpenKey{transaction ? nullptr : hive, keyId, granted, {}, {}, std::move(shared), {}});
    return reinterpret_cast<HKEY>(value);
}

// False for a predefined root as well, since roots are not in the handle table.
bool RegistryState::RemoveHandle(HKEY key) {
    return m_handles.erase(HandleValue(key)) > 0;
}

void RegistryState::DisconnectAll() {
    // Only the connections close; the Hive objects stay, because open handles point at them.
    for (auto& [path, hive] : m_hives)
        hive->Disconnect();
    // Transactions under way keep theirs.
    m_spareConnections.clear();
}

} // namespace platform::registry
