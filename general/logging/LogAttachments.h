// What can be attached to the logger besides standard output: a log file with its cross-process
// lock and notification block, the event log, a callback, a message filter, and hex dumps.
#pragma once

#include "general/logging/Logger.h"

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
