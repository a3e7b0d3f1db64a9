// The system's own COM initialisation of a thread, made beside our per-thread count: on Windows the
// real one (so that system components used by the same thread find COM initialised), nothing on
// unix.
#pragma once

#include "platform/com/HResult.h"

namespace platform {

HRESULT SystemCoInitialize(DWORD coInit);
void SystemCoUninitialize();

} // namespace platform
