#include "platform/system/WritePoint.h"

#include "platform/system/Process.h"

#include <atomic>
#include <cstdlib>
#include <shared_mutex>

namespace platform {
namespace {

std::atomic<std::uint64_t> g_passed{0};

std::shared_mutex& Works() {
    static std::shared_mutex works;
    return works;
}

// The point to stop at, 0 for none; read once, at the first point.
std::uint64_t StopPoint() {
    static const std::uint64_t point = [] {
        const char* text = std::getenv("HARVESTOR_STOP_AT_WRITE");
        if (!text || !*text)
            return std::uint64_t{0};
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        return *end == '\0' ? std::uint64_t{value} : std::uint64_t{0};
    }();
    return point;
}

} // namespace

void PassWritePoint() {
    const std::uint64_t passed = ++g_passed;
    if (passed == StopPoint()) {
        Works().lock(); // never released: the process ends here
        KillCurrentProcess();
    }
}

WritePointWork::WritePointWork() {
    Works().lock_shared();
}

WritePointWork::~WritePointWork() {
    Works().unlock_shared();
}

std::uint64_t WritePointsPassed() {
    return g_passed.load();
}

} // namespace platform
