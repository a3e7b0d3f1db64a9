/*
 * Routes diagnostic text either to an installed handler or to the system's debugger output. The
 * wide call converts to UTF-8 and goes through the narrow one, so a single handler sees both.
 */
#include "platform/system/Debug.h"

#include "platform/system/DebuggerOutput.h"
#include "platform/text/Utf.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace platform {
namespace {

std::atomic<AssertHandler> g_assertHandler{nullptr};
std::atomic<DebugOutputHandler> g_debugOutputHandler{nullptr};

} // namespace

void OutputDebugStringA(const char* text) {
    if (!text)
        return;
    // The pointer is loaded once and called through the local copy, so a handler removed by
    // another thread after the test cannot turn this into a null call.
    if (DebugOutputHandler handler = g_debugOutputHandler.load()) {
        handler(text);
        return;
    }
    WriteDebuggerOutput(text);
}

void OutputDebugStringW(const char16_t* text) {
    if (!text)
        return;
    const std::string narrow = Utf16ToUtf8(text);
    OutputDebugStringA(narrow.c_str());
}

DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler) {
    return g_debugOutputHandler.exchange(handler);
}

AssertHandler SetAssertHandler(AssertHandler handler) {
    return g_assertHandler.exchange(handler);
}

void ReportAssertFailure(const char* condition, const char* file, int line) {
    if (AssertHandler handler = g_assertHandler.load()) {
        handler(condition, file, line);
        return;
    }
    char text[512];
    // A report longer than 511 characters is cut, losing its end and the newline.
    std::snprintf(text, sizeof text, "Assertion failed: %s (%s:%d)\n", condition, file, line);
    WriteDebuggerOutput(text);
}

} // namespace platform
