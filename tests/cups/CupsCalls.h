// The spooler and GDI calls of the collector, made against a CupsSpooler on the lab's server and
// returned as plain values, for the server tests.
#pragma once

#include "platform/spooler/DevMode.h"
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/cups/CupsSpooler.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cups_test {

// Makes a CupsSpooler the process's spooler backend for its lifetime.
class ScopedCups {
public:
    explicit ScopedCups(platform::CupsSpoolerSettings settings = DefaultSettings());
    ~ScopedCups();
    ScopedCups(const ScopedCups&) = delete;
    ScopedCups& operator=(const ScopedCups&) = delete;

    // The lab's server, and no lpoptions files.
    static platform::CupsSpoolerSettings DefaultSettings();

private:
    std::shared_ptr<platform::CupsSpooler> m_backend;
    std::shared_ptr<platform::SpoolerBackend> m_previous;
};

// One PRINTER_INFO_2W entry.
struct Entry {
    std::u16string name;
    std::u16string port;
    std::optional<std::u16string> driver;
    std::optional<std::u16string> comment;
    std::optional<std::u16string> location;
    platform::DWORD attributes = 0;
    std::optional<platform::DEVMODEW> devMode;
};

// The collector's two EnumPrintersW calls; empty when the second fails.
std::optional<std::vector<Entry>> Enumerate(platform::DWORD flags = platform::PRINTER_ENUM_LOCAL |
                                                                    platform::PRINTER_ENUM_CONNECTIONS);
const Entry* Find(const std::vector<Entry>& entries, const std::u16string& name);

// The device mode GetPrinterW gives at `level` (2, 8 or 9), if any.
std::optional<platform::DEVMODEW> DevModeAt(const std::u16string& printer, platform::DWORD level);

std::u16string W(const std::string& utf8);

// DeviceCapabilitiesW lists: ids, points, and names as the element holds them (`units` long,
// terminated only when shorter).
std::vector<platform::WORD> Ids(const std::u16string& device, platform::WORD capability);
std::vector<platform::POINT> Points(const std::u16string& device, platform::WORD capability);
std::vector<std::u16string> Names(const std::u16string& device, platform::WORD capability, std::size_t units);
int Value(const std::u16string& device, platform::WORD capability);

// The device-context measurements of a paper at a resolution, starting from `base`.
struct Measured {
    int width, height, offsetX, offsetY, horzRes, vertRes;
};
Measured Measure(const std::u16string& device, const platform::DEVMODEW& base, platform::WORD paper, int dpiX,
                 int dpiY);

// Points to pixels, each edge to the nearest.
int Px(double points, int dpi);

} // namespace cups_test
