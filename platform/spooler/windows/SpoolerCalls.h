// The winspool and gdi32 calls WindowsSpooler makes, gathered in a table: the real ones by default,
// and stand-ins where a test answers in the system's place (a printer that vanishes, a driver that
// answers garbage), which no real system can be made to do on demand.
#pragma once

#include "platform/spooler/windows/WinSpool.h"

namespace platform::spooler_windows {

struct SpoolerCalls {
    decltype(&win32::EnumPrintersW) enumPrinters;
    decltype(&win32::OpenPrinterW) openPrinter;
    decltype(&win32::GetPrinterW) getPrinter;
    decltype(&win32::ClosePrinter) closePrinter;
    decltype(&win32::DeviceCapabilitiesW) deviceCapabilities;
    decltype(&win32::DocumentPropertiesW) documentProperties;
    decltype(&win32::CreateDCW) createDC;
    decltype(&win32::ResetDCW) resetDC;
    decltype(&win32::GetDeviceCaps) getDeviceCaps;
    decltype(&win32::DeleteDC) deleteDC;
};

// The system's own calls.
SpoolerCalls SystemSpoolerCalls();

} // namespace platform::spooler_windows
