// Putting the logger into service from the registry: for a component of the component table
// (LogComponents.h), or for a component hosted by an agent process.
#pragma once

#include "general/logging/Logger.h"

#include <optional>
#include <string>
#include <string_view>

// Told once by InitComponentLogging what it applied: log file path, size limit, file threshold and
// console threshold.
using LogConfigCallback = void (*)(const char16_t* path, DWORD sizeLimit, DWORD fileLevel,
                                   DWORD consoleLevel);

// Reads the component's log file path ("File"), size limit ("LogMaxSize") and thresholds
// ("LogLevel", "ConsoleLogLevel") from its registry key, writing the defaults where values are
// missing, and applies them with ApplyLogSettings. An imposed file threshold is written to the key
// instead of read from it (the console threshold then becomes 6). A component without a key path
// is left alone.
void InitComponentLogging(std::optional<DWORD> imposedFileLevel, DWORD componentId,
                          LogConfigCallback callback);

// Attaches `path` for the component, switches on rotation into MakeArchivePath(path) in backup
// mode 4 when the path is not empty and the size limit is not 0, sets both thresholds and tells the
// callback.
void ApplyLogSettings(DWORD componentId, const char16_t* path, DWORD sizeLimit, DWORD fileLevel,
                      DWORD consoleLevel, LogConfigCallback callback);

// Attaches `fileName` in the common log folder for a component hosted by an agent, with the file
// threshold ("LogLevel", default 3) and size limit ("LogMaxSize") of the hosting agent's key when
// the agent has published its shared block. False when the agent is of an unknown kind, its key
// cannot be opened, no file name is given, or the folder cannot be made.
bool InitAgentLogging(const char16_t* fileName, const char16_t* componentName);

// The common log folder, ending in a separator: "%AllUsersProfile%/Corvane/NUVLogs/" expanded (or
// below %WinDir%/Temp on a system of major version 5), with the system's separator in place of '/'. False
// when it cannot be determined or does not fit in 259 units.
bool GetLogFolder(std::u16string& folder);

// The unexpanded folder for a system major version.
std::u16string LogFolderTemplate(DWORD majorVersion);
