// The "DevMode" child: fields of the printer's current default device mode, which also give the
// user defaults that the GPD steps prefer over the enumeration's device mode.
#pragma once

#include "tools/harvestor/CollectionState.h"

void CollectDevMode(CollectionState& state);
