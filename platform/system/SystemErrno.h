// errno values that only one system's C runtime has, for ErrorFromErrno.
#pragma once

#include "platform/Types.h"

namespace platform {

// The code for an errno value the shared table lacks; ERROR_GEN_FAILURE without a match.
DWORD ErrorFromSystemErrno(int errnoValue);

// The errno value with which this system's C runtime refuses to open a folder as a file: EISDIR on
// unix, EACCES on Windows.
int FolderErrno();

} // namespace platform
