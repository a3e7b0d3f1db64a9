// One printer's record: identity, capability values and lists, device-mode fields and GPD text.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "platform/spooler/Spooler.h"

#include <string>

// Fills the empty `record` from one enumeration entry. False when the printer cannot be recorded
// (no device mode, master units too large, no paper for the GPD paper sizes), with `whySkipped`
// (when given) set to which of these it was.
bool BuildPrinterRecord(platform::PRINTER_INFO_2W& printerInfo, PropertySets::PropertySet& record,
                        platform::DWORD flags, std::u16string* whySkipped = nullptr);

// The name users know the printer by: a connection's queue name without its server part.
std::u16string GetPrinterDisplayName(const platform::PRINTER_INFO_2W& printerInfo);
