/*
 * Times a step with the system's millisecond tick count; the caller holds the start tick, so
 * timings may nest.
 */
#include "tools/harvestor/Stopwatch.h"

#include "general/logging/Logger.h"
#include "platform/system/Clock.h"

platform::DWORD StopwatchStart(const char16_t* label) {
    if (label)
        LogMessage(LogLevelInfo, 0, 0, u"Start: %s\n", label);
    return platform::GetTickCount();
}

void StopwatchElapsed(platform::DWORD startTick, const char16_t* label) {
    // A start of 0xFFFFFFF0 and an end of 0x10 give 32.
    const platform::DWORD elapsed = platform::GetTickCount() - startTick; // wraps like the tick count
    if (label)
        LogMessage(LogLevelInfo, 0, 0, u"Time elapsed: %s (Overall %d milliseconds)\n", label, elapsed);
    else
        LogMessage(LogLevelInfo, 0, 0, u"Time elapsed: %d milliseconds\n", elapsed);
}
