// The stand-in for the CUPS backend until this platform has one: every operation fails with
// ERROR_NOT_SUPPORTED, and the first enumeration says so on standard error, once per process.
#pragma once

#include "platform/spooler/SpoolerBackend.h"

#include <mutex>

namespace platform {

class CupsUnavailableSpooler : public SpoolerBackend {
public:
    bool EnumeratePrinters(DWORD flags, std::vector<PrinterInfo>& printers, DWORD& deliveryError) override;
    bool OpenPrinter(std::u16string_view name) override;
    bool GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info, DWORD& deliveryError) override;
    bool GetCapability(std::u16string_view device, WORD capability, const CapabilityAnswer*& answer) override;
    bool CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) override;
    bool MeasurePage(std::u16string_view device, const DEVMODEW& devMode, PageGeometry& geometry) override;

private:
    std::once_flag m_reported;
};

} // namespace platform
