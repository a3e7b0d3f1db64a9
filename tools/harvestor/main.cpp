// harvestor: takes an inventory of the printers of this machine into nuvprintersdata.xml.
// Every argument is a printer name; without arguments every printer is recorded.
#include "platform/system/Process.h"
#include "platform/text/Utf.h"
#include "tools/harvestor/Inventory.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::Utf8Arguments utf8(argc, argv);
    argv = utf8.Values();
    std::vector<std::u16string> names;
    for (int i = 1; i < argc; ++i)
        names.push_back(platform::Utf8ToUtf16(argv[i]));
    return HarvestorMain(names);
}
