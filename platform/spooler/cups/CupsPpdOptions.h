// Which options of a PPD stand for which setting: resolution, two-sided printing, color, stapling,
// and which PPD is one that CUPS generated for a driverless queue. docs/cups-mapping.md lists the
// option names for users.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DeviceCapabilities.h"

#include <cups/ppd.h>

#include <optional>
#include <vector>

namespace platform {

// Options that select two-sided printing (the standard one first).
inline constexpr const char* kDuplexOptions[] = {"Duplex",     "JCLDuplex", "EFDuplex", "EFDuplexing",
                                                 "KD03Duplex", "ARDuplex",  "KMDuplex"};
// Options that staple.
inline constexpr const char* kStapleOptions[] = {"StapleLocation", "Staple",    "Stapling", "StapleMode",
                                                 "KMStapleMode",   "KCStaple",  "RIStaple", "ARStaple",
                                                 "StapleJob",      "StapleWhen"};
// Options that choose color or grayscale output.
inline constexpr const char* kColorOptions[] = {"ColorModel", "ColorMode", "OutputMode"};

// The first of `names` that the PPD has as an option, or null.
ppd_option_t* FindFirstOption(ppd_file_t* ppd, const char* const* names, std::size_t count);
template <std::size_t N> ppd_option_t* FindFirstOption(ppd_file_t* ppd, const char* const (&names)[N]) {
    return FindFirstOption(ppd, names, N);
}

// Whether the PPD is one that CUPS wrote for a driverless (IPP Everywhere) queue from the printer's
// own answers: *PCFileName "ippeve.ppd" (cupsd, lpadmin -m everywhere) or "drvless.ppd" (the
// driverless PPDs of cups-filters).
bool IsDriverlessPpd(ppd_file_t* ppd);

// The options whose choices select the resolution, in file order: for a driverless PPD every
// option that has a choice setting /HWResolution (cupsPrintQuality ...), else (and when a
// driverless PPD has none) the first of Resolution, JCLResolution, LXResolution, OKResolution and
// SetResolution that the PPD has. Empty when there is none.
std::vector<ppd_option_t*> ResolutionOptions(ppd_file_t* ppd);

// The resolution a choice selects: what its code sets when it sets one, else what its keyword says.
std::optional<POINT> ResolutionOfChoice(const ppd_choice_t& choice);

// The resolution the marks select: that of the first resolution option whose marked choice names
// one, else *DefaultResolution. Empty when neither says.
std::optional<POINT> MarkedResolution(ppd_file_t* ppd);

// The marked choice of an option, or null.
const ppd_choice_t* MarkedChoice(ppd_file_t* ppd, const ppd_option_t* option);

// ppdMarkDefaults and ppdMarkOption without the check of every constraint of the PPD against the
// marks that libcups runs after each of them. That check only sets the options' conflicted flags,
// which nothing here reads, and it was a tenth of the CPU time of a run. The constraints stay as the
// PPD has them for ppdInstallableConflict and the other calls that test them.
void MarkDefaults(ppd_file_t* ppd);
void MarkOption(ppd_file_t* ppd, const char* keyword, const char* choice);

} // namespace platform
