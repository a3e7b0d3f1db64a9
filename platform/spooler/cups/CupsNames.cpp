#include "platform/spooler/cups/CupsNames.h"

#include "platform/spooler/DevMode.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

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
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

template <std::size_t N> std::optional<WORD> Find(const NamedId (&table)[N], std::string_view keyword) {
    for (const NamedId& entry : table)
        if (EqualNoCase(entry.name, keyword))
            return entry.id;
    return std::nullopt;
}

bool InRange(long value) {
    return value > 0 && value <= 32767;
}

// Reads digits at `pos`; false when there are none or they make a value out of range.
bool ReadNumber(std::string_view text, std::size_t& pos, long& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        if (value <= 100000)
            value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return pos > start;
}

// Skips a fraction such as ".0" or ".5".
void SkipFraction(std::string_view text, std::size_t& pos) {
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
    if (auto id = Find(kPaperNames, keyword))
        return id;
    // "A4.Rotated" is "A4Rotated" written with the variant dot.
    constexpr std::string_view dotRotated = ".Rotated";
    if (keyword.size() > dotRotated.size() &&
        EqualNoCase(keyword.substr(keyword.size() - dotRotated.size()), dotRotated)) {
        std::string joined(keyword.substr(0, keyword.size() - dotRotated.size()));
        joined += "Rotated";
        return Find(kPaperNames, joined);
    }
    return std::nullopt;
}

std::optional<WORD> StandardBinIdOfPpdName(std::string_view keyword) {
    return Find(kBinNames, keyword);
}

bool ParseResolutionKeyword(std::string_view keyword, LONG& x, LONG& y) {
    std::size_t pos = 0;
    long first = 0;
    if (!ReadNumber(keyword, pos, first))
        return false;
    long second = first;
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

bool ParseResolutionCode(std::string_view code, LONG& x, LONG& y) {
    const std::size_t at = code.find("/HWResolution");
    if (at == std::string_view::npos)
        return false;
    std::size_t pos = at + 13;
    SkipSpace(code, pos);
    if (pos >= code.size() || code[pos] != '[')
        return false;
    ++pos;
    long values[2] = {0, 0};
    for (long& value : values) {
        SkipSpace(code, pos);
        if (!ReadNumber(code, pos, value))
            return false;
        SkipFraction(code, pos);
    }
    SkipSpace(code, pos);
    if (pos >= code.size() || code[pos] != ']' || !InRange(values[0]) || !InRange(values[1]))
        return false;
    x = values[0];
    y = values[1];
    return true;
}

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
    return 0;
}

bool IsOffChoice(std::string_view choice) {
    static constexpr std::string_view off[] = {"None", "Off", "False", "No", "0", "NoStaple", "NotStaple"};
    return OneOf(choice, off);
}

bool IsMonochromeChoice(std::string_view choice) {
    static constexpr std::string_view mono[] = {"Gray", "Grey",       "Grayscale", "Greyscale",
                                                "Mono", "Monochrome", "Black",     "KGray",
                                                "BW",   "BlackWhite", "Gray16",    "Gray8"};
    return OneOf(choice, mono);
}

} // namespace platform
