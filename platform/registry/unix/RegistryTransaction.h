// A registry transaction on this system: a connection of its own to the one hive it covers, kept
// inside one SQLite transaction from the first key opened with it until the commit or rollback.
// Used only under the registry's lock (RegistryState).
#pragma once

#include "platform/Types.h"
#include "platform/registry/unix/Hive.h"
#include "platform/system/Handle.h"

#include <memory>
#include <string>
#include <thread>

namespace platform::registry {

class Transaction : public std::enable_shared_from_this<Transaction> {
public:
    enum class State { Active, Committed, RolledBack, Lost };

    State state = State::Active;
    // The hive it covers and the connection that serves it, from the first key opened with it.
    std::string hivePath;
    std::unique_ptr<Hive> hive;
    // The thread that last used it: a write of that same thread never waits for it.
    std::thread::id lastThread;

    bool Bound() const { return hive != nullptr; }
    // Still open: not ended, and not ended by SQLite after a failure.
    bool Active() const { return state == State::Active && !(hive && hive->TransactionLost()); }
    bool Writing() const { return Active() && hive && hive->HoldsWriteLock(); }
};

// What CreateTransaction hands out. Key handles share the transaction, which outlives the handle
// when they are still open; closing the handle of a transaction still open rolls it back.
class TransactionHandle : public HandleObject {
public:
    TransactionHandle() : m_transaction(std::make_shared<Transaction>()) {}
    ~TransactionHandle() override;

    const std::shared_ptr<Transaction>& Get() const { return m_transaction; }

private:
    std::shared_ptr<Transaction> m_transaction;
};

} // namespace platform::registry
