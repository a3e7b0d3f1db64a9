// The running process.
#pragma once

#include "platform/Types.h"

#include <string>

namespace platform {

DWORD GetCurrentProcessId();

// Full path of the running executable (empty when it cannot be read).
std::u16string GetModuleFileNameText();

} // namespace platform
