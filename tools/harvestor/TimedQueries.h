// Device-capability queries with their timing lines. A count query's elapsed time is always
// logged; a fill query's only when it succeeded, so a failed query leaves only its "Start:" line.
#pragma once

#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/Stopwatch.h"

inline int TimedCount(const platform::PRINTER_INFO_2W& printer, platform::WORD capability,
                      const char16_t* label) {
    const platform::DWORD start = StopwatchStart(label);
    const int count = QueryCapability(printer, capability);
    StopwatchElapsed(start, nullptr);
    return count;
}

template <class T>
bool TimedFill(const platform::PRINTER_INFO_2W& printer, platform::WORD capability, ScratchBuffer<T>& buffer,
               const char16_t* label) {
    const platform::DWORD start = StopwatchStart(label);
    if (QueryCapability(printer, capability, buffer.Data(), buffer.Bytes()) == -1)
        return false;
    StopwatchElapsed(start, nullptr);
    return true;
}
