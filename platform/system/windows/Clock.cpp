#include "platform/system/Clock.h"

#include "platform/system/windows/Win32.h"

#include <ctime>

namespace platform {

DWORD GetTickCount() {
    return win32::GetTickCount();
}

std::int64_t CurrentTimeSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool LocalTimeParts(std::int64_t secondsSince1970, std::tm& local) {
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    local = std::tm{};
    // The C runtime's conversion uses the system's time zone; it refuses times before 1970.
    return localtime_s(&local, &seconds) == 0;
}

DWORD GetCurrentThreadId() {
    return win32::GetCurrentThreadId();
}

} // namespace platform
