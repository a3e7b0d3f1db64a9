// The running process.
#pragma once

#include "platform/Types.h"

#include <string>

namespace platform {

DWORD GetCurrentProcessId();

// Full path of the running executable (empty when it cannot be read).
std::u16string GetModuleFileNameText();

} // namespace platform

namespace platform {

// Hands memory that the process has freed back to the system, so that a large structure released
// before the next large allocation does not keep its pages resident.
void ReleaseFreedMemory();

} // namespace platform
