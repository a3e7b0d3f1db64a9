// "GPDPaperBins", "GPDResolutions" and the collate, duplex, color and orientation features: GPD
// options made from what the driver reports, each fragment led by the *DefaultOption line of the
// printer's current choice.
#include "tools/harvestor/GpdFragments.h"

#include "general/propertysets/SetProperty.h"
#include "platform/text/Format.h"
#include "platform/text/Utf.h"
#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/GpdTemplates.h"
#include "tools/harvestor/MasterUnits.h"
#include "tools/harvestor/Stopwatch.h"
#include "tools/harvestor/TimedQueries.h"

using platform::AppendFormatA;
using platform::DEVMODEW;
using platform::FormatA;
using platform::WORD;
using PropertySets::SetProperty;

namespace {

// The enumeration's device mode; a printer without one reads as a device mode with no field set.
const DEVMODEW& DevModeOf(const CollectionState& state) {
    static const DEVMODEW none{};
    return state.printer.pDevMode ? *state.printer.pDevMode : none;
}

// Sign-extended 16-bit field.
std::int32_t Field(platform::SHORT value) {
    return value;
}

// The resolution the device mode asks for: dmPrintQuality, with dmYResolution for Y when present.
void DevModeResolution(const DEVMODEW& devMode, std::int32_t& x, std::int32_t& y) {
    x = y = Field(devMode.dmPrintQuality);
    if (devMode.dmFields & platform::DM_YRESOLUTION)
        y = Field(devMode.dmYResolution);
}

// The printer's default resolution: the device mode's, replaced axis by axis by the user's own.
void StoreDefaultResolution(CollectionState& state, std::int32_t& x, std::int32_t& y) {
    DevModeResolution(DevModeOf(state), x, y);
    if (state.defaultXResolution != 0)
        x = state.defaultXResolution;
    if (state.defaultYResolution != 0)
        y = state.defaultYResolution;
    SetProperty(state.record, "DefaultXResolution", x);
    SetProperty(state.record, "DefaultYResolution", y);
}

void AppendResolution(std::string& text, std::int32_t option, std::int32_t x, std::int32_t y) {
    AppendFormatA(text, gpd::kResolutionOption, option, x, y, x, y, x, y);
}

// Builds the bin options into `text`, which stays empty when the driver's bins cannot be read.
void WriteBinOptions(CollectionState& state, std::string& text) {
    const platform::PRINTER_INFO_2W& printer = state.printer;
    const int count = TimedCount(printer, platform::DC_BINS, u"Get bins count");
    if (count <= 0)
        return;
    ScratchBuffer<WORD> ids(count);
    if (!ids.Allocated())
        return;
    const int nameCount = TimedCount(printer, platform::DC_BINNAMES, u"Get bin names count");
    if (nameCount != count)
        return;
    ScratchBuffer<BinName> names(nameCount);
    if (!names.Allocated())
        return;
    const platform::DWORD start = StopwatchStart(u"Get bins and names");
    if (QueryCapability(printer, platform::DC_BINS, ids.Data(), ids.Bytes()) == -1 ||
        QueryCapability(printer, platform::DC_BINNAMES, names.Data(), names.Bytes()) == -1)
        return;
    StopwatchElapsed(start, nullptr);

    const std::int32_t defaultBin =
        state.defaultPaperSource != 0 ? state.defaultPaperSource : Field(DevModeOf(state).dmDefaultSource);
    SetProperty(state.record, "DefaultPaperBin", defaultBin);

    const bool byResource = state.Has(COLLECT_GPD_STRING_RESOURCES);
    std::int32_t option = 1;
    for (std::size_t i = 0; i < ids.Count(); ++i) {
        const WORD id = ids[i];
        // The form source picks the bin from the form: not a bin a user chooses.
        if (id == static_cast<WORD>(platform::DMBIN_FORMSOURCE))
            continue;
        if (id == defaultBin)
            text.insert(0, FormatA(gpd::kBinDefault, option));
        if (byResource) {
            AppendFormatA(text, gpd::kBinOptionByResource, option,
                          static_cast<std::int32_t>(state.stringResources.size()),
                          static_cast<std::int32_t>(id));
            state.stringResources.push_back(NameText(names[i]));
        } else {
            AppendFormatA(text, gpd::kBinOptionByName, option, platform::WideToAnsi(NameText(names[i])),
                          static_cast<std::int32_t>(id));
        }
        ++option;
    }
}

// Options for a driver that lists its resolutions.
void WriteListedResolutions(CollectionState& state, int count) {
    ScratchBuffer<ResolutionPair> pairs(count);
    if (!pairs.Allocated() ||
        !TimedFill(state.printer, platform::DC_ENUMRESOLUTIONS, pairs, u"Get resolutions"))
        return;
    std::int32_t defaultX, defaultY;
    StoreDefaultResolution(state, defaultX, defaultY);
    std::string text;
    std::int32_t option = 1;
    for (std::size_t i = 0; i < pairs.Count(); ++i) {
        const ResolutionPair& pair = pairs[i];
        if (pair.x == defaultX && pair.y == defaultY)
            text.insert(0, FormatA(gpd::kResolutionDefault, option));
        std::int32_t dpiX, dpiY;
        if (ResolutionFromQualityPair(pair.x, pair.y, dpiX, dpiY))
            AppendResolution(text, option, dpiX, dpiY);
        else
            AppendResolution(text, option, pair.x, pair.y);
        ++option;
    }
    SetProperty(state.record, "GPDResolutions", text.c_str());
}

// Options for a driver that cannot count its resolutions: up to four from a fixed-size answer,
// else the one the device mode names.
void WriteUncountedResolutions(CollectionState& state) {
    ScratchBuffer<ResolutionPair> pairs(4);
    if (!pairs.Allocated())
        return;
    std::string text;
    std::int32_t option = 1;
    if (TimedFill(state.printer, platform::DC_ENUMRESOLUTIONS, pairs, u"Get resolutions")) {
        std::int32_t defaultX, defaultY;
        StoreDefaultResolution(state, defaultX, defaultY);
        for (std::size_t i = 0; i < pairs.Count(); ++i) {
            const ResolutionPair& pair = pairs[i];
            if (pair.x == 0 || pair.y == 0)
                continue;
            if (pair.x == defaultX && pair.y == defaultY)
                text.insert(0, FormatA(gpd::kResolutionDefault, option));
            AppendResolution(text, option, pair.x, pair.y);
            ++option;
        }
    }
    if (option == 1) {
        const DEVMODEW& devMode = DevModeOf(state);
        std::int32_t x, y;
        if (devMode.dmPrintQuality < 0)
            ResolutionFromQuality(devMode.dmPrintQuality, x, y);
        else
            DevModeResolution(devMode, x, y);
        text = FormatA(gpd::kResolutionDefault, 1);
        AppendResolution(text, 1, x, y);
    }
    SetProperty(state.record, "GPDResolutions", text.c_str());
}

// The name of the default option for a device-mode value, or null when the value names none.
const char16_t* CollateDefault(const DEVMODEW& devMode) {
    if (!(devMode.dmFields & platform::DM_COLLATE))
        return nullptr;
    switch (devMode.dmCollate) {
    case platform::DMCOLLATE_FALSE:
        return u"OFF";
    case platform::DMCOLLATE_TRUE:
        return u"ON";
    default:
        return nullptr;
    }
}

const char16_t* DuplexDefault(const DEVMODEW& devMode) {
    if (!(devMode.dmFields & platform::DM_DUPLEX))
        return nullptr;
    switch (devMode.dmDuplex) {
    case platform::DMDUP_SIMPLEX:
        return u"NONE";
    case platform::DMDUP_VERTICAL:
        return u"VERTICAL";
    case platform::DMDUP_HORIZONTAL:
        return u"HORIZONTAL";
    default:
        return nullptr;
    }
}

const char16_t* ColorDefault(const DEVMODEW& devMode) {
    if (!(devMode.dmFields & platform::DM_COLOR))
        return nullptr;
    switch (devMode.dmColor) {
    case platform::DMCOLOR_MONOCHROME:
        return u"Mono";
    case platform::DMCOLOR_COLOR:
        return u"24bpp";
    default:
        return nullptr;
    }
}

std::string OrientationText(const DEVMODEW& devMode, std::int32_t angle) {
    if (!(devMode.dmFields & platform::DM_ORIENTATION))
        return std::string();
    std::string text;
    switch (devMode.dmOrientation) {
    case 0:
    case platform::DMORIENT_PORTRAIT:
        text = gpd::kPortraitDefault;
        break;
    case 2:
        text = gpd::kLandscape90Default;
        break;
    case 3:
        text = gpd::kLandscape270Default;
        break;
    default:
        return std::string();
    }
    // The rotations the driver offers, by the angle it turns landscape pages.
    switch (angle) {
    case 0:
        text += gpd::kPortraitOption;
        break;
    case 90:
        text += gpd::kPortraitOption;
        text += gpd::kLandscape90Option;
        break;
    case 270:
        text += gpd::kPortraitOption;
        text += gpd::kLandscape270Option;
        break;
    default:
        break;
    }
    return text;
}

} // namespace

void CollectGpdPaperBins(CollectionState& state) {
    std::string text;
    WriteBinOptions(state, text);
    SetProperty(state.record, "GPDPaperBins", text.c_str());
}

void CollectGpdResolutions(CollectionState& state) {
    const int count = TimedCount(state.printer, platform::DC_ENUMRESOLUTIONS, u"Get resolutions count");
    if (count > 0)
        WriteListedResolutions(state, count);
    else if (count == -1)
        WriteUncountedResolutions(state);
}

void CollectGpdFeatures(CollectionState& state) {
    const DEVMODEW& devMode = DevModeOf(state);
    // A supported feature whose default the device mode does not name is stored empty.
    if (state.collateSupported) {
        const char16_t* option = CollateDefault(devMode);
        SetProperty(state.record, "GPDCollate", option ? FormatA(gpd::kCollateFeature, option).c_str() : "");
    }
    if (state.duplexSupported) {
        const char16_t* option = DuplexDefault(devMode);
        SetProperty(state.record, "GPDDuplex", option ? FormatA(gpd::kDuplexFeature, option).c_str() : "");
    }
    if (state.colorDevice) {
        const char16_t* option = ColorDefault(devMode);
        SetProperty(state.record, "GPDColor", option ? FormatA(gpd::kColorFeature, option).c_str() : "");
    }
    SetProperty(state.record, "GPDOrientation", OrientationText(devMode, state.orientationAngle).c_str());
}
