// Where the spooler and GDI operations get their answers from.
//
// The public operations (Spooler.h, DeviceCapabilities.h, Gdi.h) check their arguments, keep the
// handles and lay answers out into the caller's buffers; a SpoolerBackend only knows printers.
// The process uses one backend, chosen at the first call: the simulated spooler when the
// environment variable HARVESTOR_FIXTURE names a printer description file, else the system's own
// printers (CUPS on unix).
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DevMode.h"
#include "platform/spooler/DeviceCapabilities.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One printer as PRINTER_INFO_2W shows it, before it is laid out into a caller's buffer.
struct PrinterInfo {
    std::u16string name;
    std::u16string port;
    std::optional<std::u16string> driver;
    std::optional<std::u16string> comment;
    std::optional<std::u16string> location;
    DWORD attributes = 0;
    std::optional<DEVMODEW> devMode;
};

// One printer of an enumeration as the backend holds it: what PrinterInfo holds, seen where the
// backend keeps it (valid only while it is being handed over).
struct PrinterEntry {
    std::u16string_view name;
    std::u16string_view port;
    std::optional<std::u16string_view> driver;
    std::optional<std::u16string_view> comment;
    std::optional<std::u16string_view> location;
    DWORD attributes = 0;
    const DEVMODEW* devMode = nullptr; // null: no device mode
};

PrinterEntry EntryOf(const PrinterInfo& info);

// The printers of one enumeration, in the spooler's order, read where the backend keeps them: an
// enumeration lays them out into the caller's buffer without a copy of its own. Valid until the
// backend's next call.
class PrinterList {
public:
    virtual ~PrinterList() = default;
    virtual std::size_t Count() const = 0;
    // Hands every printer to `each`, in order.
    virtual void ForEach(const std::function<void(const PrinterEntry&)>& each) const = 0;
};

// A list that a backend reads out of its own keeping with `forEach`, which hands every printer to
// the function it is given.
class VisitedPrinterList final : public PrinterList {
public:
    using Visit = std::function<void(const std::function<void(const PrinterEntry&)>&)>;
    VisitedPrinterList(std::size_t count, Visit forEach) : m_count(count), m_forEach(std::move(forEach)) {}
    std::size_t Count() const override { return m_count; }
    void ForEach(const std::function<void(const PrinterEntry&)>& each) const override { m_forEach(each); }

private:
    std::size_t m_count;
    Visit m_forEach;
};

// A list of printers that it holds itself.
class OwnPrinterList final : public PrinterList {
public:
    explicit OwnPrinterList(std::vector<PrinterInfo> printers) : m_printers(std::move(printers)) {}
    std::size_t Count() const override { return m_printers.size(); }
    void ForEach(const std::function<void(const PrinterEntry&)>& each) const override;

private:
    std::vector<PrinterInfo> m_printers;
};

// A driver's answer to one capability. Only the element list that belongs to the capability is
// used (see DeviceCapabilities.h).
struct CapabilityAnswer {
    int count = 0;               // answer without an output buffer; a value capability's value
    bool writesElements = false; // with a buffer: write the elements (as far as it holds them)
    int fillAnswer = 0;          // answer with a buffer; the number of elements where the backend
                                 // makes them up, the driver's own answer on Windows
    std::vector<WORD> ids;
    std::vector<std::u16string> names;
    std::vector<POINT> points;
    std::vector<LONG> numbers;

    static CapabilityAnswer Value(int value) { return {value, false, value, {}, {}, {}, {}}; }
};

// What GetDeviceCaps reports for a device context, in device pixels.
struct PageGeometry {
    int physicalWidth = 0;
    int physicalHeight = 0;
    int offsetX = 0;
    int offsetY = 0;
    int printableWidth = 0;
    int printableHeight = 0;
    int dpiX = 0;
    int dpiY = 0;
};

// Every operation returns false, with the thread's last error set, when it fails. Printer names
// are compared with the letters A-Z folded to lower case.
class SpoolerBackend {
public:
    virtual ~SpoolerBackend() = default;

    // The printers that `flags` selects, in the spooler's order. A non-zero `deliveryError` makes
    // the call that would hand the entries to the caller fail with that code.
    virtual bool EnumeratePrinters(DWORD flags, std::unique_ptr<const PrinterList>& printers,
                                   DWORD& deliveryError) = 0;

    // Whether the printer can be opened for use.
    virtual bool OpenPrinter(std::u16string_view name) = 0;

    // The record of an opened printer at `level` 2 (all of `info`), 8 or 9 (only info.devMode).
    // `deliveryError` as for EnumeratePrinters.
    virtual bool GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info,
                            DWORD& deliveryError) = 0;

    // The driver's answer for `capability`; it stays valid until the backend's next call.
    virtual bool GetCapability(std::u16string_view device, WORD capability,
                               const CapabilityAnswer*& answer) = 0;

    // Whether a device context can be made for the printer; `defaultDevMode` receives the device
    // mode the context starts with when the caller passes none.
    virtual bool CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) = 0;

    // The measurements of a device context of the printer that holds `devMode`.
    virtual bool MeasurePage(std::u16string_view device, const DEVMODEW& devMode, PageGeometry& geometry) = 0;
};

// The environment variable that selects the simulated spooler and names its description file.
inline constexpr const char* kFixtureVariable = "HARVESTOR_FIXTURE";

// The process's backend, chosen at the first call from HARVESTOR_FIXTURE (unset or empty: the
// system's own printers).
std::shared_ptr<SpoolerBackend> CurrentSpoolerBackend();

// The backend of the system's own printers (CUPS on unix), used when no description file is named.
std::shared_ptr<SpoolerBackend> MakeSystemSpoolerBackend();

// Puts `backend` in place of the process's backend and returns the one it replaces (null when
// none was chosen yet); a null `backend` makes the next call choose again. For tests and tools;
// handles and device contexts already open keep the backend they came from.
std::shared_ptr<SpoolerBackend> SetSpoolerBackend(std::shared_ptr<SpoolerBackend> backend);

// ASCII-only lower-casing used for printer-name lookups.
std::u16string FoldPrinterName(std::u16string_view name);

} // namespace platform
