/*
 * Translates the names and code fragments found in PPD files into device-mode terms: paper and
 * tray ids, resolutions, duplex modes, and whether a choice means off or monochrome. Names go
 * through constant tables compared without regard to case, and resolutions through small scanners
 * that share a position in the text. No state is kept between calls. An unknown name gives no
 * value, false or 0, so callers can tell it from a match. For papers, a name leads to an id and
 * the id to a size, which can then be checked against the dimensions in the PPD.
 */
#include "platform/spooler/cups/CupsNames.h"

#include "platform/spooler/DevMode.h"
#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// Several names may share an id, as Env10, Comm10 and Com10 do, so the tables are read from name
// to id and not back.
struct NamedId {
    std::string_view name;
    WORD id;
};

// Page size names of the PPD specification, with a few aliases that many manufacturers' files use
// for the same size (DLEnv, Com10). Rotated sizes come as "A4Rotated" and "A4.Rotated".
constexpr NamedId kPaperNames[] = {
    {"Letter", 1},
    {"LetterSmall", 2},
    {"Tabloid", 3},
    {"11x17", 17},
    {"Ledger", 4},
    {"Legal", 5},
    {"Statement", 6},
    {"Executive", 7},
    {"A3", 8},
    {"A4", 9},
    {"A4Small", 10},
    {"A5", 11},
    {"B4", 12},
    {"B5", 13},
    {"Folio", 14},
    {"Quarto", 15},
    {"10x14", 16},
    {"Note", 18},
    {"Env9", 19},
    {"Env10", 20},
    {"Comm10", 20},
    {"Com10", 20},
    {"Env11", 21},
    {"Env12", 22},
    {"Env14", 23},
    {"AnsiC", 24},
    {"AnsiD", 25},
    {"AnsiE", 26},
    {"EnvDL", 27},
    {"DLEnv", 27},
    {"DL", 27},
    {"EnvC5", 28},
    {"C5", 28},
    {"EnvC3", 29},
    {"EnvC4", 30},
    {"C4", 30},
    {"EnvC6", 31},
    {"C6", 31},
    {"EnvC65", 32},
    {"EnvISOB4", 33},
    {"EnvISOB5", 34},
    {"EnvISOB6", 35},
    {"EnvItalian", 36},
    {"EnvMonarch", 37},
    {"Monarch", 37},
    {"EnvPersonal", 38},
    {"FanFoldUS", 39},
    {"FanFoldGerman", 40},
    {"FanFoldGermanLegal", 41},
    {"ISOB4", 42},
    {"Postcard", 43},
    {"9x11", 44},
    {"10x11", 45},
    {"15x11", 46},
    {"EnvInvite", 47},
    {"LetterExtra", 50},
    {"LegalExtra", 51},
    {"TabloidExtra", 52},
    {"A4Extra", 53},
    {"Letter.Transverse", 54},
    {"A4.Transverse", 55},
    {"LetterExtra.Transverse", 56},
    {"SuperA", 57},
    {"SuperB", 58},
    {"LetterPlus", 59},
    {"A4Plus", 60},
    {"A5.Transverse", 61},
    {"B5.Transverse", 62},
    {"A3Extra", 63},
    {"A5Extra", 64},
    {"ISOB5Extra", 65},
    {"A2", 66},
    {"A3.Transverse", 67},
    {"A3Extra.Transverse", 68},
    {"DoublePostcard", 69},
    {"A6", 70},
    {"EnvKaku2", 71},
    {"EnvKaku3", 72},
    {"EnvChou3", 73},
    {"EnvChou4", 74},
    {"LetterRotated", 75},
    {"A3Rotated", 76},
    {"A4Rotated", 77},
    {"A5Rotated", 78},
    {"B4Rotated", 79},
    {"B5Rotated", 80},
    {"PostcardRotated", 81},
    {"DoublePostcardRotated", 82},
    {"A6Rotated", 83},
    {"EnvKaku2Rotated", 84},
    {"EnvKaku3Rotated", 85},
    {"EnvChou3Rotated", 86},
    {"EnvChou4Rotated", 87},
    {"B6", 88},
    {"B6Rotated", 89},
    {"12x11", 90},
    {"EnvYou4", 91},
    {"EnvYou4Rotated", 92},
    {"PRC16K", 93},
    {"PRC32K", 94},
    {"PRC32KBig", 95},
    {"EnvPRC1", 96},
    {"EnvPRC2", 97},
    {"EnvPRC3", 98},
    {"EnvPRC4", 99},
    {"EnvPRC5", 100},
    {"EnvPRC6", 101},
    {"EnvPRC7", 102},
    {"EnvPRC8", 103},
    {"EnvPRC9", 104},
    {"EnvPRC10", 105},
    {"PRC16KRotated", 106},
    {"PRC32KRotated", 107},
    {"PRC32KBigRotated", 108},
    {"EnvPRC1Rotated", 109},
    {"EnvPRC2Rotated", 110},
    {"EnvPRC3Rotated", 111},
    {"EnvPRC4Rotated", 112},
    {"EnvPRC5Rotated", 113},
    {"EnvPRC6Rotated", 114},
    {"EnvPRC7Rotated", 115},
    {"EnvPRC8Rotated", 116},
    {"EnvPRC9Rotated", 117},
    {"EnvPRC10Rotated", 118},
};

// The size each standard paper id stands for, in tenths of a millimetre, width then length: the
// sizes of the standard paper table, and for the ids that table gives no size (10x14, 11x17, the
// ANSI sheets, Monarch, the fanfolds, the Extra and Plus sizes, the Japanese envelopes ...) the size
// their names define. 48 and 49 are reserved and stand for no paper.
struct PaperSize {
    LONG width;
    LONG length;
};
// The position of a row is its paper id, so rows cannot be removed or reordered: A4 has id 9, and
// row 9 holds 210.0 by 297.0 mm. An id without a paper needs its {0, 0} row to keep the later ones
// in place.
constexpr PaperSize kStandardPaperSizes[] = {
    {0, 0},       {2160, 2790}, {2160, 2790}, {2790, 4320}, {4320, 2790}, {2160, 3560},  {1400, 2160},
    {1840, 2670}, {2970, 4200}, {2100, 2970}, {2100, 2970}, {1480, 2100}, {2500, 3540},  {1820, 2570},
    {2160, 3300}, {2150, 2750}, {2540, 3556}, {2794, 4318}, {2160, 2790}, {980, 2250},   {1050, 2410},
    {1140, 2630}, {1200, 2790}, {1270, 2920}, {4318, 5588}, {5588, 8636}, {8636, 11176}, {1100, 2200},
    {1620, 2290}, {3240, 4580}, {2290, 3240}, {1140, 1620}, {1140, 2290}, {2500, 3530},  {1760, 2500},
    {1760, 1250}, {1100, 2300}, {984, 1905},  {921, 1651},  {3778, 2794}, {2159, 3048},  {2159, 3302},
    {2500, 3530}, {1000, 1480}, {2286, 2794}, {2540, 2794}, {3810, 2794}, {2200, 2200},  {0, 0},
    {0, 0},       {2413, 3048}, {2413, 3810}, {2970, 4570}, {2355, 3223}, {2159, 2794},  {2100, 2970},
    {2413, 3048}, {2270, 3560}, {3050, 4870}, {2159, 3223}, {2100, 3300}, {1480, 2100},  {1820, 2570},
    {3220, 4450}, {1740, 2350}, {2010, 2760}, {4200, 5940}, {2970, 4200}, {3220, 4450},  {2000, 1480},
    {1050, 1480}, {2400, 3320}, {2160, 2770}, {1200, 2350}, {900, 2050},  {2790, 2160},  {4200, 2970},
    {2970, 2100}, {2100, 1480}, {3640, 2570}, {2570, 1820}, {1480, 1000}, {1480, 2000},  {1480, 1050},
    {3320, 2400}, {2770, 2160}, {2350, 1200}, {2050, 900},  {1280, 1820}, {1820, 1280},  {3048, 2794},
    {1050, 2350}, {2350, 1050}, {1460, 2150}, {970, 1510},  {970, 1510},  {1020, 1650},  {1020, 1760},
    {1250, 1760}, {1100, 2080}, {1100, 2200}, {1200, 2300}, {1600, 2300}, {1200, 3090},  {2290, 3240},
    {3240, 4580}, {2150, 1460}, {1510, 970},  {1510, 970},  {1650, 1020}, {1760, 1020},  {1760, 1250},
    {2080, 1100}, {2200, 1100}, {2300, 1200}, {2300, 1600}, {3090, 1200}, {3240, 2290},  {4580, 3240},
};
// Catches a lost or an extra row, but not two rows that have changed places.
static_assert(std::size(kStandardPaperSizes) == 119, "one row per id from 0 to 118");

// Input slot names of the PPD specification and their common spellings.
constexpr NamedId kBinNames[] = {
    {"Upper", DMBIN_UPPER},
    {"Top", DMBIN_UPPER},
    {"OnlyOne", DMBIN_ONLYONE},
    {"Lower", DMBIN_LOWER},
    {"Bottom", DMBIN_LOWER},
    {"Middle", DMBIN_MIDDLE},
    {"Manual", DMBIN_MANUAL},
    {"ManualFeed", DMBIN_MANUAL},
    {"Envelope", DMBIN_ENVELOPE},
    {"EnvManual", DMBIN_ENVMANUAL},
    {"ManualEnv", DMBIN_ENVMANUAL},
    {"ManualEnvelope", DMBIN_ENVMANUAL},
    {"Auto", DMBIN_AUTO},
    {"AutoSelect", DMBIN_AUTO},
    {"Tractor", DMBIN_TRACTOR},
    {"SmallFormat", DMBIN_SMALLFMT},
    {"LargeFormat", DMBIN_LARGEFMT},
    {"LargeCapacity", DMBIN_LARGECAPACITY},
    {"Cassette", DMBIN_CASSETTE},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
    return EqualIgnoringAsciiCase(a, b);
}

// A linear search in which the first matching row wins. The whole name must match, so variants
// with a suffix need rows of their own or handling by the caller.
template <std::size_t N> std::optional<WORD> Find(const NamedId (&table)[N], std::string_view keyword) {
    for (const NamedId& entry : table)
        if (EqualNoCase(entry.name, keyword))
            return entry.id;
    return std::nullopt;
}

// The upper bound is the largest value a SHORT holds. Zero is excluded because no resolution can
// be zero.
bool InRange(long value) {
    return value > 0 && value <= 32767;
}

// Reads digits at `pos`; false when there are none or they make a value out of range.
bool ReadNumber(std::string_view text, std::size_t& pos, long& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        // Stops adding digits once the value has passed 100000, so it cannot overflow however long
        // the number is. For "1234567" it stays at 123456, which InRange still refuses. The
        // position moves past the remaining digits all the same.
        if (value <= 100000)
            value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    // Tells whether there were digits at all; the size of the value is left to InRange.
    return pos > start;
}

// Skips a fraction such as ".0" or ".5".
void SkipFraction(std::string_view text, std::size_t& pos) {
    // The fraction is dropped and not rounded, so "600.5" counts as 600. A dot without digits
    // after it is skipped too.
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
}

void SkipSpace(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
}

template <std::size_t N> bool OneOf(std::string_view choice, const std::string_view (&names)[N]) {
    for (std::string_view name : names)
        if (EqualNoCase(choice, name))
            return true;
    return false;
}

} // namespace

std::optional<WORD> StandardPaperIdOfPpdName(std::string_view keyword) {
    // The whole name goes first, so names listed with a dot, such as "A4.Transverse", are found as
    // they stand.
    if (auto id = Find(kPaperNames, keyword))
        return id;
    // "A4.Rotated" is "A4Rotated" written with the variant dot.
    constexpr std::string_view dotRotated = ".Rotated";
    // The size test demands something before the suffix, so ".Rotated" alone gives nothing.
    // "A4.Rotated" is cut to "A4", joined to "A4Rotated" and found as id 77.
    if (keyword.size() > dotRotated.size() &&
        EqualNoCase(keyword.substr(keyword.size() - dotRotated.size()), dotRotated)) {
        std::string joined(keyword.substr(0, keyword.size() - dotRotated.size()));
        joined += "Rotated";
        return Find(kPaperNames, joined);
    }
    return std::nullopt;
}

std::optional<std::pair<LONG, LONG>> StandardPaperSize(WORD id) {
    // The bound is checked before the table is read. A width of 0 marks the ids without a paper,
    // which are 0, 48 and 49.
    if (id >= std::size(kStandardPaperSizes) || kStandardPaperSizes[id].width == 0)
        return std::nullopt;
    return std::pair<LONG, LONG>{kStandardPaperSizes[id].width, kStandardPaperSizes[id].length};
}

// A name alone can mislead, because PPD files use some names for different sizes. "B5" leads to id
// 13, 182 by 257 mm; a file that gives it 499 by 709 points means about 176 by 250 mm, so no id is
// returned.
std::optional<WORD> StandardPaperIdOfPpdSize(std::string_view keyword, double widthPoints,
                                             double lengthPoints) {
    const std::optional<WORD> id = StandardPaperIdOfPpdName(keyword);
    if (!id)
        return std::nullopt;
    const std::optional<std::pair<LONG, LONG>> size = StandardPaperSize(*id);
    if (!size)
        return std::nullopt;
    // Within 1 mm on each side; the tiny allowance keeps a difference of exactly 1 mm inside
    // although points do not convert to millimetres exactly.
    constexpr double kToleranceMm = 1.0 + 1e-9;
    const auto agrees = [](double points, LONG tenths) {
        // Points and tenths both become millimetres here: 595 points are 209.90 mm, which agrees
        // with 2100 tenths.
        return std::fabs(points * 25.4 / 72.0 - tenths / 10.0) <= kToleranceMm;
    };
    // Width is compared with width and length with length, so an A4 given as 842 by 595 points
    // does not pass as the upright id.
    if (agrees(widthPoints, size->first) && agrees(lengthPoints, size->second))
        return id;
    return std::nullopt;
}

std::optional<WORD> StandardBinIdOfPpdName(std::string_view keyword) {
    // Trays such as "Tray2" have no row and give no id.
    return Find(kBinNames, keyword);
}

// Reads "600dpi" as 600 by 600 and "1200x600dpi" as 1200 by 600. Text after the numbers is not
// examined, so a caller that cares about the unit must check it. On failure x and y keep their
// values.
bool ParseResolutionKeyword(std::string_view keyword, LONG& x, LONG& y) {
    std::size_t pos = 0;
    long first = 0;
    if (!ReadNumber(keyword, pos, first))
        return false;
    long second = first;
    // The x counts as a separator just when a digit follows it; otherwise the first number serves
    // for both directions. That digit also means the ReadNumber call below is sure to succeed, so
    // its result is not needed.
    if (pos + 1 < keyword.size() && (keyword[pos] == 'x' || keyword[pos] == 'X') &&
        std::isdigit(static_cast<unsigned char>(keyword[pos + 1]))) {
        ++pos;
        ReadNumber(keyword, pos, second);
    }
    if (!InRange(first) || !InRange(second))
        return false;
    x = first;
    y = second;
    return true;
}

// Takes the pair from PostScript code such as "<</HWResolution[600 600]>>setpagedevice". The first
// occurrence alone is looked at, and x and y are written just when the whole pair has been read.
bool ParseResolutionCode(std::string_view code, LONG& x, LONG& y) {
    const std::size_t at = code.find("/HWResolution");
    if (at == std::string_view::npos)
        return false;
    // 13 is the length of "/HWResolution", so the scan goes on right behind the key.
    std::size_t pos = at + 13;
    SkipSpace(code, pos);
    if (pos >= code.size() || code[pos] != '[')
        return false;
    ++pos;
    long values[2] = {0, 0};
    // Both numbers are required: for "[600]" the second read meets the bracket, finds no digits
    // and fails.
    for (long& value : values) {
        SkipSpace(code, pos);
        if (!ReadNumber(code, pos, value))
            return false;
        SkipFraction(code, pos);
    }
    SkipSpace(code, pos);
    // The bracket must close right after the second number, so an array of three values is
    // refused.
    if (pos >= code.size() || code[pos] != ']' || !InRange(values[0]) || !InRange(values[1]))
        return false;
    x = values[0];
    y = values[1];
    return true;
}

// ParseResolutionCode reads the first pair alone, so a count above 1 tells a caller that the code
// sets the resolution again later.
std::size_t CountResolutionCodes(std::string_view code) {
    constexpr std::string_view key = "/HWResolution";
    std::size_t count = 0;
    for (std::size_t at = code.find(key); at != std::string_view::npos; at = code.find(key, at + key.size()))
        ++count;
    return count;
}

// Top and Bottom here are choices of a duplex option and name the binding edge, unlike the trays
// of the same names in kBinNames. The three lists share no word, so the order of the tests does
// not matter.
SHORT DuplexModeOfChoice(std::string_view choice) {
    static constexpr std::string_view simplex[] = {"None",     "False",  "Off", "Simplex",
                                                   "OneSided", "Single", "0"};
    static constexpr std::string_view longEdge[] = {
        "DuplexNoTumble", "LongEdge", "Top", "True", "On", "Double", "TwoSidedLongEdge", "Book", "1"};
    static constexpr std::string_view shortEdge[] = {"DuplexTumble",      "ShortEdge", "Bottom",
                                                     "TwoSidedShortEdge", "Tablet",    "2"};
    if (OneOf(choice, simplex))
        return DMDUP_SIMPLEX;
    if (OneOf(choice, longEdge))
        return DMDUP_VERTICAL;
    if (OneOf(choice, shortEdge))
        return DMDUP_HORIZONTAL;
    // Lies outside the DMDUP values, which start at 1, so an unknown choice cannot pass for a real
    // mode.
    return 0;
}

// Whole words are compared, so a choice that merely begins like one of these, such as "Offset", is
// not taken for off.
bool IsOffChoice(std::string_view choice) {
    static constexpr std::string_view off[] = {"None", "Off", "False", "No", "0", "NoStaple", "NotStaple"};
    return OneOf(choice, off);
}

// The list covers common spellings, and the whole name has to match. False means the name is not
// listed, which does not prove that the choice prints in color.
bool IsMonochromeChoice(std::string_view choice) {
    static constexpr std::string_view mono[] = {"Gray",       "Grey",  "Grayscale", "Greyscale", "Mono",
                                                "Monochrome", "Black", "KGray",     "BW",        "BlackWhite",
                                                "Gray16",     "Gray8", "FastGray",  "DeviceGray"};
    return OneOf(choice, mono);
}

} // namespace platform
