/*
 * Takes the clocks and the thread id from POSIX and Linux calls.
 */
#include "platform/system/Clock.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

DWORD GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The sum is made in 64 bits and cut to 32 only on return: 4294968 seconds make 4294968000 ms,
    // which returns as 704.
    const auto ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

std::int64_t CurrentTimeSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool LocalTimeParts(std::int64_t secondsSince1970, std::tm& local) {
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    local = std::tm{};
    return localtime_r(&seconds, &local) != nullptr;
}

DWORD GetCurrentThreadId() {
    // Each thread asks the kernel once and then reuses its own stored id.
    thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

} // namespace platform
