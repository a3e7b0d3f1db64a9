// Giving a file a whole new content so that it stays the file it was.
#pragma once

#include "platform/Types.h"

#include <cstddef>

namespace platform {

enum class WholeFileResult {
    Written,
    CreateFailed, // the file (or its temporary) could not be made or put in place
    WriteFailed,  // the content could not be written
};

// Gives `fileName` the content of `data`. A reader of the name sees the old content or the new,
// never a part: the content goes to a temporary file in the folder of the file (of the file a
// symbolic link leads to), which replaces the file only when it is complete, taking over its
// permissions, owner and group (ReplaceFileW), and which a failure or a killed process leaves
// nowhere (FILE_FLAG_DELETE_ON_CLOSE). Where that cannot be done without changing what the file is
// (its folder takes no new files, its owner cannot be given to a new file, a symbolic link leads
// nowhere yet), the file is written in place instead, as CreateFileW with CREATE_ALWAYS and
// WriteFile would. A read-only file, and a folder, are refused (ERROR_ACCESS_DENIED). On failure
// the last error says why.
WholeFileResult WriteWholeFile(const char16_t* fileName, const void* data, std::size_t size);

} // namespace platform
