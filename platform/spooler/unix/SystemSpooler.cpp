/*
 * Makes CUPS the system's spooler backend, a new instance for each call.
 */
#include "platform/spooler/SpoolerBackend.h"

#include "platform/spooler/cups/CupsSpooler.h"

namespace platform {

std::shared_ptr<SpoolerBackend> MakeSystemSpoolerBackend() {
    return std::make_shared<CupsSpooler>();
}

} // namespace platform
