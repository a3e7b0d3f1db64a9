// hlog: writes lines through the logger, watches a component's notifications, and dumps files.
#include "platform/system/Process.h"
#include "platform/text/ControlCharacters.h"
#include "tools/hlog/HlogCommands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Printed as it is by main. The defaults it quotes are plain text, so a change to the level in
// WriteOptions or to kDefaultBackupMode has to be repeated here.
constexpr const char* kUsage =
    "usage:\n"
    "  hlog write --component NAME --file PATH [--level L] [--max-size BYTES] [--mode M] [TEXT...]\n"
    "      attaches PATH for component NAME and logs each TEXT as one line at level L (0 to 6,\n"
    "      default 3). --max-size sets the size limit and switches on rotation into the archive\n"
    "      beside PATH (PATH with .zip for its extension) in backup mode M; --mode alone keeps the\n"
    "      default limit (52428800 bytes). The size is checked once more after the lines are\n"
    "      written. Each line reaches PATH whole, whatever else writes to it; a lock that cannot\n"
    "      be made is reported once, a notification block once at the first level 1 or 2 line.\n"
    "      Backup modes, how a file past its limit is renamed and archived:\n"
    "        4   (default) PATH_YYYY_MM_DD__H_M, UTC; the archive is made anew each time, so\n"
    "            it holds only the latest backup\n"
    "        3   PATH_YYYY_MM_DD__H_M; each rotation adds one more entry to the archive\n"
    "        -1  no size check and no rotation\n"
    "        any other number: PATH_YYYY_MM_DD (date only); each rotation adds one more entry\n"
    "      (the stamp goes before PATH's extension).\n"
    "  hlog monitor --component NAME [--count N]\n"
    "      prints each level 1 and 2 message of component NAME as it arrives (flags word, message\n"
    "      id, text) and stops after N of them (default: never). Its objects are machine-wide:\n"
    "      making them may need administrative rights (root).\n"
    "  hlog hexdump FILE\n"
    "      prints a hex dump of FILE, a piece at a time (any size).\n"
    "  hlog --version\n"
    "      prints the version.\n"
    "Exit status: 0 on success, 1 when the command ran and failed, 2 when the command line is\n"
    "wrong; after 1 and 2 one line on standard error says why.\n";

// True when the words after the command ask for the usage: "--help" or "-h" before any "--".
bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // Words after "--" are data for the command: "write ... -- --help" logs the text "--help"
        // instead of printing the usage.
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

} // namespace

// Escaping leaves the line end in the format as the only one. The text is passed as an argument,
// so a "%" in a quoted file name is harmless.
void ReportError(const std::string& text) {
    // The texts it quotes come from the command line and the system: one line, whatever they hold.
    std::fprintf(stderr, "hlog: %s\n", platform::EscapeControlCharacters(text).c_str());
}

// `value` is written only on success; a caller's default survives a refused text.
bool ParseNumber(const std::string& text, long long minimum, long long maximum, long long& value) {
    // strtoll would skip leading white space and accept a "+", so the first character is checked
    // here. A lone "-" passes this test but fails below, where `end` still points at it.
    if (text.empty() || (text[0] != '-' && (text[0] < '0' || text[0] > '9')))
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // `end` must have reached the terminator: "12x" stops at the "x" and is refused.
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

int main(int argc, char** argv) {
    platform::Utf8Arguments utf8(argc, argv);
    // Replaced before any word is read, since the commands convert their arguments from UTF-8.
    argv = utf8.Values();
    // Also guards the lines below: argv[1] must exist, and argv + 2 must not lie beyond argc. With
    // exactly one word the argument list is empty.
    if (argc < 2) {
        ReportError("no command given (hlog --help lists the commands)");
        return kExitUsage;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    const bool known = command == "write" || command == "monitor" || command == "hexdump";
    // Handled before any command runs, so asking for help opens no file. Only a known command has
    // its words searched: "hlog foo --help" is reported as an unknown command.
    if (command == "--help" || command == "-h" || command == "help" || (known && AsksForHelp(args))) {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    if (command == "--version") {
        std::fputs("hlog " HARVESTOR_VERSION "\n", stdout);
        return kExitSuccess;
    }
    if (command == "write")
        return RunWriteCommand(args);
    if (command == "monitor")
        return RunMonitorCommand(args);
    if (command == "hexdump")
        return RunHexdumpCommand(args);
    // Reached only when no name matched, as each command above returns its own exit code.
    ReportError("unknown command '" + command + "' (hlog --help lists the commands)");
    return kExitUsage;
}
