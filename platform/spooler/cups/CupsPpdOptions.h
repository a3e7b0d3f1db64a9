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

// The options whose choices select the resolution. For a driverless PPD every option that has a
// choice setting /HWResolution (cupsPrintQuality ...), in file order, and when it has none the
// first of Resolution, JCLResolution, LXResolution, OKResolution and SetResolution. For any other
// PPD that first named option, then every other option with a choice that sets /HWResolution
// (print quality, media type ...), in file order. Empty when there is none.
std::vector<ppd_option_t*> ResolutionOptions(ppd_file_t* ppd);

// The resolution a choice of `option` selects: what its code sets when it sets one; else, in an
// option named for the resolution (Resolution, JCLResolution ...), what its keyword says.
std::optional<POINT> ResolutionOfChoice(const ppd_option_t& option, const ppd_choice_t& choice);

// Whether a choice of `option` names a resolution that cannot be: a /HWResolution in its code that
// gives no two values from 1 to 32767, or, where the keyword counts, a keyword that starts with
// digits and gives none.
bool NamesBadResolution(const ppd_option_t& option, const ppd_choice_t& choice);

// The resolution the marks select: of the resolution options whose marked choice selects one, the
// one the printer is told last (the highest *OrderDependency; of equal ones the later in the file),
// else *DefaultResolution. Empty when neither says.
std::optional<POINT> MarkedResolution(ppd_file_t* ppd);

// One marked choice that selects a resolution.
struct MarkedResolutionChoice {
    const ppd_option_t* option = nullptr;
    const ppd_choice_t* choice = nullptr;
    POINT resolution{};
};

// The marked choices of the resolution options that select a resolution, in the order the printer
// is told them (the last one counts).
std::vector<MarkedResolutionChoice> MarkedResolutionChoices(ppd_file_t* ppd);

// The marked choice of an option, or null.
const ppd_choice_t* MarkedChoice(ppd_file_t* ppd, const ppd_option_t* option);

// ppdMarkDefaults and ppdMarkOption without the check of every constraint of the PPD against the
// marks that libcups runs after each of them. That check only sets the options' conflicted flags,
// which nothing here reads, and it was a tenth of the CPU time of a run. The constraints stay as the
// PPD has them for ppdInstallableConflict and the other calls that test them.
void MarkDefaults(ppd_file_t* ppd);
void MarkOption(ppd_file_t* ppd, const char* keyword, const char* choice);

} // namespace platform
