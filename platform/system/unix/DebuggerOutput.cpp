/*
 * Writes the text as given, adding no line end, and flushes.
 */
#include "platform/system/DebuggerOutput.h"

#include <cstdio>

namespace platform {

void WriteDebuggerOutput(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

} // namespace platform
