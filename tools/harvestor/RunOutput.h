// What harvestor says beside its log: the console threshold that HARVESTOR_LOG_LEVEL sets, and the
// one line at the end of a run on standard error with the printers recorded and those skipped.
#pragma once

#include "platform/Types.h"

#include <optional>
#include <string>
#include <vector>

// The variable's name: a level from 0 (critical only) to 6 (every line, the default).
inline constexpr char kLogLevelVariable[] = "HARVESTOR_LOG_LEVEL";

// The console threshold that `value` (the variable's text; null when it is not set) asks for:
// nothing for no value. A value that is no level from 0 to 6 asks for nothing either, and
// `complaint` says why, for one line on standard error.
std::optional<platform::DWORD> ConsoleLevelFromVariable(const char* value, std::string& complaint);

struct SkippedPrinter {
    std::u16string name;   // the printer's name as the system gave it
    std::u16string reason; // "no default device mode"
};

// "harvestor: 3 printers recorded, 1 skipped: Lab (no default device mode)\n", or when the
// inventory file could not be written, that it could not: `failure` (when given) names the file
// and the reason ("nuvprintersdata.xml: cannot be created: Access denied.").
std::string RunSummaryLine(std::size_t recorded, const std::vector<SkippedPrinter>& skipped, bool written,
                           const std::string& failure = std::string());
