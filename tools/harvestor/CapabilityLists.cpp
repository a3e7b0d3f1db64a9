/*
 * Asks a printer's driver for its capability lists and stores them as child sets in the collection
 * record. The usual path is a count query, a buffer of that size, a fill query, and then one text
 * property per entry, with the child attached to the record last, so that a failed query leaves no
 * half-filled child behind. Bins and papers come as parallel lists that are joined by index, which
 * is why their counts must agree. Resolutions alone have a substitute source, the printer's device
 * mode, for drivers that give no count.
 */
#include "tools/harvestor/CapabilityLists.h"

#include "general/propertysets/SetProperty.h"
#include "platform/text/Format.h"
#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/MasterUnits.h"
#include "tools/harvestor/Stopwatch.h"
#include "tools/harvestor/TimedQueries.h"

using platform::FormatA;
using platform::FormatW;
using platform::WORD;
using PropertySets::PropertySet;
using PropertySets::SetProperty;

namespace {

// Count, allocate exactly that, fill: the common shape of the single-list children.
template <class T>
bool ReadList(const CollectionState& state, WORD capability, const char16_t* countLabel,
              const char16_t* fillLabel, ScratchBuffer<T>& out) {
    const int count = TimedCount(state.printer, capability, countLabel);
    // Zero entries and the failure value -1 end alike: out stays untouched and the caller stores
    // no child.
    if (count <= 0)
        return false;
    ScratchBuffer<T> buffer(count);
    if (!buffer.Allocated() || !TimedFill(state.printer, capability, buffer, fillLabel))
        return false;
    // Handed over only after a successful fill, so out never holds a buffer that the driver did
    // not complete.
    out = std::move(buffer);
    return true;
}

// Ids with their names under "<prefix><id>"; false when the child could not be produced.
template <class Name>
bool ReadIdsAndNames(const CollectionState& state, WORD idCapability, WORD nameCapability,
                     const char16_t* nameCountLabel, const char16_t* fillLabel, ScratchBuffer<WORD>& ids,
                     ScratchBuffer<Name>& names) {
    // The caller has already sized ids from its own count query. Names are matched to ids by
    // position, so 3 ids against 4 names is refused before either list is fetched.
    const int nameCount = TimedCount(state.printer, nameCapability, nameCountLabel);
    if (nameCount != static_cast<int>(ids.Count()))
        return false;
    ScratchBuffer<Name> buffer(nameCount);
    if (!buffer.Allocated())
        return false;
    // One timing spans both fills, and it is closed only when both succeed.
    const DWORD start = StopwatchStart(fillLabel);
    if (QueryCapability(state.printer, idCapability, ids.Data(), ids.Bytes()) == -1)
        return false;
    if (QueryCapability(state.printer, nameCapability, buffer.Data(), buffer.Bytes()) == -1)
        return false;
    StopwatchElapsed(start, nullptr);
    names = std::move(buffer);
    return true;
}

// Reads both buffers at the same index, so names needs at least as many entries as ids. With the
// prefix format "Bin_%d", an id of 7 at index 0 puts the first name under "Bin_7": the key carries
// the driver's id, not the position.
template <class Name>
PropertySet NamesById(const ScratchBuffer<WORD>& ids, const ScratchBuffer<Name>& names,
                      const char* prefixFormat) {
    PropertySet child;
    for (std::size_t i = 0; i < ids.Count(); ++i) {
        const std::string key = FormatA(platform::RuntimeA(prefixFormat), ids[i]);
        SetProperty(child, key.c_str(), NameText(names[i]));
    }
    return child;
}

// Position 2 with 600 and 1200 becomes "Resolution0002" holding "600x1200".
void StoreResolution(PropertySet& child, std::size_t position, std::int32_t x, std::int32_t y) {
    SetProperty(child, FormatA("Resolution%04d", position).c_str(), FormatW(u"%dx%d", x, y));
}

} // namespace

void CollectBins(CollectionState& state) {
    const int count = TimedCount(state.printer, platform::DC_BINS, u"Get bins count");
    if (count <= 0)
        return;
    // Only sized here; ReadIdsAndNames fills it, and replaces the empty names buffer on success.
    ScratchBuffer<WORD> ids(count);
    ScratchBuffer<BinName> names(0);
    if (!ids.Allocated() || !ReadIdsAndNames(state, platform::DC_BINS, platform::DC_BINNAMES,
                                             u"Get bins names count", u"Get bins and its names", ids, names))
        return;
    SetProperty(state.record, "Bins", NamesById(ids, names, "Bin_%d"));
}

// The ready media stand apart: when they fail, names and sizes are still collected. Those two
// share one ids buffer, and either can be stored without the other.
void CollectPapers(CollectionState& state) {
    ScratchBuffer<PaperName> mediaReady(0);
    if (ReadList(state, platform::DC_MEDIAREADY, u"Get media ready count", u"Get media ready", mediaReady)) {
        PropertySet child;
        for (std::size_t i = 0; i < mediaReady.Count(); ++i)
            SetProperty(child, FormatA("MediaReady%04d", i).c_str(), NameText(mediaReady[i]));
        SetProperty(state.record, "MediaReady", child);
    }

    const int paperCount = TimedCount(state.printer, platform::DC_PAPERS, u"Get papers count");
    if (paperCount <= 0)
        return;
    ScratchBuffer<WORD> ids(paperCount);
    if (!ids.Allocated())
        return;
    ScratchBuffer<PaperName> names(0);
    // Tells a failed names query from a failed ids query. Only in the first case does the ids
    // buffer already hold what the sizes need.
    bool haveIds = false;
    {
        const int nameCount = TimedCount(state.printer, platform::DC_PAPERNAMES, u"Get paper names count");
        // A differing name count gives a buffer of zero elements instead of a return, because the
        // sizes further down do not depend on the names.
        ScratchBuffer<PaperName> buffer(nameCount == paperCount ? nameCount : 0);
        if (buffer.Allocated()) {
            const DWORD start = StopwatchStart(u"Get papers and names");
            // Set before the names are asked for, so ids that arrived are not fetched again when
            // the names then fail.
            haveIds = QueryCapability(state.printer, platform::DC_PAPERS, ids.Data(), ids.Bytes()) != -1;
            if (haveIds && QueryCapability(state.printer, platform::DC_PAPERNAMES, buffer.Data(),
                                           buffer.Bytes()) != -1) {
                StopwatchElapsed(start, nullptr);
                SetProperty(state.record, "PaperNames", NamesById(ids, buffer, "Paper_%d"));
            }
        }
    }

    // The sizes need the ids of a successful fill; fetch them untimed when the names step did not.
    if (!haveIds && QueryCapability(state.printer, platform::DC_PAPERS, ids.Data(), ids.Bytes()) == -1)
        return;
    // Sizes are matched to ids by position too, so a count other than paperCount would put
    // dimensions under the wrong paper.
    const int sizeCount = TimedCount(state.printer, platform::DC_PAPERSIZE, u"Get paper sizes count");
    if (sizeCount != paperCount)
        return;
    ScratchBuffer<platform::POINT> sizes(sizeCount);
    if (!sizes.Allocated() || !TimedFill(state.printer, platform::DC_PAPERSIZE, sizes, u"Get paper sizes"))
        return;
    PropertySet child;
    // The keys are the same as in "PaperNames", so a paper's name and size can be matched: id 9
    // with 2100 by 2970 is stored as "Paper_9" with "2100x2970", in tenths of a millimetre.
    for (std::size_t i = 0; i < sizes.Count(); ++i)
        SetProperty(child, FormatA("Paper_%d", ids[i]).c_str(), FormatW(u"%dx%d", sizes[i].x, sizes[i].y));
    SetProperty(state.record, "PaperSizes", child);
}

// The count picks the path: a positive one is trusted as the list's length, -1 leads to a trial
// fill and then the device mode, and 0 stores nothing. A failed fill after a positive count also
// stores nothing and does not turn to the device mode.
void CollectResolutions(CollectionState& state) {
    const int count = TimedCount(state.printer, platform::DC_ENUMRESOLUTIONS, u"Get resoultions count");
    PropertySet child;
    if (count > 0) {
        ScratchBuffer<ResolutionPair> pairs(count);
        if (!pairs.Allocated() ||
            !TimedFill(state.printer, platform::DC_ENUMRESOLUTIONS, pairs, u"Get resoultions"))
            return;
        for (std::size_t i = 0; i < pairs.Count(); ++i)
            StoreResolution(child, i, pairs[i].x, pairs[i].y);
    } else if (count == -1) {
        ScratchBuffer<ResolutionPair> pairs(4);
        if (!pairs.Allocated())
            return;
        // Numbers the kept pairs without gaps: 600x600, 0x0, 1200x1200 become "Resolution0000" and
        // "Resolution0001".
        std::size_t stored = 0;
        if (TimedFill(state.printer, platform::DC_ENUMRESOLUTIONS, pairs, u"Get resoultions")) {
            for (std::size_t i = 0; i < pairs.Count(); ++i)
                if (pairs[i].x != 0 && pairs[i].y != 0)
                    StoreResolution(child, stored++, pairs[i].x, pairs[i].y);
        }
        // Reached when the trial fill failed as well as when it gave no usable pair, so this
        // branch stores at least one resolution.
        if (stored == 0) {
            const platform::DEVMODEW* devMode = state.printer.pDevMode;
            std::int32_t x, y;
            // Negative values are the predefined quality levels, not dots per inch, and need
            // translating.
            if (devMode->dmPrintQuality < 0) {
                ResolutionFromQuality(devMode->dmPrintQuality, x, y);
            } else {
                // The quality serves both axes unless the device mode marks its vertical value as
                // set: 600 alone gives 600x600, with a vertical 1200 it gives 600x1200.
                x = y = devMode->dmPrintQuality;
                if (devMode->dmFields & platform::DM_YRESOLUTION)
                    y = devMode->dmYResolution;
            }
            StoreResolution(child, 0, x, y);
        }
    } else {
        return;
    }
    SetProperty(state.record, "Resolutions", child);
}

void CollectNup(CollectionState& state) {
    ScratchBuffer<platform::LONG> values(0);
    if (!ReadList(state, platform::DC_NUP, u"Get nups count", u"Get nups", values))
        return;
    PropertySet child;
    // Keys follow the position, not the value: 1, 2, 4 are stored as "Nup0000" to "Nup0002".
    for (std::size_t i = 0; i < values.Count(); ++i)
        SetProperty(child, FormatA("Nup%04d", i).c_str(), FormatW(u"%d", values[i]));
    SetProperty(state.record, "Nup", child);
}

bool CollectPersonalities(CollectionState& state) {
    ScratchBuffer<PersonalityName> names(0);
    // No entries, a failed allocation and a failed fill all report false, and the record stays as
    // it was.
    if (!ReadList(state, platform::DC_PERSONALITY, u"Get personalities count", u"Get personalities", names))
        return false;
    PropertySet child;
    for (std::size_t i = 0; i < names.Count(); ++i)
        SetProperty(child, FormatA("Personality%04d", i).c_str(), NameText(names[i]));
    SetProperty(state.record, "Personalities", child);
    return true;
}
