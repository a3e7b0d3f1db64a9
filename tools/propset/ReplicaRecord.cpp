#include "tools/propset/ReplicaRecord.h"

#include "platform/text/Utf.h"
#include "tools/harvestor/PaperNames.h"
#include "tools/propset/FileBytes.h"
#include "tools/propset/GpdText.h"
#include "tools/propset/SetEntries.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

using PropertySets::PropertySet;

namespace {

std::optional<std::int64_t> ParseNumber(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty())
        return std::nullopt;
    return value;
}

class RecordReader {
public:
    RecordReader(std::string place, const PropertySet& set) : m_place(std::move(place)), m_entries(set) {}

    [[noreturn]] void Fail(const std::string& name, const std::string& fault) const {
        throw ReplicaFault(m_place + "/" + name + " " + fault);
    }

    std::optional<std::string> Text(const std::string& name) const {
        const SetEntry* entry = m_entries.Find(name);
        if (!entry)
            return std::nullopt;
        if (!entry->IsText())
            Fail(name, "is not a text");
        return entry->text;
    }

    // A number as it was stored: 32-bit values read as signed, as the driver answered them.
    std::optional<std::int64_t> Number(const std::string& name) const {
        const SetEntry* entry = m_entries.Find(name);
        if (!entry)
            return std::nullopt;
        const std::optional<std::int64_t> value = entry->IsNumber() ? ParseNumber(entry->text) : std::nullopt;
        if (!value)
            Fail(name, "is not a number");
        if (entry->type == PropertySets::PT_UINT32)
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
        return value;
    }

    PropertySet Set(const std::string& name) const {
        const SetEntry* entry = m_entries.Find(name);
        if (!entry || (entry->IsText() && entry->text.empty()))
            return PropertySet();
        if (!entry->IsSet())
            Fail(name, "is a value, not a set");
        return entry->child;
    }

    // The texts of child set `name` whose entries are "<prefix><number>", by number.
    std::map<std::uint32_t, std::string> Numbered(const std::string& name, std::string_view prefix) const {
        const RecordReader child(m_place + "/" + name, Set(name));
        std::map<std::uint32_t, std::string> texts;
        for (const SetEntry& entry : child.m_entries) {
            std::optional<std::int64_t> number;
            if (entry.name.size() > prefix.size() && entry.name.compare(0, prefix.size(), prefix) == 0)
                number = ParseNumber(std::string_view(entry.name).substr(prefix.size()));
            if (!number || *number < 0 || *number > 0xFFFFFFFFll)
                child.Fail(entry.name, "is not named " + std::string(prefix) + "<number>");
            texts[static_cast<std::uint32_t>(*number)] = *child.Text(entry.name);
        }
        return texts;
    }

    const std::string& Place() const { return m_place; }

private:
    std::string m_place;
    SetEntries m_entries;
};

// "AxB" with two whole numbers of 32 bits.
bool ParsePair(const std::string& text, std::int32_t& a, std::int32_t& b) {
    const std::size_t cross = text.find('x');
    if (cross == std::string::npos)
        return false;
    const auto first = ParseNumber(std::string_view(text).substr(0, cross));
    const auto second = ParseNumber(std::string_view(text).substr(cross + 1));
    if (!first || !second || *first < INT32_MIN || *first > INT32_MAX || *second < INT32_MIN ||
        *second > INT32_MAX)
        return false;
    a = static_cast<std::int32_t>(*first);
    b = static_cast<std::int32_t>(*second);
    return true;
}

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
        if (line.rfind(kOptionId, 0) != 0)
            continue;
        if (const auto id = ParseNumber(TrimGpdSpace(line.substr(kOptionId.size()))); id && *id >= 0)
            ids.push_back(static_cast<std::uint32_t>(*id));
    }
    return ids;
}

// One line of a dump file: "X, Y, ID, NAME, N1, ..., Nk" where NAME may hold ", " itself.
struct DumpLine {
    std::int32_t dpiX = 0, dpiY = 0;
    std::uint32_t id = 0;
    std::vector<std::int32_t> numbers;
};

std::vector<DumpLine> ReadDump(const std::string& path, std::size_t numbers, bool& found) {
    std::string bytes, error;
    found = ReadFileBytes(path, bytes, error);
    std::vector<DumpLine> lines;
    std::size_t at = 0;
    while (found && at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(", ", start)) != std::string::npos; start = comma + 2)
            fields.push_back(line.substr(start, comma - start));
        fields.push_back(line.substr(start));
        if (fields.size() < 4 + numbers)
            continue;
        DumpLine parsed;
        std::vector<std::optional<std::int64_t>> values;
        for (std::size_t i = 0; i < 3; ++i)
            values.push_back(ParseNumber(fields[i]));
        for (std::size_t i = fields.size() - numbers; i < fields.size(); ++i)
            values.push_back(ParseNumber(fields[i]));
        if (std::any_of(values.begin(), values.end(),
                        [](const auto& v) { return !v || *v < INT32_MIN || *v > INT32_MAX; }))
            continue;
        parsed.dpiX = static_cast<std::int32_t>(*values[0]);
        parsed.dpiY = static_cast<std::int32_t>(*values[1]);
        parsed.id = static_cast<std::uint32_t>(*values[2] & 0xFFFF);
        for (std::size_t i = 3; i < values.size(); ++i)
            parsed.numbers.push_back(static_cast<std::int32_t>(*values[i]));
        lines.push_back(std::move(parsed));
    }
    return lines;
}

} // namespace

std::string DumpFileStem(const std::string& rawName) {
    std::string stem = rawName;
    std::replace(stem.begin(), stem.end(), '\\', '_');
    std::replace(stem.begin(), stem.end(), '/', '_');
    return stem;
}

ReplicaPrinter ReadReplicaPrinter(const std::string& entryName, const PropertySet& record,
                                  const std::string& folder) {
    const RecordReader reader(entryName, record);
    ReplicaPrinter printer;
    printer.name = reader.Text("Name").value_or("");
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

    const RecordReader devMode(entryName + "/DevMode", reader.Set("DevMode"));
    printer.paper = devMode.Number("dmPaperSize");
    if (!printer.paper)
        printer.paper = reader.Number("DefaultPaperSize");
    printer.bin = devMode.Number("dmDefaultSource");
    if (!printer.bin)
        printer.bin = reader.Number("DefaultPaperBin");
    printer.dpiX = devMode.Number("dmPrintQuality");
    printer.dpiY = devMode.Number("dmYResolution");
    if (!printer.dpiX) {
        printer.dpiX = reader.Number("DefaultXResolution");
        printer.dpiY = reader.Number("DefaultYResolution");
    }
    printer.color = devMode.Number("dmColor");
    printer.duplexMode = devMode.Number("dmDuplex");
    printer.collateOn = devMode.Number("dmCollate");

    for (const auto& [index, text] : reader.Numbered("Personalities", "Personality"))
        printer.personalities.push_back(text);
    for (const auto& [index, text] : reader.Numbered("Resolutions", "Resolution")) {
        ReplicaResolution resolution;
        if (!ParsePair(text, resolution.x, resolution.y))
            throw ReplicaFault(entryName + "/Resolutions/Resolution" + std::to_string(index) + " is not XxY");
        printer.resolutions.push_back(resolution);
    }

    // Bins in the driver's order, which the GPD bin options keep; others after them.
    const std::map<std::uint32_t, std::string> binNames = reader.Numbered("Bins", "Bin_");
    std::set<std::uint32_t> placedBins;
    for (std::uint32_t id : BinOrder(reader.Text("GPDPaperBins").value_or("")))
        if (const auto name = binNames.find(id); name != binNames.end() && placedBins.insert(id).second)
            printer.bins.push_back({id, name->second});
    for (const auto& [id, name] : binNames)
        if (placedBins.insert(id).second)
            printer.bins.push_back({id, name});

    // Papers: sizes and names by id, in the driver's order as the GPD options keep it.
    const std::map<std::uint32_t, std::string> sizes = reader.Numbered("PaperSizes", "Paper_");
    const std::map<std::uint32_t, std::string> names = reader.Numbered("PaperNames", "Paper_");
    const std::map<std::uint32_t, std::string> resources =
        reader.Numbered("StringResources", "StringResources");
    std::map<std::uint32_t, ReplicaPaper> byId;
    for (const auto& [id, text] : sizes) {
        ReplicaPaper paper;
        paper.id = id;
        if (!ParsePair(text, paper.widthTenths, paper.lengthTenths) || paper.widthTenths <= 0 ||
            paper.lengthTenths <= 0)
            throw ReplicaFault(entryName + "/PaperSizes/Paper_" + std::to_string(id) +
                               " is not WIDTHxLENGTH in tenths of a millimetre");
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
    const std::int32_t gpdDpiX =
        printer.dpiX && *printer.dpiX > 0 ? static_cast<std::int32_t>(*printer.dpiX) : 600;
    const std::int32_t gpdDpiY =
        printer.dpiY && *printer.dpiY > 0 ? static_cast<std::int32_t>(*printer.dpiY) : gpdDpiX;
    std::map<std::uint32_t, PaperMeasurement> gpdMeasurements;
    for (const GpdPaperOption& option : options) {
        std::optional<std::uint32_t> id;
        if (option.IsCustom()) {
            constexpr std::string_view kResource = "RESDLL.ZELRES.";
            if (option.resourceName.rfind(kResource, 0) == 0)
                if (const auto number =
                        ParseNumber(std::string_view(option.resourceName).substr(kResource.size())))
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
        if (!id || !placed.insert(*id).second)
            continue;
        order.push_back(*id);
        const auto area = option.printableArea.pair;
        const auto origin = option.printableOrigin.pair;
        if (area && origin) {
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
    for (const auto& entry : byId)
        if (placed.insert(entry.first).second)
            order.push_back(entry.first);
    // The driver's own papers are numbered in its order: keep them so among their places.
    std::vector<std::uint32_t> driverIds;
    for (std::uint32_t id : order)
        if (StandardGpdName(id).empty())
            driverIds.push_back(id);
    std::sort(driverIds.begin(), driverIds.end());
    std::size_t next = 0;
    for (std::uint32_t& id : order)
        if (StandardGpdName(id).empty())
            id = driverIds[next++];

    // Measurements at every resolution from the dump files, else the GPD text's at the default.
    const std::string stem = (folder.empty() ? std::string() : folder + "/") + DumpFileStem(printer.rawName);
    bool standardFound = false, customFound = false;
    const std::vector<DumpLine> standard = ReadDump(stem + ".standardpapers", 4, standardFound);
    const std::vector<DumpLine> custom = ReadDump(stem + ".custompapers", 6, customFound);
    printer.dumpsRead = standardFound && customFound && (!standard.empty() || !custom.empty());
    for (std::uint32_t id : order) {
        ReplicaPaper paper = byId[id];
        if (printer.dumpsRead) {
            for (const DumpLine& line : standard)
                if (line.id == (id & 0xFFFF))
                    paper.measurements.push_back({line.dpiX, line.dpiY, line.numbers[0], line.numbers[1],
                                                  line.numbers[2], line.numbers[3]});
            for (const DumpLine& line : custom)
                if (line.id == (id & 0xFFFF))
                    paper.measurements.push_back({line.dpiX, line.dpiY, line.numbers[2], line.numbers[3],
                                                  line.numbers[4], line.numbers[5]});
        }
        if (paper.measurements.empty())
            if (const auto found = gpdMeasurements.find(id); found != gpdMeasurements.end())
                paper.measurements.push_back(found->second);
        printer.papers.push_back(std::move(paper));
    }
    return printer;
}
