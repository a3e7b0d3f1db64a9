#include "platform/spooler/SpoolerBackend.h"

#include "platform/system/LastError.h"

namespace platform {
namespace {

// Until the system's spooler answers here, only the simulated printers exist on Windows: asking for
// the system's printers fails as a spooler that cannot be reached does.
class UnavailableSpooler final : public SpoolerBackend {
public:
    bool EnumeratePrinters(DWORD, std::vector<PrinterInfo>&, DWORD&) override { return Fail(); }
    bool OpenPrinter(std::u16string_view) override { return Fail(); }
    bool GetPrinter(std::u16string_view, DWORD, PrinterInfo&, DWORD&) override { return Fail(); }
    bool GetCapability(std::u16string_view, WORD, const CapabilityAnswer*&) override { return Fail(); }
    bool CreateDeviceContext(std::u16string_view, DEVMODEW&) override { return Fail(); }
    bool MeasurePage(std::u16string_view, const DEVMODEW&, PageGeometry&) override { return Fail(); }

private:
    static bool Fail() {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return false;
    }
};

} // namespace

std::shared_ptr<SpoolerBackend> MakeSystemSpoolerBackend() {
    return std::make_shared<UnavailableSpooler>();
}

} // namespace platform
