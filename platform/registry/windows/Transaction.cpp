// Registry transactions on Windows: not yet taken to the system's transaction manager (ktmw32 and
// the transacted registry calls of advapi32). Until they are, CreateTransaction tells that there is
// none, and callers write and read without one, each change on its own as before.
#include "platform/registry/Transaction.h"

#include "platform/system/LastError.h"

namespace platform {

HANDLE CreateTransaction(const void* /*securityAttributes*/, void* /*unitOfWork*/, DWORD /*options*/,
                         DWORD /*isolationLevel*/, DWORD /*isolationFlags*/, DWORD /*timeout*/,
                         char16_t* /*description*/) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
}

// No handle can name a transaction here.
BOOL CommitTransaction(HANDLE /*transaction*/) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL RollbackTransaction(HANDLE /*transaction*/) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

LONG RegCreateKeyTransactedW(HKEY /*key*/, const char16_t* /*subKey*/, DWORD /*reserved*/,
                             char16_t* /*lpClass*/, DWORD /*options*/, REGSAM /*samDesired*/,
                             const void* /*lpSecurityAttributes*/, PHKEY result, DWORD* /*disposition*/,
                             HANDLE /*transaction*/, void* /*extended*/) {
    if (result)
        *result = nullptr;
    return ERROR_INVALID_HANDLE;
}

LONG RegOpenKeyTransactedW(HKEY /*key*/, const char16_t* /*subKey*/, DWORD /*options*/, REGSAM /*samDesired*/,
                           PHKEY result, HANDLE /*transaction*/, void* /*extended*/) {
    if (result)
        *result = nullptr;
    return ERROR_INVALID_HANDLE;
}

} // namespace platform
