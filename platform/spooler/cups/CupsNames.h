// The fixed vocabulary between PPD keywords and device-mode values: standard page size and input
// slot names with their paper and bin ids, resolution keywords and codes, and the choices of the
// duplex, collate, color and staple options. docs/cups-mapping.md lists the same tables for users.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace platform {

// The DMPAPER id of a standard PPD page size name ("A4" 9, "Letter" 1, "EnvDL" 27, "A4.Transverse"
// 55 ...). Letter case of A-Z is ignored. Empty for every other name.
std::optional<WORD> StandardPaperIdOfPpdName(std::string_view keyword);

// The size a standard paper id (1 to 118) stands for, width and length in tenths of a millimetre;
// empty for the reserved ids and every other number.
std::optional<std::pair<LONG, LONG>> StandardPaperSize(WORD id);

// The DMPAPER id of a standard PPD page size name whose size agrees with the size that id stands
// for within 1 mm on each side, in the same orientation. Empty for every other name, and for a
// standard name whose paper has another size (CUPS's "B4" is JIS B4, 257 x 364 mm, not the 250 x
// 354 mm of id 12): such a paper is a paper of the driver's own.
std::optional<WORD> StandardPaperIdOfPpdSize(std::string_view keyword, double widthPoints,
                                             double lengthPoints);

// The DMBIN id of a standard PPD input slot name ("Upper" 1, "Lower" 2, "Auto" 7 ...), letter case
// ignored; empty for every other name.
std::optional<WORD> StandardBinIdOfPpdName(std::string_view keyword);

// A resolution keyword: digits, optionally "x" and digits, optionally "dpi", then anything
// ("600dpi", "1200x600dpi", "600dpi-2", "360x180dpi_draft"). False when it does not start so or a
// value is 0 or above 32767.
bool ParseResolutionKeyword(std::string_view keyword, LONG& x, LONG& y);

// The resolution a choice's PostScript code sets: the first "/HWResolution [x y]" in it (numbers
// may have fractions, which are dropped). False when the code sets none or a value is out of range.
bool ParseResolutionCode(std::string_view code, LONG& x, LONG& y);

// How many times the code names /HWResolution (ParseResolutionCode may still find no sound values;
// code that names it more than once chooses between resolutions as it runs).
std::size_t CountResolutionCodes(std::string_view code);

// What a choice of a duplex option selects: DMDUP_SIMPLEX, DMDUP_VERTICAL (long edge),
// DMDUP_HORIZONTAL (short edge), or 0 for a choice not understood.
SHORT DuplexModeOfChoice(std::string_view choice);

// Whether a choice of an on/off option (Collate, staple options) switches it off: None, Off,
// False, No, 0 and their letter-case variants.
bool IsOffChoice(std::string_view choice);

// Whether a ColorModel (or similar) choice prints without color: Gray, Grayscale, Mono,
// Monochrome, Black, KGray, BW, and FastGray and DeviceGray of driverless PPDs ...
bool IsMonochromeChoice(std::string_view choice);

} // namespace platform
