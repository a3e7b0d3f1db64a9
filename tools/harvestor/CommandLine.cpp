/*
 * Sorts the words of a command line into printer names or the one action that replaces a run, and
 * holds the usage text. Words are read from left to right, and the first help, version or unknown
 * option ends the reading, so nothing after it is looked at.
 */
#include "tools/harvestor/CommandLine.h"

#include "platform/text/Utf.h"

const char kHarvestorUsage[] =
    "usage: harvestor [--] [PRINTER...]\n"
    "       harvestor --help | -h | /?\n"
    "       harvestor --version\n"
    "Takes an inventory of the printers known to this machine into nuvprintersdata.xml in the\n"
    "current folder, with two paper-geometry files per printer beside it; progress and errors go\n"
    "to standard output as log lines. Each PRINTER selects the printer of that name, the letters\n"
    "A to Z in any case (\\\\server\\queue for a connection); without any, every printer is\n"
    "recorded. After -- every argument is a printer name, also one that starts with '-'.\n"
    "Exit status: 0 when the printers were enumerated, -1 (255 in a unix shell) when they could\n"
    "not be, 2 when the command line is wrong.\n";

HarvestorCommandLine ParseCommandLine(const std::vector<std::u16string>& arguments) {
    HarvestorCommandLine line;
    bool optionsEnded = false;
    for (const std::u16string& word : arguments) {
        // An empty word or a lone "-" has fewer than two units and so counts as a name. Of the
        // words that start with a slash, only "/?" gets past this test.
        if (optionsEnded || word.size() < 2 || (word[0] != u'-' && word != u"/?")) {
            line.names.push_back(word);
        } else if (word == u"--") {
            // The first "--" is not stored itself; "-- --help" gives the single name "--help".
            optionsEnded = true;
        } else if (word == u"--help" || word == u"-h" || word == u"/?") {
            line.action = CommandAction::Help;
            return line;
        } else if (word == u"--version") {
            line.action = CommandAction::Version;
            return line;
        } else {
            line.action = CommandAction::Wrong;
            line.error = "unknown option " + platform::Utf16ToUtf8(word) +
                         " (harvestor --help shows the usage; a printer name that starts with '-' "
                         "goes after --)";
            return line;
        }
    }
    return line;
}
