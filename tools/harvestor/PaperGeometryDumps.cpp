// The ".standardpapers" and ".custompapers" files: every paper measured at every resolution the
// driver lists, in master units, so the GPD numbers can be checked against each resolution.
#include "tools/harvestor/PaperGeometryDumps.h"

#include "general/logging/Logger.h"
#include "platform/files/File.h"
#include "platform/files/Path.h"
#include "platform/files/WholeFile.h"
#include "platform/spooler/Gdi.h"
#include "platform/system/LastError.h"
#include "platform/text/Format.h"
#include "platform/text/Utf.h"
#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/DumpFileWriters.h"
#include "tools/harvestor/PaperGeometry.h"
#include "tools/harvestor/PaperNames.h"

#include <map>
#include <string>
#include <vector>

using platform::DEVMODEW;
using platform::POINT;
using platform::WORD;

namespace {

struct StandardPaperLine {
    std::int32_t xResolution;
    std::int32_t yResolution;
    WORD paperId;
    std::u16string paperName;
    std::int32_t printableWidth;
    std::int32_t printableHeight;
    std::int32_t originX;
    std::int32_t originY;
};

struct CustomPaperLine {
    std::int32_t xResolution;
    std::int32_t yResolution;
    WORD paperId;
    std::u16string paperName;
    std::int32_t pageWidth;
    std::int32_t pageHeight;
    std::int32_t printableWidth;
    std::int32_t printableHeight;
    std::int32_t originX;
    std::int32_t originY;
};

struct PaperLines {
    std::vector<StandardPaperLine> standard;
    std::vector<CustomPaperLine> custom;
};

// The files hold one byte per character: names go out as Latin-1, and a character beyond it as
// '?' so the line keeps its shape.
std::string NameBytes(const std::u16string& name) {
    return platform::Utf16ToLatin1(name, '?');
}

std::string FormatLine(const StandardPaperLine& line) {
    return platform::FormatA("%d, %d, %d, %s, %d, %d, %d, %d\n", line.xResolution, line.yResolution,
                             line.paperId, NameBytes(line.paperName), line.printableWidth,
                             line.printableHeight, line.originX, line.originY);
}

std::string FormatLine(const CustomPaperLine& line) {
    return platform::FormatA("%d, %d, %d, %s, %d, %d, %d, %d, %d, %d\n", line.xResolution, line.yResolution,
                             line.paperId, NameBytes(line.paperName), line.pageWidth, line.pageHeight,
                             line.printableWidth, line.printableHeight, line.originX, line.originY);
}

// The driver's papers: ids, sizes and names at the same positions. False when they cannot be read.
struct PaperList {
    ScratchBuffer<WORD> ids{0};
    ScratchBuffer<POINT> sizes{0};
    ScratchBuffer<PaperName> names{0};
};

bool ReadPapers(const platform::PRINTER_INFO_2W& printer, PaperList& papers) {
    const int count = QueryCapability(printer, platform::DC_PAPERS);
    if (count <= 0 || QueryCapability(printer, platform::DC_PAPERSIZE) != count ||
        QueryCapability(printer, platform::DC_PAPERNAMES) != count)
        return false;
    papers.ids = ScratchBuffer<WORD>(count);
    papers.sizes = ScratchBuffer<POINT>(count);
    papers.names = ScratchBuffer<PaperName>(count);
    if (!papers.ids.Allocated() || !papers.sizes.Allocated() || !papers.names.Allocated())
        return false;
    if (QueryCapability(printer, platform::DC_PAPERS, papers.ids.Data(), papers.ids.Bytes()) == -1)
        return false;
    const int sizeAnswer =
        QueryCapability(printer, platform::DC_PAPERSIZE, papers.sizes.Data(), papers.sizes.Bytes());
    if (sizeAnswer == -1 || sizeAnswer == 0)
        return false;
    return QueryCapability(printer, platform::DC_PAPERNAMES, papers.names.Data(), papers.names.Bytes()) != -1;
}

// Measures every paper at one resolution, adding a line for each paper with a printable area.
void MeasureAtResolution(platform::PRINTER_INFO_2W& printer, const ResolutionPair& resolution,
                         std::int64_t masterX, std::int64_t masterY, PaperLines& lines) {
    DEVMODEW& devMode = *printer.pDevMode;
    const platform::ScopedDC context(
        platform::CreateDCW(printer.pDriverName, printer.pPrinterName, nullptr, &devMode));
    if (!context)
        return;
    const platform::HDC dc = context.Get();
    PaperList papers;
    if (ReadPapers(printer, papers)) {
        for (std::size_t i = 0; i < papers.ids.Count(); ++i) {
            const WORD id = papers.ids[i];
            // The device mode is the measuring tool: it keeps the last paper and resolution.
            devMode.dmFields |= platform::DM_PAPERSIZE | platform::DM_PRINTQUALITY | platform::DM_YRESOLUTION;
            devMode.dmPaperSize = static_cast<platform::SHORT>(id);
            devMode.dmPrintQuality = static_cast<platform::SHORT>(resolution.x);
            devMode.dmYResolution = static_cast<platform::SHORT>(resolution.y);
            platform::ResetDCW(dc, &devMode);

            // A resolution of 0 dots per inch has no scale factor; nothing is measured at it.
            if (devMode.dmPrintQuality == 0 || devMode.dmYResolution == 0)
                continue;
            const std::int32_t scaleX = ScaleFactor(masterX, devMode.dmPrintQuality);
            const std::int32_t scaleY = ScaleFactor(masterY, devMode.dmYResolution);
            const PaperGeometry paper =
                MeasurePaperGeometry(dc, scaleX, scaleY, papers.sizes[i], masterX, masterY);
            if (!paper.HasPrintableArea())
                continue;

            const std::int32_t x = devMode.dmPrintQuality;
            const std::int32_t y = devMode.dmYResolution;
            std::u16string standardName;
            if (GetStandardPaperName(id, standardName))
                lines.standard.push_back({x, y, id, NameText(papers.names[i]), paper.printableWidth,
                                          paper.printableHeight, paper.originX, paper.originY});
            else
                lines.custom.push_back({x, y, id, NameText(papers.names[i]), paper.pageWidth,
                                        paper.pageHeight, paper.printableWidth, paper.printableHeight,
                                        paper.originX, paper.originY});
        }
    }
}

void MeasurePapers(platform::PRINTER_INFO_2W& printer, std::int64_t masterX, std::int64_t masterY,
                   PaperLines& lines) {
    // Without a device mode there is nothing to measure with; the files are still written.
    if (!printer.pDevMode)
        return;
    const int count = QueryCapability(printer, platform::DC_ENUMRESOLUTIONS);
    if (count <= 0)
        return;
    ScratchBuffer<ResolutionPair> resolutions(count);
    if (!resolutions.Allocated() ||
        QueryCapability(printer, platform::DC_ENUMRESOLUTIONS, resolutions.Data(), resolutions.Bytes()) == -1)
        return;
    for (std::size_t i = 0; i < resolutions.Count(); ++i)
        MeasureAtResolution(printer, resolutions[i], masterX, masterY, lines);
}

// The printer's name with its folder separators made harmless: the dump files' name without
// their extensions.
std::u16string DumpFileBase(const platform::WCHAR* printerName) {
    std::u16string name = printerName ? printerName : u"";
    for (char16_t& c : name)
        if (c == u'\\')
            c = u'_';
    for (char16_t& c : name)
        if (c == u'/')
            c = u'_';
    return name;
}

// The dump file names of the run that is going on, by FileNameKey, with the printer each is for.
std::map<std::u16string, std::u16string>* g_runNames = nullptr;

// The name the printer's dump files get: its own, unless an earlier printer of this run has it
// already; then the first free "NAME (2)", "NAME (3)" ..., with a warning naming both printers.
std::u16string ClaimDumpFileBase(const platform::WCHAR* printerName) {
    const std::u16string base = DumpFileBase(printerName);
    if (!g_runNames)
        return base;
    const std::u16string printer = printerName ? printerName : u"";
    const auto taken = g_runNames->find(platform::FileNameKey(base));
    if (taken == g_runNames->end()) {
        g_runNames->emplace(platform::FileNameKey(base), printer);
        return base;
    }
    std::u16string name;
    for (int number = 2;; ++number) {
        name = platform::FormatW(u"%s (%d)", base, number);
        if (g_runNames->find(platform::FileNameKey(name)) == g_runNames->end())
            break;
    }
    LogMessage(LogLevelWarning, 0, 0,
               u"Printers \"%s\" and \"%s\" have the same dump file name \"%s\": the files of \"%s\" are "
               u"named \"%s\"\n",
               taken->second, printer, base, printer, name);
    g_runNames->emplace(platform::FileNameKey(name), printer);
    return name;
}

// Replaces the file only with its whole new text: a failure leaves the previous file as it was.
DumpWriteOutcome WriteDumpFile(const std::u16string& fileName, const std::string& bytes) {
    // A file that holds the text already stays as it is: a run again over the same printers
    // replaces none of them.
    std::string previous;
    if (platform::CheckOutputName(fileName.c_str()) == platform::ERROR_SUCCESS &&
        platform::ReadWholeFile(fileName.c_str(), previous) == platform::ERROR_SUCCESS && previous == bytes)
        return {};
    // Not flushed to the disk first: a run writes two per printer, and a wait for the disk each made
    // a fresh run of 1,000 printers on ext4 twice as slow, and many times slower while other programs
    // wrote to the same disk.
    const platform::WholeFileResult result = platform::WriteWholeFile(
        fileName.c_str(), bytes.data(), bytes.size(), platform::WholeFileFlush::Skipped);
    if (result == platform::WholeFileResult::Written)
        return {};
    return {result, fileName, platform::GetLastError()};
}

template <class Line> std::string FileText(const std::vector<Line>& lines) {
    std::string bytes;
    for (const Line& line : lines)
        bytes += FormatLine(line);
    return bytes;
}

// Writes both files, the custom one only after the standard one.
DumpWriteOutcome WriteDumpFiles(const std::u16string& base, const PaperLines& lines) {
    DumpWriteOutcome outcome = WriteDumpFile(base + u".standardpapers", FileText(lines.standard));
    if (outcome.result != platform::WholeFileResult::Written)
        return outcome;
    return WriteDumpFile(base + u".custompapers", FileText(lines.custom));
}

} // namespace

void LogDumpWriteOutcome(const DumpWriteOutcome& outcome) {
    switch (outcome.result) {
    case platform::WholeFileResult::Written:
        return;
    case platform::WholeFileResult::CreateFailed:
        LogErrorCode(LogLevelError, 0, 0, outcome.error, u"Failed to create file \"%s\"\n", outcome.fileName);
        return;
    case platform::WholeFileResult::WriteFailed:
        LogErrorCode(LogLevelError, 0, 0, outcome.error, u"Failed to write file \"%s\"\n", outcome.fileName);
        return;
    }
}

bool WritePaperGeometryDumps(platform::PRINTER_INFO_2W& printer, std::int64_t masterX, std::int64_t masterY) {
    PaperLines lines;
    MeasurePapers(printer, masterX, masterY, lines);
    const std::u16string base = ClaimDumpFileBase(printer.pPrinterName);
    if (DumpFileWriters* writers = RunDumpFileWriters()) {
        writers->Hand([base, lines = std::move(lines)] { return WriteDumpFiles(base, lines); });
        return true;
    }
    const DumpWriteOutcome outcome = WriteDumpFiles(base, lines);
    LogDumpWriteOutcome(outcome);
    return outcome.result == platform::WholeFileResult::Written;
}

DumpFileNameScope::DumpFileNameScope()
    : m_names(std::make_unique<std::map<std::u16string, std::u16string>>()) {
    m_outer = g_runNames;
    g_runNames = m_names.get();
}

DumpFileNameScope::~DumpFileNameScope() {
    g_runNames = m_outer;
}
