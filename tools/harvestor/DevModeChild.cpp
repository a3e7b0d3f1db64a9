/*
 * Reads a printer's device mode from the spooler and stores the fields that dmFields marks as set
 * in a child of the printer's record. The info levels 9, 8 and 2 are probed for their size in that
 * order, and the first that seems to hold a device mode is fetched and handed to StoreFields.
 * Paper size, paper source and resolution also go into the CollectionState for later steps. When
 * the printer cannot be opened or its data not read, no child is stored and those defaults stay as
 * they were.
 */
#include "tools/harvestor/DevModeChild.h"

#include "general/propertysets/SetProperty.h"
#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/Stopwatch.h"

#include <cstdlib>

using PropertySets::PropertySet;
using PropertySets::SetProperty;
using namespace platform;

namespace {

// Records of levels 2, 8 and 9 all lead to a device mode pointer.
DEVMODEW* DevModeOf(DWORD level, BYTE* record) {
    switch (level) {
    case 9:
        return reinterpret_cast<PRINTER_INFO_9W*>(record)->pDevMode;
    case 8:
        return reinterpret_cast<PRINTER_INFO_8W*>(record)->pDevMode;
    default:
        return reinterpret_cast<PRINTER_INFO_2W*>(record)->pDevMode;
    }
}

void StoreFields(CollectionState& state, const DEVMODEW& dm) {
    PropertySet child;
    const DWORD fields = dm.dmFields;
    if (fields & DM_PAPERSIZE) {
        SetProperty(child, "dmPaperSize", dm.dmPaperSize);
        state.defaultPaperSize = dm.dmPaperSize;
    } else {
        // Length and width are recorded only when no paper size id is set, as the id takes
        // precedence.
        if (fields & DM_PAPERLENGTH)
            SetProperty(child, "dmPaperLength", dm.dmPaperLength);
        if (fields & DM_PAPERWIDTH)
            SetProperty(child, "dmPaperWidth", dm.dmPaperWidth);
    }
    if (fields & DM_ORIENTATION)
        SetProperty(child, "dmOrientation", dm.dmOrientation);
    if (fields & DM_SCALE)
        SetProperty(child, "dmScale", dm.dmScale);
    if (fields & DM_COPIES)
        SetProperty(child, "dmCopies", dm.dmCopies);
    if (fields & DM_DEFAULTSOURCE) {
        SetProperty(child, "dmDefaultSource", dm.dmDefaultSource);
        state.defaultPaperSource = dm.dmDefaultSource;
    }
    if (fields & DM_PRINTQUALITY) {
        SetProperty(child, "dmPrintQuality", dm.dmPrintQuality);
        state.defaultXResolution = dm.dmPrintQuality;
        state.defaultYResolution = dm.dmPrintQuality;
    }
    // This must follow the print quality, which has set both axes: a quality of 600 with a Y
    // resolution of 300 gives 600 by 300, and without this field 600 by 600.
    if (fields & DM_YRESOLUTION) {
        SetProperty(child, "dmYResolution", dm.dmYResolution);
        state.defaultYResolution = dm.dmYResolution;
    }
    if (fields & DM_COLOR)
        SetProperty(child, "dmColor", dm.dmColor);
    if (fields & DM_DUPLEX)
        SetProperty(child, "dmDuplex", dm.dmDuplex);
    if (fields & DM_FORMNAME) {
        // The name fills its 32 units without a terminator when it is that long.
        std::size_t length = 0;
        while (length < CCHFORMNAME && dm.dmFormName[length] != 0)
            ++length;
        SetProperty(child, "dmFormName", std::u16string(dm.dmFormName, length));
    }
    if (fields & DM_COLLATE)
        SetProperty(child, "dmCollate", dm.dmCollate);
    if (fields & DM_NUP)
        SetProperty(child, "dmNup", static_cast<std::uint32_t>(dm.dmNup));
    SetProperty(state.record, "DevMode", child);
}

// Records of levels 8 and 9 are a single pointer, so a needed size of 4 or 8 bytes is that pointer
// alone, in 32 or 64 bits, with no device mode behind it.
bool HoldsNoDevMode(DWORD needed) {
    return needed == 4 || needed == 8;
}

std::size_t RecordSize(DWORD level) {
    return level == 9   ? sizeof(PRINTER_INFO_9W)
           : level == 8 ? sizeof(PRINTER_INFO_8W)
                        : sizeof(PRINTER_INFO_2W);
}

} // namespace

void CollectDevMode(CollectionState& state) {
    DWORD start = StopwatchStart(u"Open printer");
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    ScopedPrinter printer;
    const BOOL opened = OpenPrinterW(state.printer.pPrinterName, printer.Receive(), &defaults);
    StopwatchElapsed(start, nullptr);
    if (!opened)
        return;

    DWORD level = 9;
    DWORD needed = 0;
    start = StopwatchStart(u"Get printer data 1");
    // With no buffer the call cannot deliver a record; it is made for the size it leaves in
    // `needed`, so its result is not looked at.
    GetPrinterW(printer.Get(), level, nullptr, 0, &needed);
    StopwatchElapsed(start, nullptr);
    if (HoldsNoDevMode(needed)) {
        level = 8;
        start = StopwatchStart(u"Get printer data 2");
        GetPrinterW(printer.Get(), level, nullptr, 0, &needed);
        StopwatchElapsed(start, nullptr);
        if (HoldsNoDevMode(needed)) {
            level = 2;
            start = StopwatchStart(u"Get printer data 3");
            GetPrinterW(printer.Get(), level, nullptr, 0, &needed);
            StopwatchElapsed(start, nullptr);
        }
    }

    // calloc's memory is aligned for every record the spooler lays out in it.
    ScratchBuffer<BYTE> buffer(needed >= RecordSize(level) ? needed : 0);
    // A size below the fixed part of the record, such as 0, was turned into a count of 0 and
    // leaves no buffer, so DevModeOf never reads a pointer beyond the data.
    if (buffer.Allocated()) {
        start = StopwatchStart(u"Get printer data 4");
        DWORD used = 0;
        if (GetPrinterW(printer.Get(), level, buffer.Data(), needed, &used)) {
            StopwatchElapsed(start, nullptr);
            if (const DEVMODEW* devMode = DevModeOf(level, buffer.Data()))
                StoreFields(state, *devMode);
        }
    }

    start = StopwatchStart(u"Close printer");
    printer.Reset();
    StopwatchElapsed(start, nullptr);
}
