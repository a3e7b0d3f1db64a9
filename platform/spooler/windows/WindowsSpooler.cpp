#include "platform/spooler/windows/WindowsSpooler.h"

#include "platform/spooler/CapabilityFormats.h"
#include "platform/spooler/Gdi.h"
#include "platform/spooler/windows/DevModeConversion.h"
#include "platform/spooler/windows/WinSpool.h"
#include "platform/system/LastError.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace platform {

namespace spooler_windows {

SpoolerCalls SystemSpoolerCalls() {
    return SpoolerCalls{
        win32::EnumPrintersW,       win32::OpenPrinterW,
        win32::GetPrinterW,         win32::ClosePrinter,
        win32::DeviceCapabilitiesW, win32::DocumentPropertiesW,
        win32::CreateDCW,           win32::ResetDCW,
        win32::GetDeviceCaps,       win32::DeleteDC,
    };
}

} // namespace spooler_windows

namespace {

using spooler_windows::FromSystemDevMode;
using spooler_windows::SpoolerCalls;
using spooler_windows::ToSystemDevMode;

// A buffer the system lays records into, zero-filled and aligned for the pointers they hold.
class RecordBuffer {
public:
    explicit RecordBuffer(std::size_t bytes = 0) : m_words((bytes + 7) / 8, 0), m_bytes(bytes) {}
    BYTE* Data() { return m_bytes == 0 ? nullptr : reinterpret_cast<BYTE*>(m_words.data()); }
    const BYTE* Data() const {
        return m_bytes == 0 ? nullptr : reinterpret_cast<const BYTE*>(m_words.data());
    }
    std::size_t Size() const { return m_bytes; }
    DWORD Capacity() const { return static_cast<DWORD>(std::min<std::size_t>(m_bytes, 0xFFFFFFFFu)); }

private:
    std::vector<std::uint64_t> m_words;
    std::size_t m_bytes;
};

// Whether `pointer` points into `buffer` with at least `bytes` bytes after it.
bool Inside(const void* pointer, const RecordBuffer& buffer, std::size_t bytes) {
    const auto at = reinterpret_cast<std::uintptr_t>(pointer);
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.Data());
    return pointer && buffer.Size() > 0 && at >= start && at - start <= buffer.Size() &&
           buffer.Size() - (at - start) >= bytes;
}

// Text a record points to. The system lays a record's text out in the record's own buffer, so it
// is read only there: none for a null pointer, for text elsewhere and for text that does not end
// inside the buffer.
std::optional<std::u16string> TextIn(const wchar_t* text, const RecordBuffer& buffer) {
    if (!Inside(text, buffer, sizeof(char16_t)))
        return std::nullopt;
    const auto* unit = reinterpret_cast<const BYTE*>(text);
    const BYTE* end = buffer.Data() + buffer.Size();
    std::u16string result;
    for (; end - unit >= 2; unit += 2) {
        char16_t c;
        std::memcpy(&c, unit, sizeof c);
        if (c == 0)
            return result;
        result.push_back(c);
    }
    return std::nullopt;
}

// The device mode a record points to, or none; read only as far as the record's buffer reaches.
std::optional<DEVMODEW> DevModeIn(const win32::SystemDevMode* system, const RecordBuffer& buffer) {
    if (!Inside(system, buffer, 1))
        return std::nullopt;
    const auto* at = reinterpret_cast<const BYTE*>(system);
    const std::size_t bytes = static_cast<std::size_t>(buffer.Data() + buffer.Size() - at);
    win32::SystemDevMode head{};
    std::memcpy(&head, at, std::min(bytes, sizeof head));
    DEVMODEW ours;
    if (!FromSystemDevMode(head, bytes, ours))
        return std::nullopt;
    return ours;
}

// One PRINTER_INFO_2W of the system as our PrinterInfo; false when it names no printer (the name
// is then left empty).
bool TakePrinterInfo(const win32::SystemPrinterInfo2& record, const RecordBuffer& buffer, PrinterInfo& info) {
    info = PrinterInfo{};
    info.name = TextIn(record.pPrinterName, buffer).value_or(std::u16string());
    info.port = TextIn(record.pPortName, buffer).value_or(std::u16string());
    info.driver = TextIn(record.pDriverName, buffer);
    info.comment = TextIn(record.pComment, buffer);
    info.location = TextIn(record.pLocation, buffer);
    info.attributes = record.Attributes;
    info.devMode = DevModeIn(record.pDevMode, buffer);
    return !info.name.empty();
}

// An open printer, closed with its scope.
class OpenedPrinter {
public:
    OpenedPrinter(const SpoolerCalls& calls, std::u16string_view name) : m_calls(calls) {
        const std::u16string terminated(name);
        if (!m_calls.openPrinter(win32::Wide(terminated.c_str()), &m_handle, nullptr))
            m_handle = nullptr;
    }
    ~OpenedPrinter() {
        if (m_handle)
            m_calls.closePrinter(m_handle);
    }
    OpenedPrinter(const OpenedPrinter&) = delete;
    OpenedPrinter& operator=(const OpenedPrinter&) = delete;
    win32::HANDLE Get() const { return m_handle; }

private:
    const SpoolerCalls& m_calls;
    win32::HANDLE m_handle = nullptr;
};

// Calls `ask` (a sizing or reading call with the buffer given) until the answer fits the buffer:
// a list or record may grow between the call that sizes it and the one that reads it. False, with
// the last error set, when it fails otherwise or keeps growing.
template <class Ask> bool ReadGrowing(RecordBuffer& buffer, Ask ask) {
    for (int attempt = 0; attempt < WindowsSpooler::kEnumerationAttempts; ++attempt) {
        DWORD needed = 0;
        if (ask(buffer, needed))
            return true;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.Size())
            return false;
        buffer = RecordBuffer(needed);
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
}

// The printer's record at `level`; false, with the last error set, when it cannot be read.
bool ReadPrinterRecord(const SpoolerCalls& calls, win32::HANDLE printer, DWORD level, RecordBuffer& record) {
    record = RecordBuffer();
    const bool read = ReadGrowing(record, [&](RecordBuffer& buffer, DWORD& needed) {
        return calls.getPrinter(printer, level, buffer.Data(), buffer.Capacity(), &needed) != 0;
    });
    if (read && record.Size() < (level == 2 ? sizeof(win32::SystemPrinterInfo2)
                                            : sizeof(win32::SystemPrinterInfoDevMode))) {
        SetLastError(ERROR_INVALID_DATA); // no record at all, or too short to be one
        return false;
    }
    return read;
}

// Room for the elements of a list whose driver cannot count them (-1): the collector still asks it
// to fill a few (resolutions, into four pairs).
constexpr std::size_t kUncountedElements = 16;

// Element `index` of a list the driver wrote at `bytes`, into `answer`.
void TakeElement(const CapabilityFormat& format, const BYTE* bytes, CapabilityAnswer& answer) {
    switch (format.kind) {
    case CapabilityKind::Id: {
        WORD id;
        std::memcpy(&id, bytes, sizeof id);
        answer.ids.push_back(id);
        break;
    }
    case CapabilityKind::Name: {
        // Up to the first terminator; a name that fills its element has none.
        std::u16string name(format.nameUnits, u'\0');
        std::memcpy(name.data(), bytes, format.nameUnits * sizeof(char16_t));
        name.resize(std::min(name.find(u'\0'), name.size()));
        answer.names.push_back(std::move(name));
        break;
    }
    case CapabilityKind::Point: {
        POINT point;
        std::memcpy(&point, bytes, sizeof point);
        answer.points.push_back(point);
        break;
    }
    case CapabilityKind::Number: {
        LONG number;
        std::memcpy(&number, bytes, sizeof number);
        answer.numbers.push_back(number);
        break;
    }
    case CapabilityKind::Value:
        break;
    }
}

// A device context's printable area lies on its page: offsets from 0, the area within the page.
// Some drivers report a printable area that reaches beyond the paper (a negative offset, an area
// wider than the page), as some PPD files give one; it is cut to the page, so that what the
// program derives from it (GPD options, paper geometry files) stays on the page too.
void CutToPage(int& physical, int& offset, int& printable) {
    physical = std::max(physical, 0);
    const long long start = std::clamp<long long>(offset, 0, physical);
    const long long end = std::clamp<long long>(static_cast<long long>(offset) + printable, 0, physical);
    offset = static_cast<int>(start);
    printable = static_cast<int>(std::max(end - start, 0LL));
}

} // namespace

WindowsSpooler::WindowsSpooler(spooler_windows::SpoolerCalls calls) : m_calls(calls) {}

WindowsSpooler::~WindowsSpooler() {
    if (m_dc)
        m_calls.deleteDC(m_dc);
}

WindowsSpooler::Printer& WindowsSpooler::Find(std::u16string_view device) {
    return m_printers[FoldPrinterName(device)];
}

bool WindowsSpooler::EnumeratePrinters(DWORD flags, std::unique_ptr<const PrinterList>& list,
                                       DWORD& deliveryError) {
    deliveryError = ERROR_SUCCESS;
    std::vector<PrinterInfo> printers;
    RecordBuffer buffer;
    DWORD returned = 0;
    if (!ReadGrowing(buffer, [&](RecordBuffer& attempt, DWORD& needed) {
            returned = 0;
            return m_calls.enumPrinters(flags, nullptr, 2, attempt.Data(), attempt.Capacity(), &needed,
                                        &returned) != 0;
        }))
        return false;
    const std::size_t fits = buffer.Size() / sizeof(win32::SystemPrinterInfo2);
    std::lock_guard<std::mutex> guard(m_lock);
    for (DWORD i = 0; i < returned && i < fits; ++i) {
        win32::SystemPrinterInfo2 record;
        std::memcpy(&record, buffer.Data() + i * sizeof record, sizeof record);
        PrinterInfo info;
        if (!TakePrinterInfo(record, buffer, info))
            continue;
        Printer& printer = Find(info.name);
        printer.port = info.port;
        printer.portKnown = true;
        printers.push_back(std::move(info));
    }
    list = std::make_unique<OwnPrinterList>(std::move(printers));
    return true;
}

bool WindowsSpooler::OpenPrinter(std::u16string_view name) {
    OpenedPrinter printer(m_calls, name);
    return printer.Get() != nullptr;
}

bool WindowsSpooler::GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info,
                                DWORD& deliveryError) {
    deliveryError = ERROR_SUCCESS;
    if (level != 2 && level != 8 && level != 9) {
        SetLastError(ERROR_INVALID_LEVEL);
        return false;
    }
    OpenedPrinter printer(m_calls, name);
    if (!printer.Get())
        return false;
    RecordBuffer record;
    if (!ReadPrinterRecord(m_calls, printer.Get(), level, record))
        return false;
    if (level == 2) {
        win32::SystemPrinterInfo2 system;
        std::memcpy(&system, record.Data(), sizeof system);
        if (!TakePrinterInfo(system, record, info))
            info.name = std::u16string(name);
        return true;
    }
    win32::SystemPrinterInfoDevMode system;
    std::memcpy(&system, record.Data(), sizeof system);
    info.devMode = DevModeIn(system.pDevMode, record);
    return true;
}

const std::u16string* WindowsSpooler::PortOf(std::u16string_view device, Printer& printer) {
    if (!printer.portKnown) {
        PrinterInfo info;
        DWORD ignored = 0;
        const DWORD saved = GetLastError();
        if (GetPrinter(device, 2, info, ignored))
            printer.port = info.port;
        printer.portKnown = true;
        SetLastError(saved);
    }
    return printer.port.empty() ? nullptr : &printer.port;
}

std::unique_ptr<CapabilityAnswer> WindowsSpooler::AskDriver(const std::u16string& device, const wchar_t* port,
                                                            WORD capability) {
    const CapabilityFormat& format = *FindCapabilityFormat(capability);
    auto answer = std::make_unique<CapabilityAnswer>();
    const int count =
        m_calls.deviceCapabilities(win32::Wide(device.c_str()), port, capability, nullptr, nullptr);
    if (format.kind == CapabilityKind::Value || (count <= 0 && count != -1)) {
        *answer = CapabilityAnswer::Value(count);
        return answer;
    }
    answer->count = count;
    answer->fillAnswer = -1;
    // The driver is told no size: the buffer holds twice the elements it counted, so that one that
    // writes a few more than it counted writes into the slack, not past the buffer.
    const std::size_t elementBytes = format.ElementBytes();
    const std::size_t counted = count > 0 ? static_cast<std::size_t>(count) : kUncountedElements;
    if (counted > kMaxListBytes / 2 / elementBytes)
        return answer;
    RecordBuffer buffer(2 * counted * elementBytes);
    const int filled = m_calls.deviceCapabilities(win32::Wide(device.c_str()), port, capability,
                                                  reinterpret_cast<wchar_t*>(buffer.Data()), nullptr);
    answer->fillAnswer = filled;
    if (filled < 0)
        return answer;
    // What a caller's buffer of the counted size would hold afterwards: every counted element,
    // those the driver left alone still zero. A driver that cannot count gives what it filled.
    answer->writesElements = true;
    const std::size_t kept = count > 0 ? counted : std::min<std::size_t>(filled, counted);
    for (std::size_t i = 0; i < kept; ++i)
        TakeElement(format, buffer.Data() + i * elementBytes, *answer);
    return answer;
}

bool WindowsSpooler::GetCapability(std::u16string_view device, WORD capability,
                                   const CapabilityAnswer*& answer) {
    if (!FindCapabilityFormat(capability)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    Printer& printer = Find(device);
    if (const auto it = printer.answers.find(capability); it != printer.answers.end()) {
        answer = it->second.get();
        return true;
    }
    const std::u16string name(device);
    const std::u16string* port = PortOf(device, printer);
    std::unique_ptr<CapabilityAnswer> asked =
        AskDriver(name, port ? win32::Wide(port->c_str()) : nullptr, capability);
    answer = asked.get();
    printer.answers.emplace(capability, std::move(asked));
    return true;
}

bool WindowsSpooler::CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) {
    std::u16string name(device);
    OpenedPrinter printer(m_calls, device);
    if (!printer.Get())
        return false;
    // The driver's own default device mode, whole (its private part included).
    const LONG size =
        m_calls.documentProperties(nullptr, printer.Get(), win32::Wide(name.data()), nullptr, nullptr, 0);
    if (size < static_cast<LONG>(offsetof(win32::SystemDevMode, dmFields) + sizeof(DWORD)) ||
        static_cast<std::size_t>(size) > kMaxListBytes) {
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    // Room for the public part in full even when the driver counts less, as a guard.
    RecordBuffer buffer(static_cast<std::size_t>(size) + sizeof(win32::SystemDevMode));
    auto* system = reinterpret_cast<win32::SystemDevMode*>(buffer.Data());
    if (m_calls.documentProperties(nullptr, printer.Get(), win32::Wide(name.data()), system, nullptr,
                                   win32::kDocumentPropertiesOutBuffer) < 0)
        return false;
    if (!FromSystemDevMode(*system, static_cast<std::size_t>(size), defaultDevMode)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    // A context can be made only where the driver agrees to make one.
    win32::HDC dc = m_calls.createDC(L"WINSPOOL", win32::Wide(name.c_str()), nullptr, system);
    if (!dc)
        return false;
    m_calls.deleteDC(dc);
    std::lock_guard<std::mutex> guard(m_lock);
    Find(device).defaultDevMode.assign(buffer.Data(), buffer.Data() + size);
    return true;
}

bool WindowsSpooler::MeasurePage(std::u16string_view device, const DEVMODEW& devMode,
                                 PageGeometry& geometry) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::vector<BYTE> bytes = ToSystemDevMode(devMode, Find(device).defaultDevMode);
    RecordBuffer system(bytes.size());
    std::memcpy(system.Data(), bytes.data(), bytes.size());
    const auto* systemDevMode = reinterpret_cast<const win32::SystemDevMode*>(system.Data());
    if (m_dc && FoldPrinterName(device) == m_dcDevice) {
        if (!m_calls.resetDC(m_dc, systemDevMode))
            return false;
    } else {
        if (m_dc)
            m_calls.deleteDC(m_dc);
        m_dc = nullptr;
        m_dcDevice.clear();
        const std::u16string name(device);
        m_dc = m_calls.createDC(L"WINSPOOL", win32::Wide(name.c_str()), nullptr, systemDevMode);
        if (!m_dc)
            return false;
        m_dcDevice = FoldPrinterName(device);
    }
    geometry.physicalWidth = m_calls.getDeviceCaps(m_dc, PHYSICALWIDTH);
    geometry.physicalHeight = m_calls.getDeviceCaps(m_dc, PHYSICALHEIGHT);
    geometry.offsetX = m_calls.getDeviceCaps(m_dc, PHYSICALOFFSETX);
    geometry.offsetY = m_calls.getDeviceCaps(m_dc, PHYSICALOFFSETY);
    geometry.printableWidth = m_calls.getDeviceCaps(m_dc, HORZRES);
    geometry.printableHeight = m_calls.getDeviceCaps(m_dc, VERTRES);
    geometry.dpiX = m_calls.getDeviceCaps(m_dc, LOGPIXELSX);
    geometry.dpiY = m_calls.getDeviceCaps(m_dc, LOGPIXELSY);
    CutToPage(geometry.physicalWidth, geometry.offsetX, geometry.printableWidth);
    CutToPage(geometry.physicalHeight, geometry.offsetY, geometry.printableHeight);
    return true;
}

} // namespace platform
