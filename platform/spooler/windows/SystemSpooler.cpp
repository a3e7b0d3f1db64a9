/*
 * Each call hands out a new WindowsSpooler, built on the system's own calls.
 */
#include "platform/spooler/SpoolerBackend.h"

#include "platform/spooler/windows/WindowsSpooler.h"

namespace platform {

std::shared_ptr<SpoolerBackend> MakeSystemSpoolerBackend() {
    return std::make_shared<WindowsSpooler>();
}

} // namespace platform
