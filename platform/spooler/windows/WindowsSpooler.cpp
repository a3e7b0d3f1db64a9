#include "platform/spooler/windows/WindowsSpooler.h"

#include "platform/spooler/CapabilityFormats.h"
#include "platform/spooler/Gdi.h"
#include "platform/spooler/windows/DevModeConversion.h"
#include "platform/spooler/windows/WinSpool.h"
#include "platform/system/LastError.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

using spooler_windows::FromSystemDevMode;
using spooler_windows::ToSystemDevMode;

std::u16string NullTerminated(std::u16string_view text) {
    return std::u16string(text);
}

// A name element of `units` units, up to its first terminator (a name that fills it has none).
std::u16string NameElement(const BYTE* element, DWORD units) {
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), element, units * sizeof(char16_t));
    text.resize(std::min(text.find(u'\0'), text.size()));
    return text;
}

std::optional<std::u16string> OptionalText(const wchar_t* text) {
    if (!text)
        return std::nullopt;
    return std::u16string(win32::Units(text));
}

// The device mode a record points to, or none. The system lays the record and its device mode out
// in one buffer, so the device mode is read only as far as that buffer reaches.
std::optional<DEVMODEW> DevModeIn(const win32::SystemDevMode* system, const BYTE* bufferStart,
                                  std::size_t bufferSize) {
    const auto* at = reinterpret_cast<const BYTE*>(system);
    if (!system || at < bufferStart || at >= bufferStart + bufferSize)
        return std::nullopt;
    DEVMODEW ours;
    if (!FromSystemDevMode(*system, static_cast<std::size_t>(bufferStart + bufferSize - at), ours))
        return std::nullopt;
    return ours;
}

// An open printer, closed with its scope.
class OpenedPrinter {
public:
    explicit OpenedPrinter(std::u16string_view name) {
        const std::u16string terminated = NullTerminated(name);
        if (!win32::OpenPrinterW(win32::Wide(terminated.c_str()), &m_handle, nullptr))
            m_handle = nullptr;
    }
    ~OpenedPrinter() {
        if (m_handle)
            win32::ClosePrinter(m_handle);
    }
    OpenedPrinter(const OpenedPrinter&) = delete;
    OpenedPrinter& operator=(const OpenedPrinter&) = delete;
    win32::HANDLE Get() const { return m_handle; }

private:
    win32::HANDLE m_handle = nullptr;
};

// The printer's record at `level` in a buffer of the size the spooler asks for; empty on failure.
std::vector<BYTE> ReadPrinterRecord(win32::HANDLE printer, DWORD level) {
    DWORD needed = 0;
    if (win32::GetPrinterW(printer, level, nullptr, 0, &needed) || needed == 0) {
        if (needed == 0 && GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_INVALID_DATA);
        return {};
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    // Records hold pointers: a buffer from the allocator is aligned for them.
    std::vector<BYTE> buffer(needed);
    if (!win32::GetPrinterW(printer, level, buffer.data(), needed, &needed))
        return {};
    return buffer;
}

} // namespace

WindowsSpooler::~WindowsSpooler() {
    if (m_dc)
        win32::DeleteDC(m_dc);
}

WindowsSpooler::Printer& WindowsSpooler::Find(std::u16string_view device) {
    return m_printers[FoldPrinterName(device)];
}

bool WindowsSpooler::EnumeratePrinters(DWORD flags, std::vector<PrinterInfo>& printers,
                                       DWORD& deliveryError) {
    deliveryError = ERROR_SUCCESS;
    printers.clear();
    DWORD needed = 0;
    DWORD returned = 0;
    std::vector<std::uint64_t> buffer; // aligned for the records' pointers
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
        if (win32::EnumPrintersW(flags, nullptr, 2, reinterpret_cast<BYTE*>(buffer.data()), size, &needed,
                                 &returned))
            break;
        // The list may grow between the sizing call and this one: ask again with the new size.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size)
            return false;
        buffer.assign(needed / sizeof(std::uint64_t) + 1, 0);
        returned = 0;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
    const std::size_t bytesSize = buffer.size() * sizeof(std::uint64_t);
    const auto* records = reinterpret_cast<const win32::SystemPrinterInfo2*>(bytes);
    std::lock_guard<std::mutex> guard(m_lock);
    for (DWORD i = 0; i < returned && (i + 1) * sizeof(win32::SystemPrinterInfo2) <= bytesSize; ++i) {
        const win32::SystemPrinterInfo2& record = records[i];
        if (!record.pPrinterName)
            continue;
        PrinterInfo info;
        info.name = win32::Units(record.pPrinterName);
        info.port = record.pPortName ? std::u16string(win32::Units(record.pPortName)) : std::u16string();
        info.driver = OptionalText(record.pDriverName);
        info.comment = OptionalText(record.pComment);
        info.location = OptionalText(record.pLocation);
        info.attributes = record.Attributes;
        info.devMode = DevModeIn(record.pDevMode, bytes, bytesSize);
        Printer& printer = Find(info.name);
        printer.port = info.port;
        printer.portKnown = true;
        printers.push_back(std::move(info));
    }
    return true;
}

bool WindowsSpooler::OpenPrinter(std::u16string_view name) {
    OpenedPrinter printer(name);
    return printer.Get() != nullptr;
}

bool WindowsSpooler::GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info,
                                DWORD& deliveryError) {
    deliveryError = ERROR_SUCCESS;
    if (level != 2 && level != 8 && level != 9) {
        SetLastError(ERROR_INVALID_LEVEL);
        return false;
    }
    OpenedPrinter printer(name);
    if (!printer.Get())
        return false;
    const std::vector<BYTE> record = ReadPrinterRecord(printer.Get(), level);
    if (record.empty())
        return false;
    if (level == 2) {
        if (record.size() < sizeof(win32::SystemPrinterInfo2)) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        win32::SystemPrinterInfo2 system;
        std::memcpy(&system, record.data(), sizeof system);
        info = PrinterInfo{};
        info.name =
            system.pPrinterName ? std::u16string(win32::Units(system.pPrinterName)) : std::u16string(name);
        info.port = system.pPortName ? std::u16string(win32::Units(system.pPortName)) : std::u16string();
        info.driver = OptionalText(system.pDriverName);
        info.comment = OptionalText(system.pComment);
        info.location = OptionalText(system.pLocation);
        info.attributes = system.Attributes;
        info.devMode = DevModeIn(system.pDevMode, record.data(), record.size());
        return true;
    }
    if (record.size() < sizeof(win32::SystemPrinterInfoDevMode)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    win32::SystemPrinterInfoDevMode system;
    std::memcpy(&system, record.data(), sizeof system);
    info.devMode = DevModeIn(system.pDevMode, record.data(), record.size());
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

bool WindowsSpooler::GetCapability(std::u16string_view device, WORD capability,
                                   const CapabilityAnswer*& answer) {
    const CapabilityFormat* format = FindCapabilityFormat(capability);
    if (!format) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    Printer& printer = Find(device);
    if (const auto it = printer.answers.find(capability); it != printer.answers.end()) {
        answer = it->second.get();
        return true;
    }
    const std::u16string name = NullTerminated(device);
    const std::u16string* port = PortOf(device, printer);
    const wchar_t* portText = port ? win32::Wide(port->c_str()) : nullptr;

    auto result = std::make_unique<CapabilityAnswer>();
    const int count =
        win32::DeviceCapabilitiesW(win32::Wide(name.c_str()), portText, capability, nullptr, nullptr);
    if (format->kind == CapabilityKind::Value || count <= 0) {
        *result = CapabilityAnswer::Value(count);
    } else {
        // Room for exactly the elements the driver counted, and one more as a guard against a
        // driver that writes one past its count.
        const std::size_t elementBytes = format->ElementBytes();
        std::vector<std::uint64_t> buffer(
            (static_cast<std::size_t>(count) + 1) * elementBytes / sizeof(std::uint64_t) + 1);
        auto* bytes = reinterpret_cast<BYTE*>(buffer.data());
        const int filled = win32::DeviceCapabilitiesW(win32::Wide(name.c_str()), portText, capability,
                                                      reinterpret_cast<wchar_t*>(bytes), nullptr);
        result->count = count;
        if (filled < 0) {
            result->fillAnswer = filled;
        } else {
            result->writesElements = true;
            const int elements = filled < count ? filled : count;
            for (int i = 0; i < elements; ++i) {
                const BYTE* element = bytes + static_cast<std::size_t>(i) * elementBytes;
                switch (format->kind) {
                case CapabilityKind::Id: {
                    WORD id;
                    std::memcpy(&id, element, sizeof id);
                    result->ids.push_back(id);
                    break;
                }
                case CapabilityKind::Name:
                    result->names.push_back(NameElement(element, format->nameUnits));
                    break;
                case CapabilityKind::Point: {
                    POINT point;
                    std::memcpy(&point, element, sizeof point);
                    result->points.push_back(point);
                    break;
                }
                case CapabilityKind::Number: {
                    LONG number;
                    std::memcpy(&number, element, sizeof number);
                    result->numbers.push_back(number);
                    break;
                }
                case CapabilityKind::Value:
                    break;
                }
            }
        }
    }
    answer = result.get();
    printer.answers.emplace(capability, std::move(result));
    return true;
}

bool WindowsSpooler::CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) {
    const std::u16string name = NullTerminated(device);
    OpenedPrinter printer(device);
    if (!printer.Get())
        return false;
    // The driver's own default device mode, whole (its private part included).
    const LONG size = win32::DocumentPropertiesW(
        nullptr, printer.Get(), win32::Wide(const_cast<char16_t*>(name.c_str())), nullptr, nullptr, 0);
    if (size < static_cast<LONG>(offsetof(win32::SystemDevMode, dmFields) + sizeof(DWORD))) {
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    std::vector<std::uint64_t> buffer(static_cast<std::size_t>(size) / sizeof(std::uint64_t) + 1);
    auto* system = reinterpret_cast<win32::SystemDevMode*>(buffer.data());
    if (win32::DocumentPropertiesW(nullptr, printer.Get(), win32::Wide(const_cast<char16_t*>(name.c_str())),
                                   system, nullptr, win32::kDocumentPropertiesOutBuffer) < 0)
        return false;
    if (!FromSystemDevMode(*system, static_cast<std::size_t>(size), defaultDevMode)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    // A context can be made only where the driver agrees to make one.
    win32::HDC dc = win32::CreateDCW(L"WINSPOOL", win32::Wide(name.c_str()), nullptr, system);
    if (!dc)
        return false;
    win32::DeleteDC(dc);
    std::lock_guard<std::mutex> guard(m_lock);
    const auto* begin = reinterpret_cast<const BYTE*>(buffer.data());
    Find(device).defaultDevMode.assign(begin, begin + size);
    return true;
}

bool WindowsSpooler::MeasurePage(std::u16string_view device, const DEVMODEW& devMode,
                                 PageGeometry& geometry) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::vector<BYTE> system = ToSystemDevMode(devMode, Find(device).defaultDevMode);
    const auto* systemDevMode = reinterpret_cast<const win32::SystemDevMode*>(system.data());
    if (m_dc && FoldPrinterName(device) == m_dcDevice) {
        if (!win32::ResetDCW(m_dc, systemDevMode))
            return false;
    } else {
        if (m_dc)
            win32::DeleteDC(m_dc);
        m_dcDevice.clear();
        const std::u16string name = NullTerminated(device);
        m_dc = win32::CreateDCW(L"WINSPOOL", win32::Wide(name.c_str()), nullptr, systemDevMode);
        if (!m_dc)
            return false;
        m_dcDevice = FoldPrinterName(device);
    }
    geometry.physicalWidth = win32::GetDeviceCaps(m_dc, PHYSICALWIDTH);
    geometry.physicalHeight = win32::GetDeviceCaps(m_dc, PHYSICALHEIGHT);
    geometry.offsetX = win32::GetDeviceCaps(m_dc, PHYSICALOFFSETX);
    geometry.offsetY = win32::GetDeviceCaps(m_dc, PHYSICALOFFSETY);
    geometry.printableWidth = win32::GetDeviceCaps(m_dc, HORZRES);
    geometry.printableHeight = win32::GetDeviceCaps(m_dc, VERTRES);
    geometry.dpiX = win32::GetDeviceCaps(m_dc, LOGPIXELSX);
    geometry.dpiY = win32::GetDeviceCaps(m_dc, LOGPIXELSY);
    return true;
}

} // namespace platform
