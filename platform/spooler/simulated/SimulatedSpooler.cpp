#include "platform/spooler/simulated/SimulatedSpooler.h"

#include "platform/spooler/CapabilityFormats.h"
#include "platform/spooler/PageMeasure.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/TextCut.h"
#include "platform/system/LastError.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

// One line on standard error: control characters would break it.
std::string Printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

bool SelectedBy(DWORD flags, const PrinterInfo& info) {
    const bool connection = (info.attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
    return (flags & (connection ? PRINTER_ENUM_CONNECTIONS : PRINTER_ENUM_LOCAL)) != 0;
}

// Where DC_PAPERS lists `id`, and that position's DC_PAPERSIZE element; 0 by 0 when either is missing.
POINT PaperSize(const SimulatedPrinter& printer, WORD id) {
    const auto papers = printer.capabilities.find(DC_PAPERS);
    const auto sizes = printer.capabilities.find(DC_PAPERSIZE);
    if (papers == printer.capabilities.end() || sizes == printer.capabilities.end())
        return POINT{0, 0};
    const std::vector<WORD>& ids = papers->second.ids;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return i < sizes->second.points.size() ? sizes->second.points[i] : POINT{0, 0};
    return POINT{0, 0};
}

} // namespace

SimulatedSpooler::SimulatedSpooler(std::string path) : m_path(std::move(path)) {}

bool SimulatedSpooler::Load() {
    std::call_once(m_loadOnce, [this] {
        std::string fault;
        if (!LoadPrinterDescriptions(m_path, m_descriptions, fault, m_loadError)) {
            const std::string line = "harvestor: " + Printable(m_path) + ": " + fault + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            return;
        }
        for (std::size_t i = 0; i < m_descriptions.printers.size(); ++i)
            m_byName.emplace(FoldPrinterName(m_descriptions.printers[i].info.name), i);
    });
    if (m_loadError != ERROR_SUCCESS) {
        SetLastError(m_loadError);
        return false;
    }
    return true;
}

const SimulatedPrinter* SimulatedSpooler::FindPrinter(std::u16string_view name) {
    if (!Load())
        return nullptr;
    const auto it = m_byName.find(FoldPrinterName(name));
    if (it == m_byName.end()) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    return &m_descriptions.printers[it->second];
}

bool SimulatedSpooler::EnumeratePrinters(DWORD flags, std::vector<PrinterInfo>& printers,
                                         DWORD& deliveryError) {
    if (!Load())
        return false;
    printers.clear();
    for (const SimulatedPrinter& printer : m_descriptions.printers)
        if (SelectedBy(flags, printer.info))
            printers.push_back(printer.info);
    deliveryError = m_descriptions.enumFails ? RPC_S_SERVER_UNAVAILABLE : ERROR_SUCCESS;
    return true;
}

bool SimulatedSpooler::OpenPrinter(std::u16string_view name) {
    const SimulatedPrinter* printer = FindPrinter(name);
    if (printer == nullptr)
        return false;
    if (printer->openFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool SimulatedSpooler::GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info,
                                  DWORD& deliveryError) {
    const SimulatedPrinter* printer = FindPrinter(name);
    if (printer == nullptr)
        return false;
    switch (level) {
    case 2:
        info = printer->info;
        info.devMode = printer->level2DevMode;
        break;
    case 8:
        info = PrinterInfo{};
        info.devMode = printer->printerDevMode;
        break;
    case 9:
        info = PrinterInfo{};
        info.devMode = printer->userDevMode;
        break;
    default:
        SetLastError(ERROR_INVALID_LEVEL);
        return false;
    }
    deliveryError = printer->getPrinterFails ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
    return true;
}

bool SimulatedSpooler::GetCapability(std::u16string_view device, WORD capability,
                                     const CapabilityAnswer*& answer) {
    // A capability the file leaves out answers 0, with or without a buffer.
    static const CapabilityAnswer absent = CapabilityAnswer::Value(0);
    const SimulatedPrinter* printer = FindPrinter(device);
    if (printer == nullptr)
        return false;
    if (FindCapabilityFormat(capability) == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    const auto it = printer->capabilities.find(capability);
    answer = it == printer->capabilities.end() ? &absent : &it->second;
    return true;
}

bool SimulatedSpooler::CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) {
    const SimulatedPrinter* printer = FindPrinter(device);
    if (printer == nullptr)
        return false;
    if (printer->createDCFails) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    if (printer->info.devMode) {
        defaultDevMode = *printer->info.devMode;
    } else {
        defaultDevMode = DEVMODEW{};
        CopyTerminated(printer->info.name, defaultDevMode.dmDeviceName, CCHDEVICENAME);
        defaultDevMode.dmSize = sizeof(DEVMODEW);
    }
    return true;
}

bool SimulatedSpooler::MeasurePage(std::u16string_view device, const DEVMODEW& devMode,
                                   PageGeometry& geometry) {
    const SimulatedPrinter* printer = FindPrinter(device);
    if (printer == nullptr)
        return false;
    const auto id = static_cast<WORD>(devMode.dmPaperSize);
    const auto margins = printer->margins.find(id);
    int dpiX = 0;
    int dpiY = 0;
    ResolutionOfDevMode(devMode, printer->dpi, dpiX, dpiY);
    geometry = MeasurePaper(PaperSize(*printer, id),
                            margins == printer->margins.end() ? printer->defaultMargins : margins->second,
                            dpiX, dpiY);
    return true;
}

} // namespace platform
