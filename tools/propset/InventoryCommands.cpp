#include "tools/propset/InventoryCommands.h"

#include "tools/propset/CommandSupport.h"
#include "tools/propset/DocumentStream.h"
#include "tools/propset/FileBytes.h"
#include "tools/propset/GpdRules.h"
#include "tools/propset/InventoryDiff.h"
#include "tools/propset/InventoryExport.h"
#include "tools/propset/InventoryReport.h"
#include "tools/propset/InventorySummary.h"
#include "tools/propset/ReportHtml.h"
#include "tools/propset/SetEntries.h"

#include "platform/files/File.h"
#include "platform/files/Path.h"
#include "platform/system/Console.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using PropertySets::PropertySet;

namespace {

// The inventory of the file `path`, or a CommandError that names the file and its fault. Needs a
// ComSession.
LoadedInventory LoadInventory(const std::string& path) {
    LoadedInventory inventory;
    inventory.document = LoadDocument(path);
    try {
        inventory.report = ReadInventoryReport(inventory.document);
    } catch (const InventoryFault& fault) {
        throw CommandError(path + ": " + fault.what());
    }
    return inventory;
}

// Reads the report of an inventory from the records that a stream hands on, as ReadInventoryReport
// reads it from the whole document: the root must be PrintersInfo, the records are the entries of
// its set Printers, its other entries are not read.
class ReportReader : public DocumentSink {
public:
    explicit ReportReader(InventoryReport& report) : m_report(report) {}

    void BeginSet(const std::string& name, std::size_t level) override {
        if (level == 0 && name != "PrintersInfo")
            throw InventoryFault("the root element is not PrintersInfo");
        m_sets.resize(level);
        m_sets.push_back(name);
    }
    void EndSet(std::size_t level) override { m_sets.resize(level); }
    void Entry(const PropertySet& entry, std::size_t level) override {
        if (level == 0) {
            m_report = ReadInventoryReport(entry); // a root without elements
        } else if (level == 1) {
            EntryReader("PrintersInfo", entry).Set("Printers"); // a value there must be empty
        } else if (m_sets[1] == "Printers") {
            const SetEntries entries(entry);
            m_report.printers.push_back(ReadPrinterReport(*entries.begin()));
        }
    }

private:
    InventoryReport& m_report;
    std::vector<std::string> m_sets; // the open sets, from the root
};

// The report of the inventory at `path` (for report, export and summary, which need nothing else of
// it): read a record at a time when the file allows it, else from the whole document (which also names the
// fault of a damaged file, or the first of its damaged entries, as reading it whole always has).
InventoryReport ReadReportOfFile(const std::string& path) {
    {
        InventoryReport report;
        ReportReader reader(report);
        try {
            if (StreamDocumentFile(path, kInventoryRecordLevel, reader))
                return report;
        } catch (const InventoryFault&) {
        }
    }
    ComSession com;
    return LoadInventory(path).report;
}

// The words of a command line: its options (words that start with "--", "--name value" or
// "--name=value" for those that take a value) and its operands, in any order. "--" ends the
// options; an option that the command does not take, or one given twice, is a usage error.
struct Words {
    std::vector<std::string> operands;
    std::vector<std::string> options; // the flags given
    std::vector<std::string> values;  // the value of each option that takes one, in `options` order

    bool Has(std::string_view option) const {
        return std::find(options.begin(), options.end(), option) != options.end();
    }
    std::string Value(std::string_view option) const {
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i] == option)
                return values[i];
        return "";
    }
};

Words ParseWords(int argc, char** argv, std::initializer_list<std::string_view> flags,
                 std::initializer_list<std::string_view> valued, const char* usage) {
    Words words;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (optionsEnded || word.rfind("--", 0) != 0) {
            words.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word, value;
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        const bool isFlag = std::find(flags.begin(), flags.end(), name) != flags.end();
        const bool takesValue = std::find(valued.begin(), valued.end(), name) != valued.end();
        if ((!isFlag && !takesValue) || (isFlag && equals != std::string::npos) || words.Has(name))
            throw UsageError(usage);
        if (takesValue && equals == std::string::npos) {
            if (++i == argc)
                throw UsageError(usage);
            value = argv[i];
        }
        words.options.push_back(name);
        words.values.push_back(value);
    }
    return words;
}

// Writes a command's whole output: to the file of --output when given (replacing it only once the
// text is complete), else to standard output.
void WriteOutput(const Words& words, const std::string& text) {
    if (!words.Has("--output")) {
        platform::WriteStandardOutput(text);
        return;
    }
    const std::string path = words.Value("--output");
    std::string error;
    if (path.empty())
        throw CommandError("the file name is empty");
    if (!ReplaceFileBytes(path, text, error))
        throw CommandError(path + ": " + error);
}

// propset diff [--json] OLD NEW: exit status 0 when the inventories hold the same printers with the
// same values, 1 when they differ, 2 when either cannot be read, as diff(1) has it.
int Diff(int argc, char** argv) {
    const Words words = ParseWords(argc, argv, {"--json"}, {"--output"},
                                   "usage: propset diff [--json] [--output FILE] OLD NEW");
    if (words.operands.size() != 2)
        throw UsageError("usage: propset diff [--json] [--output FILE] OLD NEW");
    LoadedInventory before, after;
    {
        ComSession com;
        before = LoadInventory(words.operands[0]);
        after = LoadInventory(words.operands[1]);
    }
    const InventoryDiff diff = CompareInventories(before, after);
    WriteOutput(words, words.Has("--json") ? InventoryDiffJson(diff, words.operands[0], words.operands[1])
                                           : InventoryDiffText(diff, words.operands[0], words.operands[1]));
    return diff.Same() ? 0 : 1;
}

// The paper geometry files of every printer, beside the inventory as harvestor writes them.
PrinterGeometry ReadPrinterGeometry(const std::string& inventoryPath, const InventoryReport& report) {
    const std::u16string widePath = platform::Utf8ToUtf16(inventoryPath);
    const std::size_t separator = platform::FindLastPathSeparator(widePath);
    const std::string folder = separator == std::u16string::npos
                                   ? std::string()
                                   : platform::Utf16ToUtf8(widePath.substr(0, separator + 1));
    std::vector<std::string> rawNames;
    for (const PrinterReport& printer : report.printers)
        rawNames.push_back(printer.rawName);
    const std::vector<std::string> stems = PaperGeometryFileStems(rawNames);
    PrinterGeometry geometry;
    for (std::size_t i = 0; i < report.printers.size(); ++i) {
        const PrinterReport& printer = report.printers[i];
        std::vector<PaperGeometryLine>& lines = geometry[printer.entryName];
        for (const bool custom : {false, true}) {
            const std::string path = folder + stems[i] + (custom ? ".custompapers" : ".standardpapers");
            std::string bytes, error;
            if (!ReadFileBytes(path, bytes, error))
                throw CommandError(path + ": " + error);
            try {
                for (const PaperGeometryLine& line : ReadPaperGeometryLines(bytes, custom))
                    lines.push_back(line);
            } catch (const std::runtime_error& fault) {
                throw CommandError(path + ": " + fault.what());
            }
        }
    }
    return geometry;
}

// propset export (--csv | --papers | --json) [--all-resolutions] [--output FILE] INVENTORY.
int Export(int argc, char** argv) {
    constexpr char kUsage[] =
        "usage: propset export (--csv | --papers [--all-resolutions] | --json [--all-resolutions]) "
        "[--output FILE] INVENTORY";
    const Words words =
        ParseWords(argc, argv, {"--csv", "--papers", "--json", "--all-resolutions"}, {"--output"}, kUsage);
    const int forms = words.Has("--csv") + words.Has("--papers") + words.Has("--json");
    if (words.operands.size() != 1 || forms != 1 || (words.Has("--all-resolutions") && words.Has("--csv")))
        throw UsageError(kUsage);
    const std::string path = words.operands[0];
    const InventoryReport report = ReadReportOfFile(path);
    PrinterGeometry geometry;
    const bool allResolutions = words.Has("--all-resolutions");
    if (allResolutions)
        geometry = ReadPrinterGeometry(path, report);
    const PrinterGeometry* perResolution = allResolutions ? &geometry : nullptr;
    if (words.Has("--csv"))
        WriteOutput(words, PrintersCsv(report));
    else if (words.Has("--papers"))
        WriteOutput(words, PapersCsv(report, perResolution));
    else
        WriteOutput(words, InventoryJson(report, perResolution));
    return 0;
}

// propset summary [--width N] [--output FILE] INVENTORY: as wide as the terminal, or as --width says
// (0: as wide as the texts); to a file or a pipe, as wide as the texts.
int Summary(int argc, char** argv) {
    constexpr char kUsage[] = "usage: propset summary [--width N] [--output FILE] INVENTORY";
    const Words words = ParseWords(argc, argv, {}, {"--width", "--output"}, kUsage);
    if (words.operands.size() != 1)
        throw UsageError(kUsage);
    std::optional<std::size_t> width;
    if (words.Has("--width")) {
        const std::string text = words.Value("--width");
        if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError(kUsage);
        if (const std::size_t columns = std::stoul(text); columns > 0)
            width = columns;
    } else if (!words.Has("--output")) {
        if (const std::optional<int> columns = platform::ConsoleColumns())
            width = static_cast<std::size_t>(*columns);
    }
    WriteOutput(words, InventorySummaryText(ReadReportOfFile(words.operands[0]), width));
    return 0;
}

// propset report INVENTORY OUT.html. The inventory is read whole before OUT is touched, and the
// document replaces OUT only once it is complete, so a damaged inventory or a failed write leaves
// no partial report (and an older one intact).
int Report(int argc, char** argv) {
    constexpr char kUsage[] = "usage: propset report [--full] INVENTORY OUT.html";
    const Words words = ParseWords(argc, argv, {"--full"}, {}, kUsage);
    if (words.operands.size() != 2)
        throw UsageError(kUsage);
    const std::string inventoryPath = words.operands[0];
    const std::string outPath = words.operands[1];
    const InventoryReport report = ReadReportOfFile(inventoryPath);
    ReportOrigin origin{inventoryPath, std::nullopt, HARVESTOR_VERSION, words.Has("--full")};
    if (std::int64_t written = 0;
        platform::GetFileWriteTime(platform::Utf8ToUtf16(inventoryPath).c_str(), written))
        origin.writtenAt = written;
    // The report goes to the file as it is made, and replaces OUT only once it is complete.
    FileReplacement out;
    std::string error;
    if (!out.Open(outPath, error))
        throw CommandError(outPath + ": " + error);
    RenderReportHtml(report, origin, [&out](const std::string& piece) { out.Write(piece); });
    if (!out.Commit(error))
        throw CommandError(outPath + ": " + error);
    return 0;
}

// What check-gpd prints: one line per failure and the summary line.
class GpdTally {
public:
    void Add(const PrinterGpdCheck& check) {
        ++m_records;
        m_fragments += check.fragmentsChecked;
        for (const GpdFailure& failure : check.failures)
            m_text += check.label + ": " + failure.fragment + ": " + failure.problem + "\n";
        m_failures += check.failures.size();
    }
    std::string Text() const {
        return m_text + std::to_string(m_records) + " printers, " + std::to_string(m_fragments) +
               " GPD fragments checked, " + std::to_string(m_failures) + " failures\n";
    }
    std::size_t Failures() const { return m_failures; }

private:
    std::size_t m_records = 0, m_fragments = 0, m_failures = 0;
    std::string m_text;
};

// Checks the records that a stream hands on as check-gpd checks those of the whole document: the
// entries of the root's set Printers, whatever the root's name; a record that is a value is
// checked as a record without entries.
class GpdChecker : public DocumentSink {
public:
    explicit GpdChecker(GpdTally& tally) : m_tally(tally) {}

    void BeginSet(const std::string& name, std::size_t level) override {
        m_sets.resize(level);
        m_sets.push_back(name);
    }
    void EndSet(std::size_t level) override { m_sets.resize(level); }
    void Entry(const PropertySet& entry, std::size_t level) override {
        if (level != kInventoryRecordLevel || m_sets[1] != "Printers")
            return;
        const SetEntries entries(entry);
        const SetEntry& record = *entries.begin();
        m_tally.Add(CheckPrinterGpd(record.name, record.IsSet() ? record.child : PropertySet()));
    }

private:
    GpdTally& m_tally;
    std::vector<std::string> m_sets; // the open sets, from the root
};

GpdTally CheckGpdOfFile(const std::string& path) {
    {
        GpdTally tally;
        GpdChecker checker(tally);
        if (StreamDocumentFile(path, kInventoryRecordLevel, checker))
            return tally;
    }
    ComSession com;
    const PropertySet document = LoadDocument(path);
    const SetEntries top(document);
    PropertySet printers;
    if (!top.empty())
        printers = SetEntries(top.begin()->child).ChildSet("Printers");
    GpdTally tally;
    for (const SetEntry& entry : SetEntries(printers))
        tally.Add(CheckPrinterGpd(entry.name, entry.IsSet() ? entry.child : PropertySet()));
    return tally;
}

// propset check-gpd [INVENTORY]: the fragment checks, one line per failure and a summary line, in
// the words of scripts/check-gpd.py.
int CheckGpd(int argc, char** argv) {
    if (argc > 2)
        throw UsageError("usage: propset check-gpd [INVENTORY]");
    const GpdTally tally = CheckGpdOfFile(argc == 2 ? argv[1] : "nuvprintersdata.xml");
    const std::string out = tally.Text();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return tally.Failures() ? 1 : 0;
}

struct Command {
    std::string_view name;
    int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"report", Report}, {"check-gpd", CheckGpd}, {"diff", Diff}, {"export", Export}, {"summary", Summary}};

} // namespace

bool IsInventoryCommand(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name)
            return true;
    return false;
}

int RunInventoryCommand(int argc, char** argv) {
    for (const Command& command : kCommands)
        if (argc > 0 && command.name == argv[0])
            // diff reports its failures as diff(1) does, with 2: its 1 says that the files differ.
            return RunReportingFailures(command.run, argc, argv, command.name == "diff" ? 2 : 1);
    std::cerr << "propset: unknown command " << (argc > 0 ? argv[0] : "") << '\n';
    return kExitUsage;
}
