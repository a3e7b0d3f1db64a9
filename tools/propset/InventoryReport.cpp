/*
 * Turns a parsed inventory document into an InventoryReport, or throws InventoryFault when its
 * root or a record has the wrong shape. ReadInventoryReport checks the root and hands each entry
 * under Printers to ReadPrinterReport, which passes a proper record on to ReadPrinter. PaperReader
 * then joins the driver's numbered lists with the options in the GPD text; its set of used ids
 * keeps a paper that an option has matched from being listed again among the leftovers. The GPD
 * fragments have to be collected before the papers are read, and the papers before the default
 * paper can be named.
 */
#include "tools/propset/InventoryReport.h"

#include "platform/text/Utf.h"
#include "tools/harvestor/PaperNames.h"
#include "tools/propset/RecordEntries.h"
#include "tools/propset/SetEntries.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

using PropertySets::PropertySet;

namespace {

// Numbers beyond this are no measurement of paper; they are reported, not drawn.
constexpr std::int64_t kLargestDrawable = 1'000'000'000'000'000;

// An empty result means that the id has no standard name, and the callers use it as that test.
std::string StandardName(std::uint32_t id) {
    std::u16string name;
    return GetStandardPaperName(id, name) ? platform::Utf16ToUtf8(name) : std::string();
}

std::string FormatDpi(std::int64_t x, std::int64_t y) {
    return std::to_string(x) + " x " + std::to_string(y);
}

// The limit applies to both signs. It also keeps later sums in range: two values of at most 10^15
// add up to 2 * 10^15, far below the 64-bit maximum of about 9.2 * 10^18.
bool Drawable(std::int64_t value) {
    return value >= -kLargestDrawable && value <= kLargestDrawable;
}

// A number without a 64-bit value and one beyond the limit both give nothing, so callers need a
// single test.
std::optional<std::int64_t> DrawableNumber(const WholeNumber& number) {
    const std::optional<std::int64_t> value = number.ToInt64();
    return value && Drawable(*value) ? value : std::nullopt;
}

// The papers of one record: its GPD options in their order, then the driver's other papers.
class PaperReader {
public:
    // Gathers the driver's lists by id before any option is looked at. Only references to the
    // record and the printer are kept, so both must outlive the reader.
    PaperReader(const EntryReader& record, PrinterReport& printer) : m_record(record), m_printer(printer) {
        for (const auto& [id, text] :
             ReadNumberedTexts(record, "PaperSizes", "Paper_", "WIDTHxLENGTH in tenths of a millimetre"))
            m_sizes[id] = *ParsePairText(text);
        m_names = ReadNumberedTexts(record, "PaperNames", "Paper_");
        // The map is walked in id order, so papers that share a name line up by rising id: two
        // without a standard name, both called Label with ids 300 and 301, give Label the list
        // 300, 301.
        for (const auto& [id, name] : m_names)
            if (StandardName(id).empty())
                m_customIds[name].ids.push_back(id);
        m_resources = ReadNumberedTexts(record, "StringResources", "StringResources");
        m_defaultPaper = record.Number("DefaultPaperSize");
        // Counts what the driver listed, not the figures shown: an option that matches no driver
        // paper adds a figure but leaves this number alone.
        printer.paperCount = std::max(m_sizes.size(), m_names.size());
    }

    // The options must come first, because they mark the ids they take; the second part lists just
    // the ids that are still unmarked.
    void Read(const std::string& fragment) {
        for (const GpdPaperOption& option : ReadGpdPaperOptions(fragment))
            AddOption(option);
        std::set<std::uint32_t> ids;
        for (const auto& entry : m_sizes)
            ids.insert(entry.first);
        for (const auto& entry : m_names)
            ids.insert(entry.first);
        // The set merges both lists, so a paper with only a size or only a name still appears, and
        // one with both appears once here.
        for (const std::uint32_t id : ids) {
            if (m_used.count(id))
                continue;
            PaperFigure figure = DriverPaper(id);
            figure.note = "not offered in the GPD text";
            m_printer.papers.push_back(std::move(figure));
        }
    }

private:
    // Marks the id as used straight away, so call it only for a paper that goes into the report. A
    // name from the driver wins over the standard one, and the size stays absent when the driver
    // gave none.
    PaperFigure DriverPaper(std::uint32_t id) {
        m_used.insert(id);
        PaperFigure figure;
        figure.id = id;
        const auto name = m_names.find(id);
        figure.name = name != m_names.end() ? name->second : StandardName(id);
        if (const auto size = m_sizes.find(id); size != m_sizes.end()) {
            figure.widthTenths = size->second.first;
            figure.lengthTenths = size->second.second;
        }
        // Compared as signed 64-bit values, so a default of -1 matches no paper, not even id
        // 4294967295.
        figure.isDefault = m_defaultPaper && *m_defaultPaper == static_cast<std::int64_t>(id);
        return figure;
    }

    // The driver's paper that a custom option stands for: the first unused one with its name.
    std::optional<std::uint32_t> CustomPaperId(const std::string& name) {
        // Only finds the id; DriverPaper marks it. With Label at 300 and 301, the first option
        // gets 300, the next call steps over it to 301, and a third gets nothing. The position
        // never has to move back, since ids are not removed from m_used.
        const auto found = m_customIds.find(name);
        if (found == m_customIds.end())
            return std::nullopt;
        CustomIds& custom = found->second;
        while (custom.next < custom.ids.size() && m_used.count(custom.ids[custom.next]))
            ++custom.next;
        if (custom.next == custom.ids.size())
            return std::nullopt;
        return custom.ids[custom.next];
    }

    // Every option yields a figure, even when no driver paper matches it; then the id and the
    // driver's size stay absent.
    void AddOption(const GpdPaperOption& option) {
        PaperFigure figure;
        std::optional<GpdPair> page;
        if (option.IsCustom()) {
            std::string name;
            constexpr std::string_view kResource = "RESDLL.ZELRES.";
            // The number after the prefix is the key into the string resources: RESDLL.ZELRES.12
            // looks up entry 12. If either step fails, the name stays empty.
            if (const auto number = NumberedEntryId(option.resourceName, kResource)) {
                if (const auto resource = m_resources.find(*number); resource != m_resources.end())
                    name = resource->second;
            }
            // DriverPaper's result replaces the whole figure, so the custom flag, the GPD name and
            // the note must be set after this.
            if (const auto id = CustomPaperId(name))
                figure = DriverPaper(*id);
            if (figure.name.empty())
                figure.name = name;
            figure.custom = true;
            page = option.pageDimensions.pair;
            if (!page)
                figure.note = "no page dimensions in the GPD text";
        } else {
            const auto found = NumberedStandardId(option.name);
            if (found)
                figure = DriverPaper(*found);
            const StandardPage standard = FindStandardPage(m_record.Entries(), option.name);
            page = standard.size;
            // Keeps what follows the first colon and space, so a problem worded "A4: no size"
            // leaves the note "no size".
            if (!page)
                figure.note = standard.problem.substr(standard.problem.find(": ") + 2);
        }
        figure.gpdName = option.name;
        if (page)
            Measure(figure, *page, option);
        m_printer.papers.push_back(std::move(figure));
    }

    // Tries the ids from 1 upwards and stops at the first one without a name, so a standard paper
    // beyond such a gap is not found. The names must match exactly, including case.
    static std::optional<std::uint32_t> NumberedStandardId(const std::string& gpdName) {
        for (std::uint32_t id = 1;; ++id) {
            const std::string name = StandardName(id);
            if (name.empty())
                return std::nullopt;
            if (name == gpdName)
                return id;
        }
    }

    // Works in stages, page first and printable area second. A stage that fails writes the note
    // and returns, leaving what was already set in place.
    void Measure(PaperFigure& figure, const GpdPair& page, const GpdPaperOption& option) {
        const auto pageWidth = DrawableNumber(page.x);
        const auto pageHeight = DrawableNumber(page.y);
        if (!pageWidth || !pageHeight || *pageWidth <= 0 || *pageHeight <= 0) {
            // The message prints the numbers as read, so even one too large for 64 bits can be
            // shown.
            figure.note = "its page " + page.x.ToString() + " x " + page.y.ToString() + " cannot be drawn";
            return;
        }
        figure.page = UnitRect{0, 0, *pageWidth, *pageHeight};
        const std::optional<GpdPair>& area = option.printableArea.pair;
        const std::optional<GpdPair>& origin = option.printableOrigin.pair;
        if (!area || !origin) {
            figure.note = "no printable area in the GPD text";
            return;
        }
        const auto x = DrawableNumber(origin->x), y = DrawableNumber(origin->y);
        const auto width = DrawableNumber(area->x), height = DrawableNumber(area->y);
        if (!x || !y || !width || !height) {
            figure.note = "its printable area cannot be drawn";
            return;
        }
        figure.printable = UnitRect{*x, *y, *width, *height};
        // An area that touches the page's edge still counts as inside: on a page 5000 wide, x 100
        // with width 4900 passes and width 4901 does not. An area outside is kept and only
        // flagged.
        figure.insidePage = *width > 0 && *height > 0 && *x >= 0 && *y >= 0 && *x + *width <= *pageWidth &&
                            *y + *height <= *pageHeight;
    }

    const EntryReader& m_record;
    PrinterReport& m_printer;
    std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> m_sizes;
    std::map<std::uint32_t, std::string> m_names;
    // The ids of the papers without a standard name, by name in id order, and the first of them
    // that may still be unused: each custom option takes the next.
    struct CustomIds {
        std::vector<std::uint32_t> ids;
        std::size_t next = 0;
    };
    std::unordered_map<std::string, CustomIds> m_customIds;
    std::map<std::uint32_t, std::string> m_resources;
    std::optional<std::int64_t> m_defaultPaper;
    // Ids that DriverPaper has already turned into a figure.
    std::set<std::uint32_t> m_used;
};

// The default bin is shown by its name when it is in the list; if it is not, or its name is empty,
// the text falls back to its number, such as "bin 7".
void ReadBins(const EntryReader& record, PrinterReport& printer) {
    const std::optional<std::int64_t> defaultBin = record.Number("DefaultPaperBin");
    for (const auto& [id, name] : ReadNumberedTexts(record, "Bins", "Bin_")) {
        const bool isDefault = defaultBin && *defaultBin == static_cast<std::int64_t>(id);
        printer.bins.push_back(BinRow{std::to_string(id), name, isDefault});
        if (isDefault)
            printer.defaultBin = name;
    }
    printer.binCount = printer.bins.size();
    if (defaultBin && printer.defaultBin.empty())
        printer.defaultBin = "bin " + std::to_string(*defaultBin);
}

// Both default numbers are needed before a default is shown or marked. A negative one is labelled
// as a quality code: -3 and -3 give "-3 x -3 (quality code)", 600 and 600 give "600 x 600 dpi".
void ReadResolutions(const EntryReader& record, PrinterReport& printer) {
    const std::optional<std::int64_t> x = record.Number("DefaultXResolution");
    const std::optional<std::int64_t> y = record.Number("DefaultYResolution");
    if (x && y)
        printer.defaultResolution = FormatDpi(*x, *y) + (*x < 0 || *y < 0 ? " (quality code)" : " dpi");
    for (const auto& [index, text] : ReadNumberedTexts(record, "Resolutions", "Resolution", "XxY")) {
        const auto pair = ParsePairText(text);
        printer.resolutions.push_back(ResolutionRow{FormatDpi(pair->first, pair->second),
                                                    x && y && *x == pair->first && *y == pair->second});
    }
    printer.resolutionCount = printer.resolutions.size();
}

PrinterReport ReadPrinter(const std::string& place, const std::string& entryName, const PropertySet& record) {
    const EntryReader reader(place, record);
    PrinterReport printer;
    printer.entryName = entryName;
    printer.name = reader.RequiredText("Name");
    printer.rawName = reader.RequiredText("RawName");
    printer.driver = reader.Text("OriginalDriverName").value_or("");
    printer.location = reader.Text("Location").value_or("");
    printer.comment = reader.Text("Comment").value_or("");
    printer.datatype = reader.Text("PrinterDatatype").value_or("");
    printer.colorDevice = reader.Number("Colordevice");
    printer.duplex = reader.Number("Duplex");
    printer.copies = reader.Number("Copies");
    printer.collate = reader.Number("Collate");
    printer.staple = reader.Number("Staple");
    printer.masterUnitX = reader.Number("GPDMasterUnitX");
    printer.masterUnitY = reader.Number("GPDMasterUnitY");
    if (printer.masterUnitX && printer.masterUnitY)
        printer.masterUnits =
            std::to_string(*printer.masterUnitX) + " x " + std::to_string(*printer.masterUnitY);
    // Fragments that the record lacks are skipped, so a position in this list is not a position in
    // kGpdFragmentNames; look them up by name, as is done below.
    for (const char* name : kGpdFragmentNames)
        if (std::optional<std::string> text = reader.Text(name))
            printer.fragments.push_back(GpdFragment{name, *text});

    ReadBins(reader, printer);
    ReadResolutions(reader, printer);
    PaperReader papers(reader, printer);
    const auto sizes = std::find_if(printer.fragments.begin(), printer.fragments.end(),
                                    [](const GpdFragment& f) { return f.name == "GPDPaperSizes"; });
    papers.Read(sizes != printer.fragments.end() ? sizes->text : std::string());
    // The first paper marked as default supplies the name, with the GPD name as a substitute. If
    // that gives nothing, the bare id is shown, such as "paper 9".
    for (const PaperFigure& paper : printer.papers)
        if (paper.isDefault) {
            printer.defaultPaper = paper.name.empty() ? paper.gpdName : paper.name;
            break;
        }
    if (printer.defaultPaper.empty())
        if (const std::optional<std::int64_t> id = reader.Number("DefaultPaperSize"))
            printer.defaultPaper = "paper " + std::to_string(*id);
    printer.gpd = CheckPrinterGpd(entryName, record);
    return printer;
}

} // namespace

// The root is accepted only when it is the single top entry. The size is tested first, so the name
// is not read from an empty set; with several entries the message names the first.
InventoryReport ReadInventoryReport(const PropertySet& document) {
    const SetEntries top(document);
    if (top.size() != 1 || top.begin()->name != "PrintersInfo")
        throw InventoryFault("the root element is " + Quoted(top.empty() ? "" : top.begin()->name) +
                             ", not PrintersInfo: not an inventory");
    const SetEntry& root = *top.begin();
    InventoryReport report;
    if (!root.IsSet()) {
        if (root.IsText() && root.text.empty())
            return report; // an inventory without printers
        throw InventoryFault("PrintersInfo holds a value, not entries: not an inventory");
    }
    const EntryReader info("PrintersInfo", root.child);
    // Nothing is caught here, so one faulty record ends the reading of the whole inventory.
    for (const SetEntry& entry : SetEntries(info.Set("Printers")))
        report.printers.push_back(ReadPrinterReport(entry));
    return report;
}

// The path built here goes into the error messages, so a fault can be traced to its record.
PrinterReport ReadPrinterReport(const SetEntry& entry) {
    const std::string place = "PrintersInfo/Printers/" + entry.name;
    if (!entry.IsSet())
        throw InventoryFault(place + " is a value, not a printer record");
    return ReadPrinter(place, entry.name, entry.child);
}
