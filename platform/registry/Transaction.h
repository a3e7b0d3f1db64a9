// Registry transactions: several changes that take effect together or not at all.
//
// CreateTransaction gives a transaction handle. Keys opened or created with it (RegOpenKeyTransactedW,
// RegCreateKeyTransactedW) belong to it, and so does everything done through those key handles:
// values written or deleted, subkeys created, opened or deleted, queries and enumerations. Open the
// keys below a transacted key with the transacted calls and the same transaction. Until the commit,
// nobody outside the transaction sees its changes; CommitTransaction makes all of them visible at
// once. RollbackTransaction drops them, and so does closing the transaction handle (CloseHandle)
// before a commit, or the end of the process. Once a transaction has ended, its key handles can only
// be closed; every other call made through them gives ERROR_TRANSACTION_NOT_ACTIVE.
//
// Where the system offers no registry transactions, CreateTransaction gives INVALID_HANDLE_VALUE (with
// ERROR_CALL_NOT_IMPLEMENTED) and callers write without one.
//
// On Windows these are the system's own calls, found at run time: CreateTransaction, CommitTransaction
// and RollbackTransaction of ktmw32, RegCreateKeyTransactedW and RegOpenKeyTransactedW of advapi32.
// A system where one of them cannot be found has no registry transactions in the sense above.
//
// On unix (the registry in SQLite hive files):
// - One transaction covers the keys of one hive: HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT share the
//   system hive, HKEY_CURRENT_USER has the user's. A key of a second hive is refused with
//   ERROR_NOT_SUPPORTED.
// - A transaction that creates a key, or opens one with a right to change it, holds the hive's write
//   lock from then until it ends: other writers and RegFlushKey, in this process or another, wait
//   for it (at most 30 seconds, then ERROR_BUSY; at once when the waiting thread is the one that
//   last used the transaction, which would wait for itself). Readers never wait; they see the hive
//   as it was before the transaction.
// - A transaction that has only opened keys for reading sees one snapshot of the hive, taken at its
//   first read, and none of the changes committed by others after it (RegFlushKey, which writes the
//   latest state into the hive file, waits for it as for a writer). When it then writes, the write
//   gives ERROR_BUSY if another writer holds the hive or has changed it since the snapshot.
// - The values, or the subkeys, of a transacted key are read all at once by the first call of a
//   walk over them (RegEnumValueW, RegEnumKeyExW) or by RegQueryInfoKeyW; the walk's next indexes
//   come from that reading as long as the transaction changes nothing.
// - RegFlushKey through a transacted key succeeds without making anything durable: flush after the
//   commit, through a key opened without the transaction.
// - The keys a transaction changed take the time of its commit as their last write time.
// - A transaction belongs to the process that created it: in a child made with fork, the copies of
//   its handles fail (ERROR_TRANSACTION_NOT_ACTIVE) and the parent's transaction goes on. SQLite's
//   locks do not cross a fork either, so that such a child cannot use the hive of a transaction
//   open at the fork at all: every call on it gives ERROR_BUSY (a child that runs another program
//   starts afresh).
#pragma once

#include "platform/Types.h"
#include "platform/registry/Registry.h"
#include "platform/system/Handle.h"

namespace platform {

// Creates a transaction. On unix `securityAttributes`, `unitOfWork`, `options`, `isolationLevel`,
// `isolationFlags` and `description` have no effect; `unitOfWork` must be null. `timeout` is the
// time in milliseconds after which the transaction is rolled back by itself; only 0, no limit, is
// supported there (another value gives INVALID_HANDLE_VALUE with ERROR_NOT_SUPPORTED). On Windows they
// go to the system's call. On failure: INVALID_HANDLE_VALUE, with the reason as the thread's last error.
HANDLE CreateTransaction(const void* securityAttributes, void* unitOfWork, DWORD options,
                         DWORD isolationLevel, DWORD isolationFlags, DWORD timeout, char16_t* description);

// Makes every change of the transaction visible at once. FALSE with the thread's last error when it
// cannot; the transaction is then rolled back. Here a transaction that has already ended gives
// ERROR_TRANSACTION_NOT_ACTIVE and a handle that is not a transaction ERROR_INVALID_HANDLE.
BOOL CommitTransaction(HANDLE transaction);

// Drops every change of the transaction. FALSE with the thread's last error as for the commit.
BOOL RollbackTransaction(HANDLE transaction);

// RegCreateKeyExW inside a transaction: the key, and every key created on the way, exists for others
// only once the transaction commits. `extended` must be null.
LONG RegCreateKeyTransactedW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* lpClass,
                             DWORD options, REGSAM samDesired, const void* lpSecurityAttributes, PHKEY result,
                             DWORD* disposition, HANDLE transaction, void* extended);

// RegOpenKeyExW inside a transaction. `extended` must be null.
LONG RegOpenKeyTransactedW(HKEY key, const char16_t* subKey, DWORD options, REGSAM samDesired, PHKEY result,
                           HANDLE transaction, void* extended);

} // namespace platform
