/*
 * Uses the system's call, qualified with win32 because platform has its own OutputDebugStringA.
 */
#include "platform/system/DebuggerOutput.h"

#include "platform/system/windows/Win32.h"

namespace platform {

void WriteDebuggerOutput(const char* text) {
    win32::OutputDebugStringA(text);
}

} // namespace platform
