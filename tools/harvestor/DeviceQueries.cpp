/*
 * Both overloads ask the driver by printer name and port and pass no device mode, so settings
 * changed in the printer's pDevMode are not handed to the query.
 */
#include "tools/harvestor/DeviceQueries.h"

int QueryCapability(const platform::PRINTER_INFO_2W& printer, platform::WORD capability) {
    return platform::DeviceCapabilitiesW(printer.pPrinterName, printer.pPortName, capability, nullptr, 0,
                                         nullptr);
}

int QueryCapability(const platform::PRINTER_INFO_2W& printer, platform::WORD capability, void* buffer,
                    std::size_t capacityBytes) {
    // The cast loses nothing for a ScratchBuffer, which holds at most 64 MiB.
    return platform::DeviceCapabilitiesW(printer.pPrinterName, printer.pPortName, capability, buffer,
                                         static_cast<platform::DWORD>(capacityBytes), nullptr);
}
