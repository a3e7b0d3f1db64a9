// Registry transactions on Windows: the system's transaction manager (ktmw32) and the transacted
// registry calls of advapi32. They are looked up when first needed rather than linked, so that a
// system without them (or a compatibility layer that lacks one) still runs the program: there
// CreateTransaction gives INVALID_HANDLE_VALUE and callers write and read without a transaction.
#include "platform/registry/Transaction.h"

#include "platform/system/LastError.h"
#include "platform/system/windows/Win32.h"

namespace platform {
namespace {

// The calls as the system's DLLs export them (64-bit Windows: one calling convention).
using CreateTransactionCall = win32::HANDLE (*)(win32::SECURITY_ATTRIBUTES* security, void* unitOfWork,
                                                DWORD options, DWORD isolationLevel, DWORD isolationFlags,
                                                DWORD timeout, wchar_t* description);
using EndTransactionCall = BOOL (*)(win32::HANDLE transaction);
using RegCreateKeyTransactedCall = LONG (*)(win32::HKEY key, const wchar_t* subKey, DWORD reserved,
                                            wchar_t* keyClass, DWORD options, REGSAM sam,
                                            const void* security, win32::HKEY* result, DWORD* disposition,
                                            win32::HANDLE transaction, void* extended);
using RegOpenKeyTransactedCall = LONG (*)(win32::HKEY key, const wchar_t* subKey, DWORD options, REGSAM sam,
                                          win32::HKEY* result, win32::HANDLE transaction, void* extended);

struct TransactionCalls {
    CreateTransactionCall createTransaction = nullptr;
    EndTransactionCall commitTransaction = nullptr;
    EndTransactionCall rollbackTransaction = nullptr;
    RegCreateKeyTransactedCall regCreateKeyTransacted = nullptr;
    RegOpenKeyTransactedCall regOpenKeyTransacted = nullptr;

    bool Complete() const {
        return createTransaction && commitTransaction && rollbackTransaction && regCreateKeyTransacted &&
               regOpenKeyTransacted;
    }
};

template <typename Call> Call Find(win32::HMODULE module, const char* name) {
    return module ? reinterpret_cast<Call>(win32::GetProcAddress(module, name)) : nullptr;
}

// Looked up once; the DLLs stay loaded for the life of the process.
const TransactionCalls& Calls() {
    static const TransactionCalls calls = [] {
        const DWORD saved = GetLastError();
        TransactionCalls found;
        const win32::HMODULE ktm = win32::LoadLibraryW(L"ktmw32.dll");
        const win32::HMODULE advapi = win32::LoadLibraryW(L"advapi32.dll");
        found.createTransaction = Find<CreateTransactionCall>(ktm, "CreateTransaction");
        found.commitTransaction = Find<EndTransactionCall>(ktm, "CommitTransaction");
        found.rollbackTransaction = Find<EndTransactionCall>(ktm, "RollbackTransaction");
        found.regCreateKeyTransacted = Find<RegCreateKeyTransactedCall>(advapi, "RegCreateKeyTransactedW");
        found.regOpenKeyTransacted = Find<RegOpenKeyTransactedCall>(advapi, "RegOpenKeyTransactedW");
        SetLastError(saved);
        return found;
    }();
    return calls;
}

// A transaction of the system behind one of our handles; closing it before a commit rolls the
// transaction back.
class TransactionHandle final : public win32::SystemHandle {
public:
    using SystemHandle::SystemHandle;
};

// The system's transaction behind `transaction`; null with ERROR_INVALID_HANDLE when it is none.
win32::HANDLE SystemTransaction(HANDLE transaction) {
    auto* ours = transaction && transaction != INVALID_HANDLE_VALUE
                     ? dynamic_cast<TransactionHandle*>(transaction)
                     : nullptr;
    if (!ours) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return ours->Get();
}

win32::HKEY System(HKEY key) {
    return reinterpret_cast<win32::HKEY>(key);
}

} // namespace

HANDLE CreateTransaction(const void* securityAttributes, void* unitOfWork, DWORD options,
                         DWORD isolationLevel, DWORD isolationFlags, DWORD timeout, char16_t* description) {
    const TransactionCalls& calls = Calls();
    if (!calls.Complete()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    const win32::HANDLE transaction = calls.createTransaction(
        static_cast<win32::SECURITY_ATTRIBUTES*>(const_cast<void*>(securityAttributes)), unitOfWork, options,
        isolationLevel, isolationFlags, timeout, win32::Wide(description));
    if (transaction == win32::kInvalidHandle || transaction == nullptr)
        return INVALID_HANDLE_VALUE; // the system's last error says why
    return new TransactionHandle(transaction);
}

BOOL CommitTransaction(HANDLE transaction) {
    const win32::HANDLE system = SystemTransaction(transaction);
    return system ? Calls().commitTransaction(system) : FALSE;
}

BOOL RollbackTransaction(HANDLE transaction) {
    const win32::HANDLE system = SystemTransaction(transaction);
    return system ? Calls().rollbackTransaction(system) : FALSE;
}

LONG RegCreateKeyTransactedW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* lpClass,
                             DWORD options, REGSAM samDesired, const void* lpSecurityAttributes, PHKEY result,
                             DWORD* disposition, HANDLE transaction, void* extended) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const win32::HANDLE system = SystemTransaction(transaction);
    if (!system)
        return ERROR_INVALID_HANDLE;
    win32::HKEY opened = nullptr;
    const LONG status = Calls().regCreateKeyTransacted(
        System(key), win32::Wide(subKey), reserved, win32::Wide(lpClass), options, samDesired,
        lpSecurityAttributes, &opened, disposition, system, extended);
    if (status == ERROR_SUCCESS)
        *result = reinterpret_cast<HKEY>(opened);
    return status;
}

LONG RegOpenKeyTransactedW(HKEY key, const char16_t* subKey, DWORD options, REGSAM samDesired, PHKEY result,
                           HANDLE transaction, void* extended) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const win32::HANDLE system = SystemTransaction(transaction);
    if (!system)
        return ERROR_INVALID_HANDLE;
    win32::HKEY opened = nullptr;
    const LONG status = Calls().regOpenKeyTransacted(System(key), win32::Wide(subKey), options, samDesired,
                                                     &opened, system, extended);
    if (status == ERROR_SUCCESS)
        *result = reinterpret_cast<HKEY>(opened);
    return status;
}

} // namespace platform
