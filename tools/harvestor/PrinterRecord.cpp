/*
 * Turns one printer's spooler information into a property set, running just the collection steps
 * that the flags ask for. A CollectionState ties the steps together: it refers to the printer and
 * the record, and carries values such as the master units from one step to later ones, so the
 * order of the steps matters. Three conditions end the work early with a reason; otherwise the
 * paper geometry files are written last.
 */
#include "tools/harvestor/PrinterRecord.h"

#include "general/logging/Logger.h"
#include "general/propertysets/SetProperty.h"
#include "platform/text/Format.h"
#include "tools/harvestor/CapabilityLists.h"
#include "tools/harvestor/CollectionState.h"
#include "tools/harvestor/DevModeChild.h"
#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/GpdFragments.h"
#include "tools/harvestor/MasterUnits.h"
#include "tools/harvestor/PaperGeometryDumps.h"
#include "tools/harvestor/Stopwatch.h"
#include "tools/harvestor/TimedQueries.h"

using PropertySets::PropertySet;
using PropertySets::SetProperty;

// A network printer's name loses everything up to its last backslash, so "\\server\queue" becomes
// "queue". A local printer keeps its name whole, backslashes included, and a null name gives an
// empty string.
std::u16string GetPrinterDisplayName(const platform::PRINTER_INFO_2W& printerInfo) {
    const std::u16string name = printerInfo.pPrinterName ? printerInfo.pPrinterName : u"";
    if (printerInfo.Attributes & platform::PRINTER_ATTRIBUTE_NETWORK) {
        const std::size_t slash = name.rfind(u'\\');
        if (slash != std::u16string::npos)
            return name.substr(slash + 1);
    }
    return name;
}

namespace {

// A scalar capability is asked and timed like a count query.
std::int32_t TimedValue(const CollectionState& state, platform::WORD capability, const char16_t* label) {
    return TimedCount(state.printer, capability, label);
}

// Records the drivers' raw answers and keeps four of them in the state. It runs before
// CollectGpdFeatures, so the state is already filled by then.
void CollectCapabilityValues(CollectionState& state) {
    const std::int32_t collate = TimedValue(state, platform::DC_COLLATE, u"Get collate");
    SetProperty(state.record, "Collate", collate);
    const std::int32_t duplex = TimedValue(state, platform::DC_DUPLEX, u"Get duplex");
    SetProperty(state.record, "Duplex", duplex);
    SetProperty(state.record, "Copies", TimedValue(state, platform::DC_COPIES, u"Get copies"));
    const std::int32_t color = TimedValue(state, platform::DC_COLORDEVICE, u"Get color");
    SetProperty(state.record, "Colordevice", color);
    SetProperty(state.record, "MaxExtent", TimedValue(state, platform::DC_MAXEXTENT, u"Get max extent"));
    SetProperty(state.record, "MinExtent", TimedValue(state, platform::DC_MINEXTENT, u"Get min extent"));
    const std::int32_t orientation = TimedValue(state, platform::DC_ORIENTATION, u"Get orientation");
    SetProperty(state.record, "Orientation", orientation);
    SetProperty(state.record, "Staple", TimedValue(state, platform::DC_STAPLE, u"Get staple"));
    // Only an answer of exactly 1 counts as support; 0, -1 or any other number gives false, while
    // the record still shows the raw answer. The orientation is kept as the number itself.
    state.collateSupported = collate == 1;
    state.duplexSupported = duplex == 1;
    state.colorDevice = color == 1;
    state.orientationAngle = orientation;
}

// Reads the state's strings once, so a step that adds one must run earlier. Positions are padded
// to four digits (StringResources0000, StringResources0001), and an empty list still stores an
// empty child set.
void StoreStringResources(CollectionState& state) {
    PropertySet child;
    for (std::size_t i = 0; i < state.stringResources.size(); ++i)
        SetProperty(child, platform::FormatA("StringResources%04d", i).c_str(), state.stringResources[i]);
    SetProperty(state.record, "StringResources", child);
}

} // namespace

// On false the record may already hold some properties, so the caller should not take it as
// complete. whySkipped may be null and is written only when the printer is skipped.
bool BuildPrinterRecord(platform::PRINTER_INFO_2W& printerInfo, PropertySet& record, DWORD flags,
                        std::u16string* whySkipped) {
    const auto skip = [whySkipped](const char16_t* reason) {
        if (whySkipped)
            *whySkipped = reason;
        return false;
    };
    // Tested before the state is built and before the first property is set, so this skip leaves
    // the record untouched.
    if (!printerInfo.pDevMode) {
        LogMessage(LogLevelWarning, kPrinterCategory, 0,
                   u"Printer: %s has no default DEVMODE structure and can't be replicated\n",
                   printerInfo.pPrinterName);
        return skip(u"no default device mode");
    }
    CollectionState state(printerInfo, record, flags);

    SetProperty(record, "Name", GetPrinterDisplayName(printerInfo));
    // The full spooler name, kept beside the display name because the server part cut from that
    // one cannot be recovered.
    SetProperty(record, "RawName", printerInfo.pPrinterName);
    SetProperty(record, "PrinterDatatype", u"NT EMF 1.008");
    // A null comment, location or driver name leaves its property out; an empty string is still
    // stored.
    if (printerInfo.pComment)
        SetProperty(record, "Comment", printerInfo.pComment);
    if (printerInfo.pLocation)
        SetProperty(record, "Location", printerInfo.pLocation);
    if (printerInfo.pDriverName)
        SetProperty(record, "OriginalDriverName", printerInfo.pDriverName);

    // The reason spells out kMaxMasterUnits in digits, so the two must change together.
    if (state.Has(COLLECT_GPD_PAPER_SIZES | COLLECT_GPD_RESOLUTIONS) && !CollectMasterUnits(state))
        return skip(u"master units above 1000000");
    if (state.Has(COLLECT_CAPABILITIES | COLLECT_GPD_FEATURES))
        CollectCapabilityValues(state);
    if (state.Has(COLLECT_BINS))
        CollectBins(state);
    if (state.Has(COLLECT_PAPERS))
        CollectPapers(state);
    if (state.Has(COLLECT_RESOLUTIONS))
        CollectResolutions(state);
    if (state.Has(COLLECT_NUP))
        CollectNup(state);
    if (state.Has(COLLECT_DEVMODE))
        CollectDevMode(state);
    if (state.Has(COLLECT_GPD_PAPER_SIZES) && !CollectGpdPaperSizes(state))
        return skip(u"no paper for the GPD paper sizes");
    if (state.Has(COLLECT_GPD_BINS))
        CollectGpdPaperBins(state);
    if (state.Has(COLLECT_GPD_RESOLUTIONS))
        CollectGpdResolutions(state);
    if (state.Has(COLLECT_GPD_FEATURES))
        CollectGpdFeatures(state);
    if (state.Has(COLLECT_GPD_STRING_RESOURCES))
        StoreStringResources(state);
    // Sets the same property a second time, so this must stay after the default data type set
    // above.
    if (state.Has(COLLECT_PERSONALITIES) && CollectPersonalities(state))
        SetProperty(record, "PrinterDatatype", u"RAW");

    // Measuring overwrites the paper, quality and resolution fields of printerInfo's device mode,
    // so a step that reads them belongs before this call. The result is not used: a file that
    // fails is logged, and the record still counts.
    WritePaperGeometryDumps(printerInfo, state.masterX, state.masterY);
    return true;
}
