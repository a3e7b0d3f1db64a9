/*
 * Refuses each spooler request through one shared helper, so a caller gets false plus a last error
 * and can treat this backend like one whose query failed. The output parameters are never touched.
 */
#include "platform/spooler/CupsUnavailableSpooler.h"

#include "platform/system/LastError.h"

#include <cstdio>

namespace platform {
namespace {

// Returns false so that an operation can set the error and fail in a single return statement.
bool Unavailable() {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

} // namespace

bool CupsUnavailableSpooler::EnumeratePrinters(DWORD, std::vector<PrinterInfo>&, DWORD&) {
    // Threads that enumerate at the same moment wait here until the message is out, then fail like
    // the first.
    std::call_once(m_reported, [] {
        std::fputs(
            "harvestor: the CUPS printing backend is not available in this build; set HARVESTOR_FIXTURE "
            "to a printer description file to use the simulated spooler\n",
            stderr);
        std::fflush(stderr);
    });
    return Unavailable();
}

bool CupsUnavailableSpooler::OpenPrinter(std::u16string_view) {
    return Unavailable();
}

bool CupsUnavailableSpooler::GetPrinter(std::u16string_view, DWORD, PrinterInfo&, DWORD&) {
    return Unavailable();
}

bool CupsUnavailableSpooler::GetCapability(std::u16string_view, WORD, const CapabilityAnswer*&) {
    return Unavailable();
}

bool CupsUnavailableSpooler::CreateDeviceContext(std::u16string_view, DEVMODEW&) {
    return Unavailable();
}

bool CupsUnavailableSpooler::MeasurePage(std::u16string_view, const DEVMODEW&, PageGeometry&) {
    return Unavailable();
}

} // namespace platform
