// Timing lines around every step of a collection: "Start: <label>" before, elapsed time after.
#pragma once

#include "platform/Types.h"

// Logs "Start: <label>" when a label is given; returns the tick count to measure from.
platform::DWORD StopwatchStart(const char16_t* label);

// Logs the milliseconds since `startTick`, with the label when one is given.
void StopwatchElapsed(platform::DWORD startTick, const char16_t* label);
