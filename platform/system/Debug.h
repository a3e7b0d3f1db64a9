// Debugger output and debug assertions.
//
// Debugger output goes to standard error on unix and to the system's debugger output on Windows. A debug
// assertion never stops the program: it reports the failed condition on the debugger output and goes on,
// which is what a release build of the original platform does after the check. Tests install a handler to see
// them.
#pragma once

#include <string_view>

namespace platform {

void OutputDebugStringA(const char* text);
void OutputDebugStringW(const char16_t* text);

// Where debugger output goes instead of the system's place for it: a command-line tool that reports failures
// in its own words, or a test that checks the diagnostic lines, installs one. Returns the previous
// handler (null: the system's place).
using DebugOutputHandler = void (*)(const char* text);
DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler);

using AssertHandler = void (*)(const char* condition, const char* file, int line);

// Installs a handler for failed assertions and returns the previous one (null: the default, which
// writes "Assertion failed: <condition> (<file>:<line>)" to the debugger output).
AssertHandler SetAssertHandler(AssertHandler handler);

void ReportAssertFailure(const char* condition, const char* file, int line);

} // namespace platform

#define PLATFORM_ASSERT(condition)                                                                           \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::platform::ReportAssertFailure(#condition, __FILE__, __LINE__);                                 \
    } while (0)
