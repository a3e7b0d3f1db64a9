#include "tests/cups/CupsCalls.h"

#include "platform/spooler/Gdi.h"
#include "platform/text/Utf.h"
#include "tests/cups/CupsLab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace platform;

namespace cups_test {
namespace {

std::optional<std::u16string> Optional(const WCHAR* text) {
    return text ? std::optional<std::u16string>(text) : std::nullopt;
}

} // namespace

ScopedCups::ScopedCups(CupsSpoolerSettings settings)
    : m_backend(std::make_shared<CupsSpooler>(std::move(settings))),
      m_previous(SetSpoolerBackend(m_backend)) {}

ScopedCups::~ScopedCups() {
    SetSpoolerBackend(std::move(m_previous));
}

CupsSpoolerSettings ScopedCups::DefaultSettings() {
    CupsSpoolerSettings settings;
    settings.server = TheLab().socket;
    settings.lpoptionsFiles = std::vector<std::string>{};
    return settings;
}

std::optional<std::vector<Entry>> Enumerate(DWORD flags) {
    DWORD needed = 0;
    DWORD returned = 0;
    EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(flags, nullptr, 2, buffer.data(), needed, &needed, &returned))
        return std::nullopt;
    std::vector<Entry> entries;
    const auto* infos = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
        Entry entry{infos[i].pPrinterName,
                    infos[i].pPortName,
                    Optional(infos[i].pDriverName),
                    Optional(infos[i].pComment),
                    Optional(infos[i].pLocation),
                    infos[i].Attributes,
                    std::nullopt};
        if (infos[i].pDevMode)
            entry.devMode = *infos[i].pDevMode;
        entries.push_back(entry);
    }
    return entries;
}

const Entry* Find(const std::vector<Entry>& entries, const std::u16string& name) {
    for (const Entry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

std::optional<DEVMODEW> DevModeAt(const std::u16string& printer, DWORD level) {
    HANDLE handle = nullptr;
    EXPECT_TRUE(OpenPrinterW(printer.c_str(), &handle, nullptr));
    DWORD needed = 0;
    GetPrinterW(handle, level, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(GetPrinterW(handle, level, buffer.data(), needed, &needed));
    ClosePrinter(handle);
    const DEVMODEW* dm = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode
                                    : reinterpret_cast<const PRINTER_INFO_9W*>(buffer.data())->pDevMode;
    return dm ? std::optional<DEVMODEW>(*dm) : std::nullopt;
}

std::u16string W(const std::string& utf8) {
    return Utf8ToUtf16(utf8);
}

std::vector<WORD> Ids(const std::u16string& device, WORD capability) {
    const int count = DeviceCapabilitiesW(device.c_str(), nullptr, capability, nullptr, 0, nullptr);
    std::vector<WORD> ids(std::max(count, 0));
    if (count > 0) {
        EXPECT_EQ(DeviceCapabilitiesW(device.c_str(), nullptr, capability, ids.data(), count * sizeof(WORD),
                                      nullptr),
                  count);
    }
    return ids;
}

std::vector<POINT> Points(const std::u16string& device, WORD capability) {
    const int count = DeviceCapabilitiesW(device.c_str(), nullptr, capability, nullptr, 0, nullptr);
    std::vector<POINT> points(std::max(count, 0));
    if (count > 0) {
        EXPECT_EQ(DeviceCapabilitiesW(device.c_str(), nullptr, capability, points.data(),
                                      count * sizeof(POINT), nullptr),
                  count);
    }
    return points;
}

std::vector<std::u16string> Names(const std::u16string& device, WORD capability, std::size_t units) {
    const int count = DeviceCapabilitiesW(device.c_str(), nullptr, capability, nullptr, 0, nullptr);
    std::vector<char16_t> raw(std::max(count, 0) * units);
    std::vector<std::u16string> names;
    if (count <= 0)
        return names;
    EXPECT_EQ(DeviceCapabilitiesW(device.c_str(), nullptr, capability, raw.data(), raw.size() * 2, nullptr),
              count);
    for (int i = 0; i < count; ++i) {
        const char16_t* element = raw.data() + i * units;
        names.emplace_back(element, std::find(element, element + units, u'\0'));
    }
    return names;
}

int Value(const std::u16string& device, WORD capability) {
    return DeviceCapabilitiesW(device.c_str(), nullptr, capability, nullptr, 0, nullptr);
}

Measured Measure(const std::u16string& device, const DEVMODEW& base, WORD paper, int dpiX, int dpiY) {
    DEVMODEW devMode = base;
    devMode.dmFields |= DM_PAPERSIZE | DM_PRINTQUALITY | DM_YRESOLUTION;
    devMode.dmPaperSize = static_cast<SHORT>(paper);
    devMode.dmPrintQuality = static_cast<SHORT>(dpiX);
    devMode.dmYResolution = static_cast<SHORT>(dpiY);
    const HDC dc = CreateDCW(nullptr, device.c_str(), nullptr, &devMode);
    EXPECT_NE(dc, nullptr);
    Measured m{GetDeviceCaps(dc, PHYSICALWIDTH),   GetDeviceCaps(dc, PHYSICALHEIGHT),
               GetDeviceCaps(dc, PHYSICALOFFSETX), GetDeviceCaps(dc, PHYSICALOFFSETY),
               GetDeviceCaps(dc, HORZRES),         GetDeviceCaps(dc, VERTRES)};
    DeleteDC(dc);
    return m;
}

int Px(double points, int dpi) {
    return static_cast<int>(std::floor(points * dpi / 72.0 + 0.5));
}

} // namespace cups_test
