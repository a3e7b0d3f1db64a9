// Where the hive files are (see RegistryAdmin.h for the rules).
#pragma once

#include "platform/Types.h"

#include <string>

namespace platform::registry {

enum class HiveKind { System, User };

// The hive file of `kind` as the environment gives it now. ERROR_PATH_NOT_FOUND when the user hive
// has no place (no XDG_DATA_HOME, no home folder).
LONG HiveFilePath(HiveKind kind, std::string& path);

// Creates every missing folder of `folder` with `mode` (less the umask).
LONG CreateFolders(const std::string& folder, unsigned mode);

} // namespace platform::registry
