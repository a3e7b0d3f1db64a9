// Where debugger output goes when no handler is installed: each system's own place for it.
#pragma once

namespace platform {

// Writes one text to the system's debugger output (standard error on unix).
void WriteDebuggerOutput(const char* text);

} // namespace platform
