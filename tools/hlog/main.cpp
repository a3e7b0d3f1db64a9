// hlog: writes lines through the logger, watches a component's notifications, and dumps files.
#include "platform/system/Process.h"
#include "tools/hlog/HlogCommands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  hlog write --component NAME --file PATH [--level L] [--max-size BYTES] [--mode M] [TEXT...]\n"
    "      attaches PATH for component NAME and logs each TEXT as one line at level L (0 to 6,\n"
    "      default 3). --max-size sets the size limit and switches on rotation into the archive\n"
    "      beside PATH (backup mode M, default 4); --mode alone keeps the default limit. The size\n"
    "      is checked once more after the lines are written. Each line reaches PATH whole, whatever\n"
    "      else writes to it; a lock or notification block that cannot be made is reported once.\n"
    "  hlog monitor --component NAME [--count N]\n"
    "      prints each level 1 and 2 message of component NAME as it arrives (flags word, message\n"
    "      id, text) and stops after N of them (default: never). Its objects are machine-wide:\n"
    "      making them may need administrative rights (root).\n"
    "  hlog hexdump FILE\n"
    "      prints a hex dump of FILE, a piece at a time (any size).\n";

} // namespace

void ReportError(const std::string& text) {
    std::fprintf(stderr, "hlog: %s\n", text.c_str());
}

bool ParseNumber(const std::string& text, long long minimum, long long maximum, long long& value) {
    if (text.empty() || (text[0] != '-' && (text[0] < '0' || text[0] > '9')))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

int main(int argc, char** argv) {
    platform::Utf8Arguments utf8(argc, argv);
    argv = utf8.Values();
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "write")
        return RunWriteCommand(args);
    if (command == "monitor")
        return RunMonitorCommand(args);
    if (command == "hexdump")
        return RunHexdumpCommand(args);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    ReportError("unknown command '" + command + "'");
    std::fputs(kUsage, stderr);
    return kExitUsage;
}
