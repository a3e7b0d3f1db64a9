// CUPS job options applied to a PPD's marks: the defaults set on a queue itself (lpadmin -o
// NAME-default=VALUE, which the server stores as job options) and the user's own (lpoptions). Both
// come in two spellings: PPD options by name (PageSize=A4, ColorModel=Gray) and the standard job
// attributes (media=iso_a4_210x297mm,tray-2, print-color-mode=monochrome, sides, print-quality,
// printer-resolution, output-bin ...). docs/cups-mapping.md describes the mapping for users.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/cups/CupsUserOptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ppd_file_s;

namespace platform {

// The number-up values every CUPS queue offers, whatever its PPD.
inline constexpr LONG kNumberUpValues[] = {1, 2, 4, 6, 9, 16};

// Settings a job option can make that no PPD option is marked for: the device-mode values of
// CUPS's own job options.
struct CupsDevModeOverrides {
    std::optional<SHORT> copies;
    std::optional<DWORD> numberUp;
    std::optional<SHORT> orientation;
    std::optional<SHORT> scale;
    std::optional<SHORT> collate;
};

// An option that names a setting this printer cannot take, with the reason.
struct CupsRejectedOption {
    std::size_t index; // its position in the options applied
    std::string name;
    std::string value;
    std::string reason;
};

// Applies a job's options on top of the PPD's current marks, as CUPS does for a job: the standard
// job attributes first (print-color-mode and print-quality through the PPD's presets, as libcups
// maps them), then PPD options by name, so that a PPD option wins over the attribute that stands
// for it. Options that concern no device-mode setting (page ranges, banners ...) are left alone.
// `maxCopies` is the queue's copies-supported upper bound.
void ApplyJobOptions(ppd_file_s* ppd, const CupsOptionList& options, int maxCopies,
                     CupsDevModeOverrides& overrides, std::vector<CupsRejectedOption>& rejected);

// A PWG self-describing media name's size in points ("iso_a4_210x297mm", "na_letter_8.5x11in").
bool PwgMediaSize(std::string_view name, double& width, double& length);

// The PWG keyword that a PPD choice of InputSlot, MediaType or OutputBin stands for, as CUPS maps
// it: "Tray2" tray-2, "ByPassTray" by-pass-tray, "Upper" top, "Cassette" main ...
std::string PwgKeywordOfChoice(std::string_view option, std::string_view choice);

} // namespace platform
