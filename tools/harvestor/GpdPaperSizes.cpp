// "GPDPaperSizes": every paper of the printer measured through its driver's device context and
// written as a GPD PaperSize option, standard papers under their GPD names and, when asked for,
// driver-defined papers as custom options named through the string resources.
#include "tools/harvestor/GpdFragments.h"

#include "general/logging/Logger.h"
#include "general/propertysets/SetProperty.h"
#include "platform/spooler/Gdi.h"
#include "platform/text/Format.h"
#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/GpdTemplates.h"
#include "tools/harvestor/PaperGeometry.h"
#include "tools/harvestor/PaperNames.h"
#include "tools/harvestor/Stopwatch.h"
#include "tools/harvestor/TimedQueries.h"

using platform::DEVMODEW;
using platform::POINT;
using platform::WORD;
using PropertySets::SetProperty;

namespace {

// The papers as the driver lists them: id, size and name at the same position.
struct PaperList {
    ScratchBuffer<WORD> ids{0};
    ScratchBuffer<POINT> sizes{0};
    ScratchBuffer<PaperName> names{0};
};

// Counts, allocates and fills the three paper lists; false when any step fails.
bool ReadPapers(const platform::PRINTER_INFO_2W& printer, PaperList& papers) {
    const int count = TimedCount(printer, platform::DC_PAPERS, u"Get papers count");
    if (count <= 0)
        return false;
    papers.ids = ScratchBuffer<WORD>(count);
    if (!papers.ids.Allocated())
        return false;
    const int sizeCount = TimedCount(printer, platform::DC_PAPERSIZE, u"Get paper sizes count");
    const int nameCount = TimedCount(printer, platform::DC_PAPERNAMES, u"Get paper names count");
    if (sizeCount != count || nameCount != count)
        return false;
    papers.sizes = ScratchBuffer<POINT>(count);
    papers.names = ScratchBuffer<PaperName>(count);
    if (!papers.sizes.Allocated() || !papers.names.Allocated())
        return false;

    const platform::DWORD start = StopwatchStart(u"Get papers, names and sizes");
    if (QueryCapability(printer, platform::DC_PAPERS, papers.ids.Data(), papers.ids.Bytes()) == -1)
        return false;
    // A driver that lists no size for its papers has nothing to measure them by.
    const int sizeAnswer =
        QueryCapability(printer, platform::DC_PAPERSIZE, papers.sizes.Data(), papers.sizes.Bytes());
    if (sizeAnswer == -1 || sizeAnswer == 0)
        return false;
    if (QueryCapability(printer, platform::DC_PAPERNAMES, papers.names.Data(), papers.names.Bytes()) == -1)
        return false;
    StopwatchElapsed(start, nullptr);
    return true;
}

// Master units per device pixel at the resolution the device mode asks for; 1 when it names
// none (or only a quality code).
void DevModeScaleFactors(const DEVMODEW& devMode, std::int64_t masterX, std::int64_t masterY,
                         std::int32_t& scaleX, std::int32_t& scaleY) {
    scaleX = scaleY = 1;
    if ((devMode.dmFields & platform::DM_PRINTQUALITY) && devMode.dmPrintQuality > 0) {
        scaleX = ScaleFactor(masterX, devMode.dmPrintQuality);
        scaleY = ScaleFactor(masterY, devMode.dmPrintQuality);
    }
    if ((devMode.dmFields & platform::DM_YRESOLUTION) && devMode.dmYResolution > 0)
        scaleY = ScaleFactor(masterY, devMode.dmYResolution);
}

// Measures every paper and writes its option; true when at least one paper became an option.
bool WritePaperOptions(CollectionState& state, platform::HDC dc, const PaperList& papers, std::string& text) {
    DEVMODEW& devMode = *state.printer.pDevMode;
    const std::int32_t defaultPaper =
        state.defaultPaperSize != 0 ? state.defaultPaperSize : devMode.dmPaperSize;
    SetProperty(state.record, "DefaultPaperSize", defaultPaper);

    const bool customPapers = state.Has(COLLECT_GPD_STRING_RESOURCES) && state.Has(COLLECT_GPD_CUSTOM_PAPERS);
    bool havePaper = false;
    std::int32_t customCount = 0;
    for (std::size_t i = 0; i < papers.ids.Count(); ++i) {
        const WORD id = papers.ids[i];
        // The device mode is the measuring tool: it keeps the last paper afterwards.
        devMode.dmFields |= platform::DM_PAPERSIZE;
        devMode.dmPaperSize = static_cast<platform::SHORT>(id);
        std::int32_t scaleX, scaleY;
        DevModeScaleFactors(devMode, state.masterX, state.masterY, scaleX, scaleY);

        const platform::DWORD start = StopwatchStart(u"Reset DC");
        platform::ResetDCW(dc, &devMode);
        StopwatchElapsed(start, nullptr);

        POINT pageSize = papers.sizes[i];
        StandardPaperSize tableSize;
        if (state.Has(COLLECT_GPD_STANDARD_SIZES) && GetStandardPaperSize(id, tableSize))
            pageSize = POINT{tableSize.width, tableSize.height};
        const PaperGeometry paper =
            MeasurePaperGeometry(dc, scaleX, scaleY, pageSize, state.masterX, state.masterY);
        if (!paper.HasPrintableArea())
            continue;

        std::u16string standardName;
        if (GetStandardPaperName(id, standardName)) {
            havePaper = true;
            platform::AppendFormatA(text, gpd::kStandardPaperOption, standardName, paper.printableWidth,
                                    paper.printableHeight, paper.originX, paper.originY);
            if (id == defaultPaper)
                text.insert(0, platform::FormatA(gpd::kPaperDefault, standardName));
        } else if (customPapers) {
            havePaper = true;
            const auto resourceNumber = static_cast<std::int32_t>(state.stringResources.size());
            const std::string option = platform::FormatA(
                gpd::kCustomPaperOption, customCount, resourceNumber, paper.pageWidth, paper.pageHeight,
                paper.printableWidth, paper.printableHeight, paper.originX, paper.originY);
            state.stringResources.push_back(NameText(papers.names[i]));
            text += option;
            ++customCount;
        }
    }
    return havePaper;
}

} // namespace

bool CollectGpdPaperSizes(CollectionState& state) {
    const platform::PRINTER_INFO_2W& printer = state.printer;
    bool havePaper = false;
    // Without a device mode there is nothing to measure the papers with.
    if (printer.pDevMode) {
        const platform::ScopedDC context(
            platform::CreateDCW(printer.pDriverName, printer.pPrinterName, nullptr, printer.pDevMode));
        if (!context)
            return true;
        const platform::HDC dc = context.Get();
        PaperList papers;
        if (ReadPapers(printer, papers)) {
            std::string text;
            havePaper = WritePaperOptions(state, dc, papers, text);
            SetProperty(state.record, "GPDPaperSizes", text.c_str());
        }
    }
    if (!havePaper) {
        LogMessage(LogLevelWarning, kPrinterCategory, 0,
                   u"Printer: %s, has not system or custom paper sizes defined and can't be redirected\n",
                   printer.pPrinterName);
        return false;
    }
    return true;
}
