// harvestor's command line: printer names, and the few words that ask for the usage or version
// instead of a run.
#pragma once

#include <string>
#include <vector>

// Exit statuses beside the run's own 0 and -1.
constexpr int kExitUsage = 2; // the command line was wrong, as in propset and hlog

enum class CommandAction {
    Run,     // take the inventory of `names`
    Help,    // print the usage
    Version, // print the version
    Wrong,   // `error` says what is wrong
};

struct HarvestorCommandLine {
    CommandAction action = CommandAction::Run;
    std::vector<std::u16string> names;
    std::string error;
};

// "--help", "-h" and "/?" ask for the usage, "--version" for the version. Any other word that starts
// with '-' is an unknown option, so that a mistyped option never becomes a printer name that selects
// nothing and an empty inventory; after "--" every word is a printer name.
HarvestorCommandLine ParseCommandLine(const std::vector<std::u16string>& arguments);

extern const char kHarvestorUsage[];
