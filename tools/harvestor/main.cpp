// harvestor: takes an inventory of the printers of this machine into nuvprintersdata.xml.
// Every argument is a printer name; without arguments every printer is recorded. --help, -h, /?
// and --version print and touch no file.
#include "platform/system/Process.h"
#include "platform/text/ControlCharacters.h"
#include "platform/text/Utf.h"
#include "tools/harvestor/CommandLine.h"
#include "tools/harvestor/Inventory.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::Utf8Arguments utf8(argc, argv);
    argv = utf8.Values();
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(platform::Utf8ToUtf16(argv[i]));
    const HarvestorCommandLine line = ParseCommandLine(arguments);
    switch (line.action) {
    case CommandAction::Help:
        std::fputs(kHarvestorUsage, stdout);
        return 0;
    case CommandAction::Version:
        std::fputs("harvestor " HARVESTOR_VERSION "\n", stdout);
        return 0;
    case CommandAction::Wrong:
        std::fputs(("harvestor: " + platform::EscapeControlCharacters(line.error) + "\n").c_str(), stderr);
        return kExitUsage;
    case CommandAction::Run:
        break;
    }
    return HarvestorMain(line.names);
}
