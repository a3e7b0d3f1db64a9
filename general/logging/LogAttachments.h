// What can be attached to the logger besides standard output: a log file with its cross-process
// lock and notification block, the event log, a callback, a message filter, and hex dumps.
#pragma once

#include "general/logging/Logger.h"
#include "platform/system/Handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Installs the host program's receiver of messages at or below `threshold`. A second callback
// replaces the first (and is reported by a debug assertion).
void SetLogCallback(LogCallback callback, DWORD threshold, DWORD userValue);

// Changes the callback threshold; only while a callback is installed.
void SetLogCallbackLevel(DWORD threshold);

// Source name for event-log reports (cut to 259 units); "Vexa Application" until set.
void SetEventLogSource(const char16_t* name);

// Keeps only messages whose full line contains one of up to ten ';'-separated entries. An empty or
// absent text removes the filter and returns false.
bool SetLogFilter(const char16_t* text);

// Sends lines to the file at `path` (cut to 259 units; null or empty: no file). The first call also
// joins the lock of `component` that every process attaching the same component shares, and maps
// the component's notification block; later calls change only the path (attaching another
// component afterwards is a caller error, reported by a debug assertion). Always true: without a
// lock or a block the logger carries on without them (lines still reach the file whole, since
// it is only ever appended to), and says so once on the debugger output. A component whose
// notification block name would not fit in 259 units gets neither.
bool AttachLogFile(const char16_t* path, const char16_t* component);

// Empties the log file (creating it when missing). True when it could be opened.
bool ClearLogFile();

// Whether lines can be appended to the file at `path`; a missing file is made as the first line
// would make it (with its byte-order mark, never empty). False, with the last error, when it cannot
// be opened for appending.
bool CanAppendToLogFile(const char16_t* path);

// The error that kept lines bound for the log file out of it since the last call (the file could
// not be opened, or the disk was full), or 0 when every line was written; the call clears it. A
// line is never cut: one that does not fit is left out whole.
platform::DWORD TakeLogFileWriteError();

// Hex dump of `count` bytes, 16 to a line: "%08X  " offset, "%02X " per byte (three spaces for each
// byte missing from a short last line), four spaces, the bytes as characters ('.' below 32).
// LogHexDump appends the lines to the log file (no level test, no prefix); ConsoleHexDump prints
// them on standard output, its offsets counted from `firstOffset` (a dump made piece by piece
// gives each piece, but the last, a multiple of 16 bytes). Lines are made and written a few at a
// time: a dump takes little memory whatever its size.
void LogHexDump(const void* bytes, std::size_t count);
void ConsoleHexDump(const void* bytes, std::size_t count, std::uint64_t firstOffset = 0);

// The name of the event a monitor process creates to be told of level 1 and 2 messages; empty
// until a file is attached.
const char16_t* GetLogTriggerEventName();

// The mapped notification block, or null.
LogNotifyBlock* GetLogNotifyBlock();

// The named lock, or null while no file is attached.
platform::HANDLE GetLogMutex();

// The names AttachLogFile derives from a component name: the lock ("VexaLogging {GUID}" and the
// component), the trigger event ("Global\\", the lock name, "trigger") and the notification block
// (the trigger event name and "_MEM"). A monitor process uses the same names.
std::u16string LogLockName(std::u16string_view component);
std::u16string LogTriggerEventName(std::u16string_view component);
std::u16string LogNotifyBlockName(std::u16string_view component);

// The name of the lock that keeps the archive steps of the component's rotations apart: built
// like the lock name around a GUID of its own, so that no component's lock name is also another
// component's archive lock name.
std::u16string LogArchiveLockName(std::u16string_view component);
