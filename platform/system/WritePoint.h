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

// Work on another thread that a stop at a write point lets end first, and that starts no more once
// the stop is due: the stop lands between such works, as it would where one thread did them all.
class WritePointWork {
public:
    WritePointWork();
    ~WritePointWork();
    WritePointWork(const WritePointWork&) = delete;
    WritePointWork& operator=(const WritePointWork&) = delete;
};

// The points passed so far in this process.
std::uint64_t WritePointsPassed();

} // namespace platform
