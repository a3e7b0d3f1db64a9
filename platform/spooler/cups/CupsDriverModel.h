// What one CUPS queue's PPD says, read once and kept as the answers of the printer's "driver":
// its papers with their imageable areas, bins, resolutions, feature capabilities and device modes.
// docs/cups-mapping.md describes the mapping for users.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DevMode.h"
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/cups/CupsJobOptions.h"
#include "platform/spooler/cups/CupsUserOptions.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ppd_file_s;

namespace platform {

// One page size. Lengths in points (1/72 inch); the imageable area in PostScript coordinates
// (origin at the bottom left), already clamped into the paper.
struct CupsPaper {
    WORD id = 0;
    std::string keyword; // the PageSize choice
    std::u16string name; // its translation string, or the keyword when it has none
    double width = 0;
    double length = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

struct CupsBin {
    WORD id = 0;
    std::string keyword; // the InputSlot choice
    std::u16string name;
};

struct CupsDriverModel {
    std::u16string modelName; // *ModelName (else *NickName; see BuildDriverModel for driverless PPDs)
    std::vector<CupsPaper> papers;
    std::vector<CupsBin> bins;
    std::vector<POINT> resolutions; // distinct pairs in PPD order
    int deviceDpi = 600;            // for a device mode that names no resolution
    bool customSizes = false;
    double customMargins[4] = {0, 0, 0, 0}; // left, bottom, right, top of custom sizes, points
    std::map<WORD, CapabilityAnswer> capabilities;
    DEVMODEW defaults{};                  // the queue's defaults: its own over those of the PPD it serves
    std::optional<DEVMODEW> userDefaults; // the defaults with the user's lpoptions applied
};

// What the server says of the queue besides its PPD.
struct CupsQueueFacts {
    int maxCopies = 9999;                          // the queue's copies-supported upper bound
    std::optional<std::string> makeAndModel;       // the queue's printer-make-and-model, UTF-8
    const CupsOptionList* queueDefaults = nullptr; // job defaults set on the queue itself, or null
    const CupsOptionList* userOptions = nullptr;   // the user's lpoptions for the queue, or null
};

// Options of either set that the printer cannot take; the setting below them stands.
struct CupsOptionRejections {
    std::vector<CupsRejectedOption> queueDefaults;
    std::vector<CupsRejectedOption> userOptions;
    // What is wrong with the resolutions the PPD sets ("sets resolutions that cannot be (...)"),
    // empty when nothing is; the resolutions that make sense stand.
    std::string resolutionFault;
};

// Fills `model` from an opened PPD. The PPD's marks are changed.
void BuildDriverModel(ppd_file_s* ppd, std::u16string_view deviceName, const CupsQueueFacts& facts,
                      CupsDriverModel& model, CupsOptionRejections& rejections);

// Opens the PPD file at `path` and fills `model`; false, with `fault` saying why, when libcups
// cannot read the file.
bool LoadDriverModel(const std::string& path, std::u16string_view deviceName, const CupsQueueFacts& facts,
                     CupsDriverModel& model, CupsOptionRejections& rejections, std::string& fault);

// Where the text of a PPD also lies in a file: at `offset` of the file that descriptor `fd` reads.
struct PpdTextPlace {
    int fd = -1; // none
    std::uint64_t offset = 0;
};

// The same from the text of a PPD file, as the server serves it. When the text also lies in a file
// (`place`), libcups reads it from there through a pipe that holds the file's own pages, with no
// copy of the text made for it; else, or when the system cannot, through a temporary file that
// the text is written to.
bool ReadDriverModel(std::string_view text, std::u16string_view deviceName, const CupsQueueFacts& facts,
                     CupsDriverModel& model, CupsOptionRejections& rejections, std::string& fault,
                     PpdTextPlace place = {});

// About how many bytes of memory the model takes.
std::size_t DriverModelBytes(const CupsDriverModel& model);

// Whether a model read for `a` is the model of `b` from the same PPD, but for the device name.
bool SameQueueFacts(const CupsQueueFacts& a, const CupsQueueFacts& b);

// Gives a model read for one queue the device name of another with the same PPD and facts.
void RenameDriverModel(CupsDriverModel& model, std::u16string_view deviceName);

// The device-context measurements of the paper `devMode` selects (the low 16 bits of dmPaperSize;
// an unknown id with DM_PAPERWIDTH and DM_PAPERLENGTH is a custom size when the PPD allows them,
// else 0 by 0) at the device mode's resolution (deviceDpi when it names none).
PageGeometry MeasureDriverPage(const CupsDriverModel& model, const DEVMODEW& devMode);

// Points to tenths of a millimetre, rounded to the nearest.
LONG PointsToTenthsMillimetre(double points);

} // namespace platform
