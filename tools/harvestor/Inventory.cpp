#include "tools/harvestor/Inventory.h"

#include "general/logging/Logger.h"
#include "general/propertysets/SetProperty.h"
#include "platform/spooler/Spooler.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/ControlCharacters.h"
#include "platform/text/Format.h"
#include "platform/text/Utf.h"
#include "tools/harvestor/CollectionState.h"
#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/DumpFileWriters.h"
#include "tools/harvestor/PaperGeometryDumps.h"
#include "tools/harvestor/PrinterRecord.h"
#include "tools/harvestor/RunOutput.h"
#include "tools/harvestor/Stopwatch.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

using PropertySets::PropertySet;
using PropertySets::SetProperty;
using namespace platform;

namespace {

char16_t FoldAsciiLetter(char16_t c) {
    return platform::AsciiLower(c);
}

bool IsSelected(const std::vector<std::u16string>& names, const WCHAR* printerName) {
    if (names.empty())
        return true;
    // A printer without a name is compared as an empty string, so a list of non-empty names leaves
    // it out.
    const std::u16string_view printer = printerName ? printerName : u"";
    for (const std::u16string& name : names)
        if (NameSelectsPrinter(name, printer))
            return true;
    return false;
}

// One line on standard error for each name of the command line that selects no printer: the run
// goes on, but an empty inventory should not pass for what was asked.
void ReportNamesSelectingNothing(const std::vector<std::u16string>& names, const PRINTER_INFO_2W* entries,
                                 DWORD count) {
    for (std::size_t n = 0; n < names.size(); ++n) {
        bool said = false;
        for (std::size_t earlier = 0; earlier < n && !said; ++earlier)
            said = NameSelectsPrinter(names[earlier], names[n]);
        bool selects = false;
        for (DWORD i = 0; i < count && !selects && !said; ++i)
            selects = NameSelectsPrinter(names[n], entries[i].pPrinterName ? entries[i].pPrinterName : u"");
        if (said || selects)
            continue;
        const std::string line = "harvestor: \"" + Utf16ToUtf8(EscapeControlCharacters(names[n])) +
                                 "\" selects no printer (a name is the printer's, the letters A to Z in any "
                                 "case; \\\\server\\queue for a connection)\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}

} // namespace

bool NameSelectsPrinter(std::u16string_view name, std::u16string_view printerName) {
    // Equal lengths let the loop index both views with one counter, and they rule out prefixes:
    // "Lab" does not select "Lab 2".
    if (name.size() != printerName.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (FoldAsciiLetter(name[i]) != FoldAsciiLetter(printerName[i]))
            return false;
    return true;
}

bool InventoryPrinters(PrinterRecordSink& records, DWORD flags, const std::vector<std::u16string>& names) {
    const DWORD enumFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD start = StopwatchStart(u"Enum printers count");
    DWORD needed = 0;
    DWORD returned = 0;
    EnumPrintersW(enumFlags, nullptr, 2, nullptr, 0, &needed, &returned);
    StopwatchElapsed(start, nullptr);

    // The entries point into the buffer, so it is aligned for them (calloc) and lives to the end.
    ScratchBuffer<BYTE> buffer(needed);
    start = StopwatchStart(u"Enum printers data");
    returned = 0;
    if (!EnumPrintersW(enumFlags, nullptr, 2, buffer.Data(), static_cast<DWORD>(buffer.Count()), &needed,
                       &returned))
        return false;
    StopwatchElapsed(start, nullptr);

    auto* entries = reinterpret_cast<PRINTER_INFO_2W*>(buffer.Data());
    const DumpFileNameScope dumpFileNames;
    DWORD selected = 0;
    for (DWORD i = 0; i < returned; ++i)
        selected += IsSelected(names, entries[i].pPrinterName) ? 1 : 0;
    ReportNamesSelectingNothing(names, entries, returned);
    // "Printer%04d" names sort in the order of their numbers as long as these have four digits.
    records.Begin(selected <= 10000);
    // The dump files are written beside the collection, which measures the next printers meanwhile.
    const unsigned cores = std::thread::hardware_concurrency();
    DumpFileWriters dumpFiles(cores > 4 ? 4 : (cores > 1 ? cores - 1 : 1), 8);
    int recorded = 0;
    for (DWORD i = 0; i < returned; ++i) {
        PRINTER_INFO_2W& entry = entries[i];
        if (!IsSelected(names, entry.pPrinterName))
            continue;
        PropertySet record;
        const std::u16string progress = FormatW(u"collecting printer info for: %s (%d of %d)",
                                                entry.pPrinterName, recorded + 1, returned);
        const DWORD printerStart = StopwatchStart(progress.c_str());
        std::u16string whySkipped;
        const bool built = BuildPrinterRecord(entry, record, flags, &whySkipped);
        StopwatchElapsed(printerStart, progress.c_str());
        if (built) {
            records.Add(FormatA("Printer%04d", recorded).c_str(), record);
            ++recorded;
        } else {
            records.Skipped(entry.pPrinterName ? entry.pPrinterName : u"", whySkipped);
        }
        dumpFiles.WriteKnown();
    }
    dumpFiles.Finish();
    return true;
}

namespace {

// Collects the records into a set.
class RecordTree final : public PrinterRecordSink {
public:
    void Begin(bool) override {}
    void Add(const char* name, const PropertySet& record) override { SetProperty(printers, name, record); }

    PropertySet printers;
};

} // namespace

bool InventoryPrinters(PropertySet& root, DWORD flags, const std::vector<std::u16string>& names) {
    RecordTree tree;
    if (!InventoryPrinters(tree, flags, names))
        return false;
    // `root` is touched only after a successful enumeration.
    SetProperty(root, "Printers", tree.printers);
    return true;
}

namespace {

// Hands the records on to the inventory file and keeps count of what became of each printer.
class TallyingSink final : public PrinterRecordSink {
public:
    explicit TallyingSink(PrinterRecordSink& file) : m_file(file) {}
    void Begin(bool inNameOrder) override { m_file.Begin(inNameOrder); }
    void Add(const char* name, const PropertySet& record) override {
        m_file.Add(name, record);
        ++recorded;
    }
    void Skipped(const std::u16string& printer, const std::u16string& reason) override {
        skipped.push_back(SkippedPrinter{printer, reason});
    }

    std::size_t recorded = 0;
    std::vector<SkippedPrinter> skipped;

private:
    PrinterRecordSink& m_file;
};

} // namespace

int HarvestorMain(const std::vector<std::u16string>& arguments) {
    EnableConsoleOutput();
    SetFileLogLevel(LogLevelVerbose);
    // A big server's run logs some 125 lines per printer; fewer on request.
    std::string complaint;
    if (const std::optional<DWORD> level =
            ConsoleLevelFromVariable(std::getenv(kLogLevelVariable), complaint))
        SetConsoleLogLevel(*level);
    if (!complaint.empty())
        std::fputs(complaint.c_str(), stderr);
    const DWORD start = StopwatchStart(u"Entry point");
    InventoryFile inventory(u"nuvprintersdata.xml");
    TallyingSink tally(inventory);
    if (!InventoryPrinters(tally, kDefaultCollectFlags, arguments)) {
        LogMessage(LogLevelError, 0, 0, u"Failed to collect info\n");
        return -1;
    }
    // A failed write is a failed run: the summary line names the file and the reason, and the
    // previous inventory is left as it was.
    const bool written = inventory.Finish();
    StopwatchElapsed(start, u"Exit point");
    std::fflush(stdout);
    std::fputs(
        RunSummaryLine(tally.recorded, tally.skipped, written, Utf16ToUtf8(inventory.FailureText())).c_str(),
        stderr);
    if (!written)
        return -1;
    return 0;
}
