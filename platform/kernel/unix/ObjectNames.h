// Where named kernel objects live on this platform.
//
// Every named mutex, event and section is a file in the shared-memory folder (/dev/shm, the folder
// behind shm_open). An object name becomes one file name, never a path:
//
//   "Global\NAME"              -> harvestor.G.<NAME escaped>        (one namespace for the machine)
//   "Local\NAME" or "NAME"     -> harvestor.U<uid>.<NAME escaped>   (one namespace per user)
//
// Escaping keeps ASCII letters, digits and "-_.{}" and writes every other byte of the name's UTF-8
// form as %XX (upper-case hex), '%' included, so that '/' or ".." in a name can never reach another
// folder and two different names never meet in one file. A name whose file name would exceed 255
// bytes is refused with ERROR_FILENAME_EXCED_RANGE; an empty name after its prefix, or one holding a
// lone surrogate, with ERROR_INVALID_NAME.
#pragma once

#include <string>

namespace platform {

// The folder of the objects' files (no trailing '/').
std::string KernelObjectFolder();

// The full path of the file of a named object. False, with the thread's last error set, when the
// name cannot be mapped (see above).
bool KernelObjectPath(const char16_t* name, std::string& path);

} // namespace platform
