// Per-thread COM initialisation.
//
// Each thread counts its own initialisations: the first CoInitialize or CoInitializeEx of a thread
// answers S_OK, each further one with the same threading model S_FALSE, and one with the other
// model RPC_E_CHANGED_MODE (which does not count). Every successful call (S_OK or S_FALSE) must be
// balanced by one CoUninitialize; the last one ends COM on the thread and releases the thread's
// error information. Objects are created only on threads where COM is initialised: creation on
// any other thread fails with CO_E_NOTINITIALIZED.
#pragma once

#include "platform/com/HResult.h"

#include <cstddef>

namespace platform {

// Threading models of CoInitializeEx (bits that are not listed are refused).
enum : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

// Where an object may run; objects of this platform always run in the calling process.
enum : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

// The single-threaded apartment model; the reserved argument is always null.
HRESULT CoInitialize(std::nullptr_t reserved = nullptr);
HRESULT CoInitializeEx(std::nullptr_t reserved, DWORD coInit);
void CoUninitialize();

// Whether COM is initialised on the calling thread (class creation checks this).
bool IsComInitialized();

} // namespace platform
