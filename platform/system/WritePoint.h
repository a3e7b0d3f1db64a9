// Write points: where a test may have the process end itself, as a kill at that moment would.
//
// Tests of what a killed writer leaves behind stop it at its Nth write rather than at a time, so
// that every run stops where the test means it to, however loaded the machine. Writers call
// PassWritePoint before each write whose loss a kill could make visible (a piece of a file, a
// registry change, a commit). With HARVESTOR_STOP_AT_WRITE=N (N >= 1) in the environment when the
// first point is passed, the Nth point passed in the process ends it at once (KillCurrentProcess);
// without the variable, the points are only counted.
#pragma once

#include <cstdint>

namespace platform {

void PassWritePoint();

// The points passed so far in this process.
std::uint64_t WritePointsPassed();

} // namespace platform
