// The lists a driver reports, stored as child sets of the printer record: "Bins", "MediaReady",
// "PaperNames", "PaperSizes", "Resolutions", "Nup" and "Personalities".
#pragma once

#include "tools/harvestor/CollectionState.h"

void CollectBins(CollectionState& state);
void CollectPapers(CollectionState& state); // "MediaReady", "PaperNames", "PaperSizes"
void CollectResolutions(CollectionState& state);
void CollectNup(CollectionState& state);

// True when the fill query succeeded (the printer then prints RAW).
bool CollectPersonalities(CollectionState& state);
