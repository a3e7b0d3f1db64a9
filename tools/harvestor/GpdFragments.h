// GPD text fragments from which a universal driver offers the printer's own choices: paper sizes,
// bins, resolutions, and the collate, duplex, color and orientation features.
#pragma once

#include "tools/harvestor/CollectionState.h"

// "DefaultPaperSize" and "GPDPaperSizes". False, after its message, when no paper qualifies and
// the printer cannot be recorded.
bool CollectGpdPaperSizes(CollectionState& state);

// "DefaultPaperBin" and "GPDPaperBins".
void CollectGpdPaperBins(CollectionState& state);

// "DefaultXResolution", "DefaultYResolution" and "GPDResolutions".
void CollectGpdResolutions(CollectionState& state);

// "GPDCollate", "GPDDuplex", "GPDColor" and "GPDOrientation".
void CollectGpdFeatures(CollectionState& state);
