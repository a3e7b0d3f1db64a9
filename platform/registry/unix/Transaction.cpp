/*
 * Creates transactions and ends them, turning results into a BOOL or handle plus the last error.
 * Creation touches neither the lock nor a hive. Commit and rollback share one helper, which holds
 * the registry's lock from the state check through RegistryState::EndTransaction.
 */
#include "platform/registry/Transaction.h"

#include "platform/registry/unix/RegistryState.h"
#include "platform/registry/unix/RegistryTransaction.h"
#include "platform/system/LastError.h"

#include <mutex>
#include <new>

namespace platform {

using registry::RegistryState;
using registry::Transaction;
using registry::TransactionHandle;

namespace registry {

// Takes the registry's lock, which is not recursive, so destroying a handle while holding it would
// deadlock. The test reads the `state` field, not Active(): a transaction SQLite has already
// dropped must still pass through EndTransaction to give its connection back.
TransactionHandle::~TransactionHandle() {
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    if (m_transaction->state == Transaction::State::Active)
        state.EndTransaction(*m_transaction, false);
}

} // namespace registry

namespace {

BOOL EndTransaction(HANDLE handle, bool commit) {
    // INVALID_HANDLE_VALUE points at no object, so it must be ruled out before dynamic_cast reads
    // the type. A handle of another kind casts to null.
    auto* transaction =
        handle && handle != INVALID_HANDLE_VALUE ? dynamic_cast<TransactionHandle*>(handle) : nullptr;
    if (!transaction) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    RegistryState& state = RegistryState::Instance();
    std::lock_guard lock(state.Mutex());
    Transaction& ending = *transaction->Get();
    if (ending.state != Transaction::State::Active) {
        SetLastError(ERROR_TRANSACTION_NOT_ACTIVE);
        return FALSE;
    }
    if (const LONG rc = state.EndTransaction(ending, commit); rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return FALSE;
    }
    return TRUE;
}

} // namespace

HANDLE CreateTransaction(const void* /*securityAttributes*/, void* unitOfWork, DWORD /*options*/,
                         DWORD /*isolationLevel*/, DWORD /*isolationFlags*/, DWORD timeout,
                         char16_t* /*description*/) {
    if (unitOfWork) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (timeout != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    // Covers both allocations, the handle and the Transaction its constructor makes.
    try {
        return new TransactionHandle();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL CommitTransaction(HANDLE transaction) {
    return EndTransaction(transaction, true);
}

BOOL RollbackTransaction(HANDLE transaction) {
    return EndTransaction(transaction, false);
}

} // namespace platform
