/*
 * Turns one printer's inventory record and its two dump files into a ReplicaPrinter.
 * ReadReplicaPrinter calls ReadPrinter, which takes the texts and defaults first, then bins and
 * papers in the order of the GPD options, and last the printable areas. The sequence matters: the
 * default resolution labels the areas of the GPD text, and the paper order must be final before
 * measurements are attached by id. A record that lacks a name or papers, or holds a malformed
 * size, ends in a ReplicaFault.
 */
#include "tools/propset/ReplicaRecord.h"

#include "platform/text/Utf.h"
#include "tools/harvestor/PaperNames.h"
#include "tools/propset/FileBytes.h"
#include "tools/propset/GpdText.h"
#include "tools/propset/PaperGeometryLines.h"
#include "tools/propset/RecordEntries.h"
#include "tools/propset/SetEntries.h"

#include <algorithm>
#include <map>
#include <set>

using PropertySets::PropertySet;

namespace {

// "AxB" with two whole numbers of 32 bits.
bool ParsePair(const std::string& text, std::int32_t& a, std::int32_t& b) {
    // The range is checked before the casts, which would otherwise quietly change a number that
    // does not fit 32 bits. On failure a and b keep their old values.
    const auto pair = ParsePairText(text);
    if (!pair || pair->first < INT32_MIN || pair->first > INT32_MAX || pair->second < INT32_MIN ||
        pair->second > INT32_MAX)
        return false;
    a = static_cast<std::int32_t>(pair->first);
    b = static_cast<std::int32_t>(pair->second);
    return true;
}

// An empty result doubles as the test for a driver's own paper wherever papers are matched,
// ordered or named below.
std::string StandardGpdName(std::uint32_t id) {
    std::u16string name;
    return GetStandardPaperName(id, name) ? platform::Utf16ToUtf8(name) : std::string();
}

// The numbers of the option lines of a GPD fragment: "*OptionID: 7" of each bin option.
std::vector<std::uint32_t> BinOrder(const std::string& fragment) {
    std::vector<std::uint32_t> ids;
    for (std::string_view line : GpdLines(fragment)) {
        line = TrimGpdSpace(line);
        constexpr std::string_view kOptionId = "*OptionID:";
        // rfind with position 0 is a prefix test: it looks at the start of the line only.
        if (line.rfind(kOptionId, 0) != 0)
            continue;
        // Unreadable and negative numbers are dropped. Repeated ids stay in the list, so the
        // caller has to filter them.
        if (const auto id = ParseInteger(TrimGpdSpace(line.substr(kOptionId.size()))); id && *id >= 0)
            ids.push_back(static_cast<std::uint32_t>(*id));
    }
    return ids;
}

// The lines of one of the printer's dump files; none when there is no such file. A damaged file is a
// damaged record.
std::vector<PaperGeometryLine> ReadDump(const std::string& path, bool custom, bool& found) {
    std::string bytes, error;
    // The error text is not passed on: a file that cannot be read counts as absent, and `found`
    // lets the caller tell that from a file without lines.
    found = ReadFileBytes(path, bytes, error);
    if (!found)
        return {};
    try {
        return ReadPaperGeometryLines(bytes, custom);
    } catch (const std::runtime_error& fault) {
        // The path goes in front because the parser sees only bytes and cannot name the file.
        // ReadReplicaPrinter turns this fault into a ReplicaFault.
        throw InventoryFault(path + ": " + fault.what());
    }
}

} // namespace

std::string DumpFileStem(const std::string& rawName) {
    return PaperGeometryFileStem(rawName);
}

namespace {

ReplicaPrinter ReadPrinter(const std::string& entryName, const PropertySet& record, const std::string& folder,
                           const std::string& dumpStem) {
    const EntryReader reader(entryName, record);
    ReplicaPrinter printer;
    printer.name = reader.Text("Name").value_or("");
    // The raw name also makes the default stem of the dump files, so it needs this fallback to the
    // plain name.
    printer.rawName = reader.Text("RawName").value_or(printer.name);
    if (printer.name.empty())
        throw ReplicaFault(entryName + " has no Name: not a printer record");
    printer.driver = reader.Text("OriginalDriverName").value_or("");
    if (auto comment = reader.Text("Comment")) {
        printer.comment = *comment;
        printer.hasComment = true;
    }
    if (auto location = reader.Text("Location")) {
        printer.location = *location;
        printer.hasLocation = true;
    }
    printer.masterX = reader.Number("GPDMasterUnitX").value_or(600);
    printer.masterY = reader.Number("GPDMasterUnitY").value_or(600);
    printer.collate = reader.Number("Collate");
    printer.duplex = reader.Number("Duplex");
    printer.colorDevice = reader.Number("Colordevice");
    printer.staple = reader.Number("Staple");
    printer.orientation = reader.Number("Orientation");
    printer.maxExtent = reader.Number("MaxExtent");
    printer.minExtent = reader.Number("MinExtent");

    const EntryReader devMode(entryName + "/DevMode", reader.Set("DevMode"));
    printer.paper = devMode.Number("dmPaperSize");
    // This tests presence, not value: a 0 recorded in the device mode still wins over the record's
    // default. The bin below follows the same rule.
    if (!printer.paper)
        printer.paper = reader.Number("DefaultPaperSize");
    printer.bin = devMode.Number("dmDefaultSource");
    if (!printer.bin)
        printer.bin = reader.Number("DefaultPaperBin");
    printer.dpiX = devMode.Number("dmPrintQuality");
    printer.dpiY = devMode.Number("dmYResolution");
    // Both resolutions fall back together, decided by X alone, so that an X of the device mode is
    // never joined to a Y of the record's defaults. If only dmYResolution is missing, dpiY stays
    // absent.
    if (!printer.dpiX) {
        printer.dpiX = reader.Number("DefaultXResolution");
        printer.dpiY = reader.Number("DefaultYResolution");
    }
    // These three have no second source and stay absent when the device mode lacks them.
    printer.color = devMode.Number("dmColor");
    printer.duplexMode = devMode.Number("dmDuplex");
    printer.collateOn = devMode.Number("dmCollate");

    for (const auto& [index, text] : ReadNumberedTexts(reader, "Personalities", "Personality"))
        printer.personalities.push_back(text);
    for (const auto& [index, text] : ReadNumberedTexts(reader, "Resolutions", "Resolution")) {
        ReplicaResolution resolution;
        if (!ParsePair(text, resolution.x, resolution.y))
            throw ReplicaFault(entryName + "/Resolutions/Resolution" + std::to_string(index) + " is not XxY");
        printer.resolutions.push_back(resolution);
    }

    // Bins in the driver's order, which the GPD bin options keep; others after them.
    const std::map<std::uint32_t, std::string> binNames = ReadNumberedTexts(reader, "Bins", "Bin_");
    std::set<std::uint32_t> placedBins;
    // The name is looked up before the id is marked as placed, so an option without a recorded
    // name takes no place. With options 7, 4, 7 and names for 1, 4 and 7, the bins become 7, 4 and
    // then 1 from the loop below.
    for (std::uint32_t id : BinOrder(reader.Text("GPDPaperBins").value_or("")))
        if (const auto name = binNames.find(id); name != binNames.end() && placedBins.insert(id).second)
            printer.bins.push_back({id, name->second});
    for (const auto& [id, name] : binNames)
        if (placedBins.insert(id).second)
            printer.bins.push_back({id, name});

    // Papers: sizes and names by id, in the driver's order as the GPD options keep it.
    const std::map<std::uint32_t, std::string> sizes = ReadNumberedTexts(reader, "PaperSizes", "Paper_");
    const std::map<std::uint32_t, std::string> names = ReadNumberedTexts(reader, "PaperNames", "Paper_");
    const std::map<std::uint32_t, std::string> resources =
        ReadNumberedTexts(reader, "StringResources", "StringResources");
    std::map<std::uint32_t, ReplicaPaper> byId;
    for (const auto& [id, text] : sizes) {
        ReplicaPaper paper;
        paper.id = id;
        if (!ParsePair(text, paper.widthTenths, paper.lengthTenths) || paper.widthTenths <= 0 ||
            paper.lengthTenths <= 0)
            throw ReplicaFault(entryName + "/PaperSizes/Paper_" + std::to_string(id) +
                               " is not WIDTHxLENGTH in tenths of a millimetre");
        // A recorded name wins over the standard one; a paper that has neither keeps an empty
        // name.
        const auto name = names.find(id);
        paper.name = name != names.end() ? name->second : StandardGpdName(id);
        byId[id] = std::move(paper);
    }
    if (byId.empty())
        throw ReplicaFault(entryName + " (" + printer.name + ") has no papers");

    std::vector<std::uint32_t> order;
    std::set<std::uint32_t> placed;
    const std::string gpdPapers = reader.Text("GPDPaperSizes").value_or("");
    const std::vector<GpdPaperOption> options = ReadGpdPaperOptions(gpdPapers);
    // Areas from the GPD text are stored as measured at the default resolution. A negative
    // dmPrintQuality is a quality level rather than dots per inch, so values that are not positive
    // give 600 here, and Y then follows X.
    const std::int32_t gpdDpiX =
        printer.dpiX && *printer.dpiX > 0 ? static_cast<std::int32_t>(*printer.dpiX) : 600;
    const std::int32_t gpdDpiY =
        printer.dpiY && *printer.dpiY > 0 ? static_cast<std::int32_t>(*printer.dpiY) : gpdDpiX;
    std::map<std::uint32_t, PaperMeasurement> gpdMeasurements;
    for (const GpdPaperOption& option : options) {
        std::optional<std::uint32_t> id;
        // A custom option is tied to a paper by way of its string resource. "RESDLL.ZELRES.300"
        // looks up resource 300; if that text is "Photo", the lowest unplaced id without a
        // standard name whose paper is called "Photo" is taken. Skipping placed ids lets two
        // papers of the same name go to two options in turn.
        if (option.IsCustom()) {
            constexpr std::string_view kResource = "RESDLL.ZELRES.";
            if (option.resourceName.rfind(kResource, 0) == 0)
                if (const auto number =
                        ParseInteger(std::string_view(option.resourceName).substr(kResource.size())))
                    if (const auto resource = resources.find(static_cast<std::uint32_t>(*number));
                        resource != resources.end())
                        for (const auto& [paperId, paper] : byId)
                            if (paper.name == resource->second && !placed.count(paperId) &&
                                StandardGpdName(paperId).empty()) {
                                id = paperId;
                                break;
                            }
        } else {
            for (const auto& [paperId, paper] : byId)
                if (StandardGpdName(paperId) == option.name && !placed.count(paperId)) {
                    id = paperId;
                    break;
                }
        }
        // An option that matches no recorded paper is left out; only papers with a recorded size
        // can enter the order.
        if (!id || !placed.insert(*id).second)
            continue;
        order.push_back(*id);
        const auto area = option.printableArea.pair;
        const auto origin = option.printableOrigin.pair;
        if (area && origin) {
            // The check below asks whether each number could be converted, not whether it is
            // nonzero, so an origin of 0, 0 is kept.
            const auto w = area->x.ToInt64(), h = area->y.ToInt64();
            const auto x = origin->x.ToInt64(), y = origin->y.ToInt64();
            if (w && h && x && y)
                gpdMeasurements[*id] = PaperMeasurement{gpdDpiX,
                                                        gpdDpiY,
                                                        static_cast<std::int32_t>(*w),
                                                        static_cast<std::int32_t>(*h),
                                                        static_cast<std::int32_t>(*x),
                                                        static_cast<std::int32_t>(*y)};
        }
    }
    // Papers that no option claimed follow in ascending id, the order of the map.
    for (const auto& entry : byId)
        if (placed.insert(entry.first).second)
            order.push_back(entry.first);
    // The driver's own papers are numbered in its order: keep them so among their places.
    std::vector<std::uint32_t> driverIds;
    for (std::uint32_t id : order)
        if (StandardGpdName(id).empty())
            driverIds.push_back(id);
    // Only the ids without a standard name are sorted, and they are dealt back into the places
    // such ids held. An order of 9, 301, 1, 300 becomes 9, 300, 1, 301. Areas are stored by id, so
    // each still belongs to its own paper.
    std::sort(driverIds.begin(), driverIds.end());
    std::size_t next = 0;
    for (std::uint32_t& id : order)
        if (StandardGpdName(id).empty())
            id = driverIds[next++];

    // Measurements at every resolution from the dump files, else the GPD text's at the default.
    const std::string stem = (folder.empty() ? std::string() : folder + "/") +
                             (dumpStem.empty() ? DumpFileStem(printer.rawName) : dumpStem);
    bool standardFound = false, customFound = false;
    const std::vector<PaperGeometryLine> standard = ReadDump(stem + ".standardpapers", false, standardFound);
    const std::vector<PaperGeometryLine> custom = ReadDump(stem + ".custompapers", true, customFound);
    // Both files must be present and at least one must have lines; otherwise the dumps are ignored
    // and the GPD areas serve for the whole printer.
    printer.dumpsRead = standardFound && customFound && (!standard.empty() || !custom.empty());
    for (std::uint32_t id : order) {
        // Every id in the order came from byId, so the lookup finds an existing paper and adds
        // none.
        ReplicaPaper paper = byId[id];
        if (printer.dumpsRead) {
            for (const std::vector<PaperGeometryLine>* lines : {&standard, &custom})
                for (const PaperGeometryLine& line : *lines)
                    if (line.paperId == (id & 0xFFFF))
                        paper.measurements.push_back({line.xResolution, line.yResolution,
                                                      static_cast<std::int32_t>(line.printableWidth),
                                                      static_cast<std::int32_t>(line.printableHeight),
                                                      static_cast<std::int32_t>(line.originX),
                                                      static_cast<std::int32_t>(line.originY)});
        }
        // This also helps a single paper that the dumps do not mention, even when dumpsRead is
        // true. A paper found in neither source keeps an empty list.
        if (paper.measurements.empty())
            if (const auto found = gpdMeasurements.find(id); found != gpdMeasurements.end())
                paper.measurements.push_back(found->second);
        printer.papers.push_back(std::move(paper));
    }
    return printer;
}

} // namespace

ReplicaPrinter ReadReplicaPrinter(const std::string& entryName, const PropertySet& record,
                                  const std::string& folder, const std::string& dumpStem) {
    // Callers need to catch one type for a bad record: faults of the entry readers and dump files
    // are rethrown with their text unchanged.
    try {
        return ReadPrinter(entryName, record, folder, dumpStem);
    } catch (const InventoryFault& fault) {
        throw ReplicaFault(fault.what());
    }
}
