/*
 * Writes the PPD text through which a CUPS queue offers what a recorded printer offered: papers,
 * bins, resolutions, duplex, colour, collation and stapling. MakeReplicaPpd appends to one PpdText
 * from the header down. Papers and bins take a keyword from the tables by their id or get one from
 * OwnKeyword, and a set of folded keywords for each of the two options keeps them distinct.
 * `choices` and `codes` run in parallel and are refilled for each option, so the paper lists have
 * to be written before the bins reuse them. What the PPD can express only roughly goes into
 * `approximations`, not into an exception.
 */
#include "tools/propset/ReplicaPpd.h"

#include "platform/text/AsciiCase.h"
#include "platform/text/Hex.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace {

// The usual PPD keyword of each standard paper id; every other spelling a CUPS queue takes for the
// same id is in kOtherPaperSpellings, so that no paper of the driver's own is named like one.
constexpr const char* kPaperKeywords[] = {
    "",
    "Letter",
    "LetterSmall",
    "Tabloid",
    "Ledger",
    "Legal",
    "Statement",
    "Executive",
    "A3",
    "A4",
    "A4Small",
    "A5",
    "B4",
    "B5",
    "Folio",
    "Quarto",
    "10x14",
    "11x17",
    "Note",
    "Env9",
    "Env10",
    "Env11",
    "Env12",
    "Env14",
    "AnsiC",
    "AnsiD",
    "AnsiE",
    "EnvDL",
    "EnvC5",
    "EnvC3",
    "EnvC4",
    "EnvC6",
    "EnvC65",
    "EnvISOB4",
    "EnvISOB5",
    "EnvISOB6",
    "EnvItalian",
    "EnvMonarch",
    "EnvPersonal",
    "FanFoldUS",
    "FanFoldGerman",
    "FanFoldGermanLegal",
    "ISOB4",
    "Postcard",
    "9x11",
    "10x11",
    "15x11",
    "EnvInvite",
    "",
    "",
    "LetterExtra",
    "LegalExtra",
    "TabloidExtra",
    "A4Extra",
    "Letter.Transverse",
    "A4.Transverse",
    "LetterExtra.Transverse",
    "SuperA",
    "SuperB",
    "LetterPlus",
    "A4Plus",
    "A5.Transverse",
    "B5.Transverse",
    "A3Extra",
    "A5Extra",
    "ISOB5Extra",
    "A2",
    "A3.Transverse",
    "A3Extra.Transverse",
    "DoublePostcard",
    "A6",
    "EnvKaku2",
    "EnvKaku3",
    "EnvChou3",
    "EnvChou4",
    "LetterRotated",
    "A3Rotated",
    "A4Rotated",
    "A5Rotated",
    "B4Rotated",
    "B5Rotated",
    "PostcardRotated",
    "DoublePostcardRotated",
    "A6Rotated",
    "EnvKaku2Rotated",
    "EnvKaku3Rotated",
    "EnvChou3Rotated",
    "EnvChou4Rotated",
    "B6",
    "B6Rotated",
    "12x11",
    "EnvYou4",
    "EnvYou4Rotated",
    "PRC16K",
    "PRC32K",
    "PRC32KBig",
    "EnvPRC1",
    "EnvPRC2",
    "EnvPRC3",
    "EnvPRC4",
    "EnvPRC5",
    "EnvPRC6",
    "EnvPRC7",
    "EnvPRC8",
    "EnvPRC9",
    "EnvPRC10",
    "PRC16KRotated",
    "PRC32KRotated",
    "PRC32KBigRotated",
    "EnvPRC1Rotated",
    "EnvPRC2Rotated",
    "EnvPRC3Rotated",
    "EnvPRC4Rotated",
    "EnvPRC5Rotated",
    "EnvPRC6Rotated",
    "EnvPRC7Rotated",
    "EnvPRC8Rotated",
    "EnvPRC9Rotated",
    "EnvPRC10Rotated",
};
// Consulted by IsStandardPaperSpelling alone: these names are kept from the driver's own papers
// but are not given to any id.
constexpr const char* kOtherPaperSpellings[] = {"Comm10", "Com10", "DLEnv", "DL",
                                                "C5",     "C4",    "C6",    "Monarch"};

// The bin ids have gaps, so the table is searched by id where the papers are indexed. An id that
// is not listed gets a keyword of its own from the bin's name.
struct BinKeyword {
    std::uint32_t id;
    const char* keyword;
};
constexpr BinKeyword kBinKeywords[] = {{1, "Upper"},        {2, "Lower"},          {3, "Middle"},
                                       {4, "Manual"},       {5, "Envelope"},       {6, "EnvManual"},
                                       {7, "Auto"},         {8, "Tractor"},        {9, "SmallFormat"},
                                       {10, "LargeFormat"}, {11, "LargeCapacity"}, {14, "Cassette"}};
// As for the papers, these spellings are barred to the driver's own bins and given to none.
constexpr const char* kOtherBinSpellings[] = {"Top",       "OnlyOne",        "Bottom",    "ManualFeed",
                                              "ManualEnv", "ManualEnvelope", "AutoSelect"};

// Lower case without dots, as a queue compares its standard names ("A4.Rotated" is "A4Rotated").
std::string Folded(std::string_view keyword) {
    // The sets of taken keywords hold this form too, so two keywords that differ only in case or
    // dots count as one.
    std::string folded;
    for (char c : keyword)
        if (c != '.')
            folded += platform::AsciiLower(c);
    return folded;
}

bool IsStandardPaperSpelling(std::string_view keyword) {
    const std::string folded = Folded(keyword);
    // The empty places of the table are skipped, or a keyword of dots alone, which folds to
    // nothing, would match them.
    for (const char* name : kPaperKeywords)
        if (*name && Folded(name) == folded)
            return true;
    for (const char* name : kOtherPaperSpellings)
        if (Folded(name) == folded)
            return true;
    return false;
}

bool IsStandardBinSpelling(std::string_view keyword) {
    const std::string folded = Folded(keyword);
    for (const BinKeyword& bin : kBinKeywords)
        if (Folded(bin.keyword) == folded)
            return true;
    for (const char* name : kOtherBinSpellings)
        if (Folded(name) == folded)
            return true;
    return false;
}

// A keyword of our own for a paper or bin of the driver's: the ASCII letters, digits, '.', '-' and
// '_' of its name, at most 40; `fallback` when that is empty, a standard spelling or taken.
std::string OwnKeyword(const std::string& name, const std::string& fallback,
                       bool (*isStandard)(std::string_view), std::set<std::string>& taken) {
    // A second paper of id 9 named "A4" ends as "Paper9", because its own name is a standard
    // spelling. A name without a single usable character goes the same way.
    std::string keyword;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
            keyword += c;
    if (keyword.size() > 40)
        keyword.resize(40);
    // The first character must be a letter or digit, so a name that begins with '.', '-' or '_'
    // takes the fallback as well.
    if (keyword.empty() || !std::isalnum(static_cast<unsigned char>(keyword[0])) || isStandard(keyword) ||
        taken.count(Folded(keyword)))
        keyword = fallback;
    // Does nothing for a keyword that passed the test above; it numbers a fallback already in use.
    // Two nameless papers of id 300 become Paper300 and Paper300_2.
    for (int n = 2; taken.count(Folded(keyword)); ++n)
        keyword = fallback + "_" + std::to_string(n);
    // Recorded here, so a caller must not insert the result again.
    taken.insert(Folded(keyword));
    return keyword;
}

// A translation string: Latin-1 characters as their byte, anything else as its UTF-8 bytes (a
// queue reads a UTF-8 text labelled ISOLatin1 as UTF-8 again), and the bytes that end or escape a
// translation (':', '<', '>', '"', control characters) as <hex>.
std::string Translation(const std::string& utf8) {
    std::string bytes;
    const std::u16string wide = platform::Utf8ToUtf16(utf8);
    // One character above U+00FF makes the whole text go out as UTF-8; the two encodings are not
    // mixed within a string.
    bool latin1 = std::all_of(wide.begin(), wide.end(), [](char16_t c) { return c <= 0xFF; });
    if (latin1)
        for (char16_t c : wide)
            bytes += static_cast<char>(c);
    else
        bytes = utf8;
    std::string text;
    // Works on the bytes chosen above, not on characters. The name 'B5 "card"' comes out as B5
    // <22>card<22>.
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == ':' || c == '<' || c == '>' || c == '"') {
            text += '<';
            text += platform::HexDigit(byte >> 4);
            text += platform::HexDigit(byte);
            text += '>';
        } else {
            text += c;
        }
    }
    return text;
}

// A quoted PPD value: no quotation mark, no control character, one line.
std::string Quoted(const std::string& utf8) {
    // Offending bytes are replaced by an apostrophe and not dropped, so the value keeps its length
    // and its words stay apart.
    std::string text;
    for (char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        text += (c == '"' || byte < 0x20 || byte == 0x7F) ? '\'' : c;
    }
    return "\"" + text + "\"";
}

// 600 by 600 gives "600dpi", 1200 by 600 gives "1200x600dpi".
std::string ResolutionKeyword(const ReplicaResolution& r) {
    return r.x == r.y ? std::to_string(r.x) + "dpi" : std::to_string(r.x) + "x" + std::to_string(r.y) + "dpi";
}

// A paper with its final keyword and its sizes in points. It points into the printer's own list,
// so that list must outlive it and must not change meanwhile.
struct NamedPaper {
    const ReplicaPaper* paper;
    std::string keyword;
    PpdPaperNumbers numbers;
};

class PpdText {
public:
    void Line(const std::string& line) { m_text += line + "\n"; }
    // *OpenUI ... *CloseUI of a PickOne (or Boolean) option with its choices.
    void Option(const std::string& keyword, const std::string& label, const char* kind, int order,
                const std::string& defaultChoice,
                const std::vector<std::pair<std::string, std::string>>& choices, // keyword/translation, code
                const std::vector<std::string>& codes) {
        // `codes` is read at the index of each choice, so it must be at least as long as
        // `choices`; a choice without code needs an empty string there.
        Line("*OpenUI *" + keyword + "/" + label + ": " + kind);
        Line("*OrderDependency: " + std::to_string(order) + " AnySetup *" + keyword);
        Line("*Default" + keyword + ": " + defaultChoice);
        for (std::size_t i = 0; i < choices.size(); ++i)
            Line("*" + keyword + " " + choices[i].first + "/" + choices[i].second + ": \"" + codes[i] + "\"");
        Line("*CloseUI: *" + keyword);
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// An extent packs two lengths in tenths of a millimetre, the width in the low 16 bits and the
// length in the high 16. 0x0B9A0834 holds 0x0834 = 2100 and 0x0B9A = 2970, which is A4.
std::uint32_t ExtentWidth(std::int64_t extent) {
    return static_cast<std::uint32_t>(extent) & 0xFFFF;
}
std::uint32_t ExtentLength(std::int64_t extent) {
    return (static_cast<std::uint32_t>(extent) >> 16) & 0xFFFF;
}

} // namespace

// The id is the index into the table. Past its end, and at the empty places 0, 48 and 49, the
// answer is "", which tells the caller to make a keyword from the paper's name.
std::string StandardPaperKeyword(std::uint32_t id) {
    return id < std::size(kPaperKeywords) ? kPaperKeywords[id] : "";
}

std::string StandardBinKeyword(std::uint32_t id) {
    for (const BinKeyword& bin : kBinKeywords)
        if (bin.id == id)
            return bin.keyword;
    return "";
}

std::string SafeFileStem(const std::string& printerName) {
    std::string stem;
    for (char c : printerName)
        stem += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    // Leaves room for what callers put around the stem, such as a number, ".ppd" and the affixes
    // of a staging file, within the 255 bytes that file systems commonly allow for a name.
    if (stem.size() > 200)
        stem.resize(200);
    // An empty stem becomes "_", and a leading dot gets '_' before it, so that no name is hidden
    // or comes out as "." or "..".
    if (stem.empty() || stem[0] == '.')
        stem.insert(stem.begin(), '_');
    return stem;
}

ReplicaPpd MakeReplicaPpd(const ReplicaPrinter& printer) {
    ReplicaPpd ppd;
    PpdText out;
    // A record without a driver name uses the printer's name for every model field below.
    const std::string driver = printer.driver.empty() ? printer.name : printer.driver;
    // The first word stands for the manufacturer; without a space find returns npos and the whole
    // name is taken.
    const std::string maker = driver.substr(0, driver.find(' '));
    std::string shortName = driver;
    if (shortName.size() > 31)
        shortName.resize(31);
    // The cut to 31 bytes may fall inside a UTF-8 character. Trailing continuation bytes go first
    // and then the lead byte they belonged to, so the name does not end in half a character: if
    // byte 31 is the first of a two-byte character, 30 bytes remain.
    while (!shortName.empty() && (static_cast<unsigned char>(shortName.back()) & 0xC0) == 0x80)
        shortName.pop_back();
    if (!shortName.empty() && static_cast<unsigned char>(shortName.back()) >= 0xC0)
        shortName.pop_back();

    out.Line("*PPD-Adobe: \"4.3\"");
    // Translation turns a line break in the name into <hex>, which keeps the rest of the name
    // inside this comment line.
    out.Line("*% A replica of the printer " + Translation(printer.rawName) +
             ", made from its inventory record.");
    out.Line("*FormatVersion: \"4.3\"");
    out.Line("*FileVersion: \"1.0\"");
    out.Line("*LanguageVersion: English");
    out.Line("*LanguageEncoding: ISOLatin1");
    out.Line("*PCFileName: \"REPLICA.PPD\"");
    out.Line("*Manufacturer: " + Quoted(maker));
    out.Line("*Product: " + Quoted("(" + driver + ")"));
    out.Line("*ModelName: " + Quoted(driver));
    out.Line("*ShortNickName: " + Quoted(shortName));
    out.Line("*NickName: " + Quoted(driver));
    out.Line("*PSVersion: \"(3010.000) 0\"");
    out.Line("*LanguageLevel: \"3\"");
    // A record that does not state colour counts as monochrome here, and the ColorModel option
    // further down is then left out.
    const bool color = printer.colorDevice && *printer.colorDevice == 1;
    out.Line(std::string("*ColorDevice: ") + (color ? "True" : "False"));
    out.Line(std::string("*DefaultColorSpace: ") + (color ? "RGB" : "Gray"));
    out.Line("*FileSystem: False");
    out.Line("*Throughput: \"1\"");
    // Only a recorded 90 gives Plus90; a missing value or any other gives Minus90.
    out.Line("*LandscapeOrientation: " +
             std::string(printer.orientation && *printer.orientation == 90 ? "Plus90" : "Minus90"));
    out.Line("*TTRasterizer: Type42");
    // PDF goes to the device as it came: the original printer's own driver renders it.
    out.Line("*cupsFilter2: \"application/pdf application/pdf 0 -\"");
    // The device ID is written only if languages were recorded, as they form its CMD list,
    // separated by commas.
    if (!printer.personalities.empty()) {
        std::string commands;
        for (const std::string& personality : printer.personalities)
            commands += (commands.empty() ? "" : ",") + personality;
        out.Line("*1284DeviceID: " + Quoted("MFG:" + maker + ";MDL:" + driver + ";CMD:" + commands + ";"));
    }

    // Papers.
    std::vector<NamedPaper> papers;
    std::set<std::string> taken;
    bool anyMeasured = false;
    // Found out before the papers are walked, because a paper without measurements means something
    // different when others have them.
    for (const ReplicaPaper& paper : printer.papers)
        anyMeasured = anyMeasured || !paper.measurements.empty();
    for (const ReplicaPaper& paper : printer.papers) {
        // A standard id gets its usual keyword the first time. When the same id comes again the
        // insertion fails, and the paper goes on to OwnKeyword like one of the driver's own.
        std::string keyword = StandardPaperKeyword(paper.id);
        if (!keyword.empty() && !taken.insert(Folded(keyword)).second)
            keyword.clear();
        if (keyword.empty())
            keyword =
                OwnKeyword(paper.name, "Paper" + std::to_string(paper.id), IsStandardPaperSpelling, taken);
        NamedPaper named{&paper, keyword,
                         SolvePaperNumbers(paper.widthTenths, paper.lengthTenths, printer.masterX,
                                           printer.masterY, paper.measurements)};
        // If no paper at all was measured, the missing values say nothing about this one, and the
        // solved numbers stay.
        if (anyMeasured && paper.measurements.empty()) {
            // Never printable where it was recorded: an area with its corners swapped prints nothing.
            named.numbers.left = named.numbers.width;
            named.numbers.right = 0;
            named.numbers.bottom = named.numbers.length;
            named.numbers.top = 0;
        }
        // The loss is reported to the caller through the list; the paper is still offered.
        if (!named.numbers.exact)
            ppd.approximations.push_back("the printable area of paper " + std::to_string(paper.id) + " (" +
                                         paper.name + ") is met at its finest resolution only");
        papers.push_back(std::move(named));
    }
    // A default that names none of the papers (CUPS's "Unknown") stays one that names none.
    std::string defaultPaper = "Unknown";
    // The first paper with the recorded id wins, which is the one that got the standard keyword if
    // the id has one.
    for (const NamedPaper& paper : papers)
        if (printer.paper && *printer.paper == static_cast<std::int64_t>(paper.paper->id)) {
            defaultPaper = paper.keyword;
            break;
        }
    // Entry i of `choices`, `codes` and `papers` is the same paper in all the lists down to
    // PaperDimension, so none of them may be reordered or filtered in between.
    std::vector<std::pair<std::string, std::string>> choices;
    std::vector<std::string> codes;
    for (const NamedPaper& paper : papers) {
        choices.emplace_back(paper.keyword, Translation(paper.paper->name));
        codes.push_back("<</PageSize[" + PointsText(paper.numbers.width) + " " +
                        PointsText(paper.numbers.length) + "]/ImagingBBox null>>setpagedevice");
    }
    out.Option("PageSize", "Media Size", "PickOne", 10, defaultPaper, choices, codes);
    out.Line("*OpenUI *PageRegion/Media Size: PickOne");
    out.Line("*OrderDependency: 10 AnySetup *PageRegion");
    out.Line("*DefaultPageRegion: " + defaultPaper);
    for (std::size_t i = 0; i < papers.size(); ++i)
        out.Line("*PageRegion " + choices[i].first + "/" + choices[i].second + ": \"" + codes[i] + "\"");
    out.Line("*CloseUI: *PageRegion");
    out.Line("*DefaultImageableArea: " + defaultPaper);
    for (std::size_t i = 0; i < papers.size(); ++i) {
        // The order is the PPD's own: left, bottom, right, top.
        const PpdPaperNumbers& n = papers[i].numbers;
        out.Line("*ImageableArea " + choices[i].first + "/" + choices[i].second + ": \"" +
                 PointsText(n.left) + " " + PointsText(n.bottom) + " " + PointsText(n.right) + " " +
                 PointsText(n.top) + "\"");
    }
    out.Line("*DefaultPaperDimension: " + defaultPaper);
    for (std::size_t i = 0; i < papers.size(); ++i)
        out.Line("*PaperDimension " + choices[i].first + "/" + choices[i].second + ": \"" +
                 PointsText(papers[i].numbers.width) + " " + PointsText(papers[i].numbers.length) + "\"");

    // Custom sizes, where the recorded extents reach beyond the listed papers.
    if (printer.maxExtent && printer.minExtent && *printer.maxExtent != -1 && *printer.minExtent != -1) {
        // With no papers listed these starting values stand, and any usable extents count as
        // reaching beyond them.
        std::uint32_t minW = UINT32_MAX, minL = UINT32_MAX, maxW = 0, maxL = 0;
        for (const ReplicaPaper& paper : printer.papers) {
            minW = std::min<std::uint32_t>(minW, paper.widthTenths);
            minL = std::min<std::uint32_t>(minL, paper.lengthTenths);
            maxW = std::max<std::uint32_t>(maxW, paper.widthTenths);
            maxL = std::max<std::uint32_t>(maxL, paper.lengthTenths);
        }
        const std::uint32_t lowW = ExtentWidth(*printer.minExtent), lowL = ExtentLength(*printer.minExtent);
        const std::uint32_t highW = ExtentWidth(*printer.maxExtent), highL = ExtentLength(*printer.maxExtent);
        // Custom sizes are offered if at least one of the four limits lies outside the listed
        // papers, and only for a sound range: both minimums above zero and neither above its
        // maximum.
        if ((lowW < minW || lowL < minL || highW > maxW || highL > maxL) && lowW > 0 && lowL > 0 &&
            lowW <= highW && lowL <= highL) {
            // 254 tenths of a millimetre make an inch of 72 points. 2100 gives 595.2756 and is
            // rounded to three decimals, 595.276.
            auto points = [](std::uint32_t tenths) {
                return PointsText(std::round(tenths * 72.0 / 254.0 * 1000) / 1000);
            };
            out.Line("*VariablePaperSize: True");
            out.Line("*HWMargins: 0 0 0 0");
            out.Line("*MaxMediaWidth: \"" + points(highW) + "\"");
            out.Line("*MaxMediaHeight: \"" + points(highL) + "\"");
            // The five parameters declared below arrive on the stack in their order, with
            // Orientation on top. Three pops drop it and the two offsets; "5 -2 roll" then lifts
            // width and height over the two marks and the /PageSize key into the array. A change
            // to the order of the parameters has to change this code as well.
            out.Line("*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox "
                     "null>>setpagedevice\"");
            out.Line("*ParamCustomPageSize Width: 1 points " + points(lowW) + " " + points(highW));
            out.Line("*ParamCustomPageSize Height: 2 points " + points(lowL) + " " + points(highL));
            out.Line("*ParamCustomPageSize WidthOffset: 3 points 0 0");
            out.Line("*ParamCustomPageSize HeightOffset: 4 points 0 0");
            out.Line("*ParamCustomPageSize Orientation: 5 int 0 0");
        }
    }

    // Bins.
    if (!printer.bins.empty()) {
        // A set of its own, since a bin may share a keyword with a paper; only the choices of one
        // option must differ.
        std::set<std::string> binTaken;
        choices.clear();
        codes.clear();
        std::string defaultBin;
        for (const ReplicaBin& bin : printer.bins) {
            std::string keyword = StandardBinKeyword(bin.id);
            if (!keyword.empty() && !binTaken.insert(Folded(keyword)).second)
                keyword.clear();
            if (keyword.empty())
                keyword =
                    OwnKeyword(bin.name, "Tray" + std::to_string(bin.id), IsStandardBinSpelling, binTaken);
            // The first bin with the recorded id sets the default; a later bin of the same id does
            // not replace it.
            if (defaultBin.empty() && printer.bin && *printer.bin == static_cast<std::int64_t>(bin.id))
                defaultBin = keyword;
            choices.emplace_back(keyword, Translation(bin.name));
            codes.push_back("");
        }
        // A default that names none of the bins stays one that names none.
        if (defaultBin.empty())
            defaultBin = "Unknown";
        out.Option("InputSlot", "Media Source", "PickOne", 20, defaultBin, choices, codes);
    }

    // Resolutions.
    if (!printer.resolutions.empty()) {
        choices.clear();
        codes.clear();
        std::string defaultResolution;
        for (const ReplicaResolution& r : printer.resolutions) {
            // Left out before a keyword is made, as zero or a negative number cannot stand in
            // HWResolution. If no resolution remains, the whole option is missing.
            if (r.x <= 0 || r.y <= 0) {
                ppd.approximations.push_back("the resolution " + std::to_string(r.x) + " x " +
                                             std::to_string(r.y) +
                                             " is a quality code, not dots per inch: left out");
                continue;
            }
            const std::string keyword = ResolutionKeyword(r);
            // A resolution recorded twice is written once. The first of the pair has already been
            // compared with the default, so skipping the second loses nothing.
            if (std::any_of(choices.begin(), choices.end(),
                            [&](const auto& c) { return c.first == keyword; }))
                continue;
            if (printer.dpiX && printer.dpiY && *printer.dpiX == r.x && *printer.dpiY == r.y)
                defaultResolution = keyword;
            choices.emplace_back(keyword, std::to_string(r.x) +
                                              (r.x == r.y ? "" : "x" + std::to_string(r.y)) + " dpi");
            codes.push_back("<</HWResolution[" + std::to_string(r.x) + " " + std::to_string(r.y) +
                            "]>>setpagedevice");
        }
        if (!choices.empty())
            // A default that names none of them stays one that names none, as for papers and bins.
            out.Option("Resolution", "Resolution", "PickOne", 30,
                       defaultResolution.empty() ? "Unknown" : defaultResolution, choices, codes);
    }

    // Duplex: the choices of a printer that prints both sides; one that has a duplex setting but
    // cannot print both sides has it with one-sided printing alone.
    if ((printer.duplex && *printer.duplex == 1) || printer.duplexMode) {
        // `duplexMode` is tested above for being recorded, not for its value. A printer with a
        // mode but without the ability comes here with `both` false and gets the single choice
        // None.
        const bool both = printer.duplex && *printer.duplex == 1;
        // 2 turns on the long edge and 3 on the short edge. A mode that is missing counts as 1,
        // and 1 or any unlisted value means one-sided.
        const std::int64_t mode = printer.duplexMode.value_or(1);
        const std::string defaultDuplex = !both       ? "None"
                                          : mode == 2 ? "DuplexNoTumble"
                                          : mode == 3 ? "DuplexTumble"
                                                      : "None";
        choices = {{"None", "Off"}};
        codes = {"<</Duplex false>>setpagedevice"};
        if (both) {
            choices.emplace_back("DuplexNoTumble", "Long Edge");
            choices.emplace_back("DuplexTumble", "Short Edge");
            codes.push_back("<</Duplex true/Tumble false>>setpagedevice");
            codes.push_back("<</Duplex true/Tumble true>>setpagedevice");
        }
        out.Option("Duplex", "2-Sided Printing", "PickOne", 40, defaultDuplex, choices, codes);
    }

    if (color) {
        // The default is Gray only for a recorded 1; a colour printer without this setting starts
        // in RGB.
        const bool gray = printer.color && *printer.color == 1;
        out.Option("ColorModel", "Color Mode", "PickOne", 50, gray ? "Gray" : "RGB",
                   {{"RGB", "Color"}, {"Gray", "Grayscale"}},
                   {"<</ProcessColorModel /DeviceRGB>>setpagedevice",
                    "<</ProcessColorModel /DeviceGray>>setpagedevice"});
    }

    if ((printer.collate && *printer.collate == 1) || printer.collateOn) {
        // As with duplex, a recorded setting is enough for the option to appear, but the choice
        // True needs the ability itself.
        const bool can = printer.collate && *printer.collate == 1;
        choices = {{"False", "Off"}};
        codes = {"<</Collate false>>setpagedevice"};
        if (can) {
            choices.emplace_back("True", "On");
            codes.push_back("<</Collate true>>setpagedevice");
        }
        // A Boolean option has both True and False, so the form with False alone is declared as
        // PickOne. The default is True only if the printer can collate and the setting is recorded
        // as 1.
        out.Option("Collate", "Collate", can ? "Boolean" : "PickOne", 60,
                   can && printer.collateOn.value_or(0) == 1 ? "True" : "False", choices, codes);
    }

    // The record tells only that the printer can staple, so stapling starts as off, and the
    // choices carry no PostScript code.
    if (printer.staple && *printer.staple == 1)
        out.Option("StapleLocation", "Staple", "PickOne", 70, "None",
                   {{"None", "Off"}, {"SinglePortrait", "On"}}, {"", ""});

    out.Line("*DefaultFont: Courier");
    out.Line("*Font Courier: Standard \"(002.004S)\" Standard ROM");
    out.Line("*% End of the replica");
    ppd.text = out.Text();
    return ppd;
}
