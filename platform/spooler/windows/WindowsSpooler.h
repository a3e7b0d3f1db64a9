// The spooler backend of the Windows build: the system's own printers, through winspool and GDI.
#pragma once

#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/windows/SpoolerCalls.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class WindowsSpooler final : public SpoolerBackend {
public:
    explicit WindowsSpooler(spooler_windows::SpoolerCalls calls = spooler_windows::SystemSpoolerCalls());
    ~WindowsSpooler() override;

    bool EnumeratePrinters(DWORD flags, std::unique_ptr<const PrinterList>& printers,
                           DWORD& deliveryError) override;
    bool OpenPrinter(std::u16string_view name) override;
    bool GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info, DWORD& deliveryError) override;
    bool GetCapability(std::u16string_view device, WORD capability, const CapabilityAnswer*& answer) override;
    bool CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) override;
    bool MeasurePage(std::u16string_view device, const DEVMODEW& devMode, PageGeometry& geometry) override;

    // How often the enumeration asks again when the list grows between sizing it and reading it.
    static constexpr int kEnumerationAttempts = 4;
    // The most a list answer may take (twice its counted elements, see GetCapability); a driver that
    // counts more gets its count reported and its fill query failed.
    static constexpr std::size_t kMaxListBytes = 64u << 20;

private:
    // What this backend keeps of one printer: its port (the driver's queries want it), its default
    // device mode as the driver gave it (the base of every device mode handed back), its answers.
    struct Printer {
        std::u16string port;
        bool portKnown = false;
        std::vector<BYTE> defaultDevMode;
        std::map<WORD, std::unique_ptr<CapabilityAnswer>> answers;
    };

    Printer& Find(std::u16string_view device);
    const std::u16string* PortOf(std::u16string_view device, Printer& printer);
    std::unique_ptr<CapabilityAnswer> AskDriver(const std::u16string& device, const wchar_t* port,
                                                WORD capability);

    const spooler_windows::SpoolerCalls m_calls;
    std::mutex m_lock;
    std::map<std::u16string, Printer> m_printers; // by folded name

    // One device context, of the printer measured last: a run measures one printer's papers in a row.
    std::u16string m_dcDevice;
    win32::HDC m_dc = nullptr;
};

} // namespace platform
