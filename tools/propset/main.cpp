// propset: shows, writes and filters the XML form of property sets (inventory files), and reads and
// writes their registry form.
#include "platform/system/Process.h"
#include "tools/propset/CommandHelp.h"
#include "tools/propset/CommandSupport.h"
#include "tools/propset/InventoryCommands.h"
#include "tools/propset/RegistryCommands.h"
#include "tools/propset/ReplicaCommands.h"
#include "tools/propset/XmlCommands.h"

#include <cstdio>
#include <string_view>

namespace {

// One string made of adjacent literals, so each line must carry its own "\n". It is written out as
// it stands and not used as a format, which is why the "%s" in the text about replicate needs no
// escaping; printing it with printf would make that a conversion without an argument.
constexpr char kUsage[] =
    "usage: propset COMMAND ARGUMENTS\n"
    "\n"
    "XML documents (the form of the inventory file):\n"
    "  show FILE                        read the document and print it as JSON: one entry named\n"
    "                                   after the root element, holding the document's content\n"
    "  write [--root NAME] [--depth N] JSONFILE XMLFILE\n"
    "                                   write the set of JSONFILE under the root element NAME\n"
    "                                   (default PrintersInfo) as UTF-16LE without byte-order mark;\n"
    "                                   child sets deeper than N levels are left out (default and -1:\n"
    "                                   every level)\n"
    "  filter [--exclude PATH]... IN OUT\n"
    "                                   remove the entries that the paths name (\"name\" at every\n"
    "                                   level, \"A//B//name\" only below sets A and B) from the\n"
    "                                   document IN, write the rest to OUT and print how many went\n"
    "\n"
    "Inventory files (nuvprintersdata.xml):\n"
    "  report INVENTORY OUT.html        write a report of the inventory as one self-contained HTML\n"
    "                                   file: the printers in a table, their papers drawn to scale,\n"
    "                                   their bins, resolutions and GPD fragments\n"
    "  diff [--json] [--output FILE] OLD NEW\n"
    "                                   compare two inventories: printers matched by name, listed as\n"
    "                                   added, removed or changed, with each changed field's old and\n"
    "                                   new value and GPD fragments as unified diffs. Exit status 0\n"
    "                                   when they are the same, 1 when they differ, 2 on trouble\n"
    "  export (--csv | --papers [--all-resolutions] | --json [--all-resolutions]) [--output FILE]\n"
    "         INVENTORY                 the inventory for spreadsheets (CSV: a row per printer with\n"
    "                                   the report's columns, or a row per paper in millimetres at the\n"
    "                                   default resolution, or per resolution from the paper geometry\n"
    "                                   files beside the inventory) and for programs (plain JSON)\n"
    "  summary [--width N] [--output FILE] INVENTORY\n"
    "                                   one line per printer in aligned columns that fit the terminal\n"
    "                                   (or N columns), and a total line\n"
    "  check-gpd [INVENTORY]            check every GPD fragment (braces, default options, paper\n"
    "                                   areas inside their pages); one line per failure and a\n"
    "                                   summary. Exit status 1 when anything fails\n"
    "\n"
    "Replica queues (printers elsewhere with the same choices):\n"
    "  ppd INVENTORY DIR [PRINTER...]   write a PPD file per printer record (all, or those named) into\n"
    "                                   DIR, named after the printer: its papers with their printable\n"
    "                                   areas, bins, resolutions, duplex, color, collate and staple\n"
    "                                   choices and defaults; PDF jobs go to the device unchanged\n"
    "  replicate INVENTORY --device-uri TEMPLATE [--replace | --remove] [PRINTER...]\n"
    "                                   make (or remove) a replica queue of each printer on the CUPS\n"
    "                                   server, with that PPD and the device TEMPLATE (%s: the\n"
    "                                   printer's name)\n"
    "\n"
    "Registry form of a set:\n"
    "  reg-write, reg-read, reg-set, reg-delete\n"
    "                                   write, read, change and delete it\n"
    "\n"
    "JSON form of a set: {\"NAME\": {\"type\": \"PT_UINT32\", \"value\": 7}, ...} with the types PT_SET\n"
    "(an object of entries, or null), PT_UINT32, PT_INT32, PT_UINT64, PT_STRING, PT_WSTRING,\n"
    "PT_WSTRING_PRESERVE and PT_BINARY (base64 text).\n"
    "\n"
    "propset COMMAND --help prints the usage of one command; propset --version the version.\n"
    "\n"
    "Exit status: 0 on success, 1 after one line on standard error for a failure, 2 after one\n"
    "line on standard error for a command line that is wrong (unknown command or option).\n";

} // namespace

int main(int argc, char** argv) {
    // Declared at the level of main itself, so that it lives until the last command has returned
    // and what Values() gives can be used throughout.
    platform::Utf8Arguments utf8(argc, argv);
    // From here on argv means the converted words. Every test and every command below depends on
    // this, so nothing should read argv above this line.
    argv = utf8.Values();
    // Must come before argv[1] is read as a command name. The message goes to standard error,
    // which leaves standard output empty for a caller that captures it.
    if (argc < 2) {
        std::fputs("propset: no command given (propset --help lists the commands)\n", stderr);
        return kExitUsage;
    }
    // A view, so that the comparisons below are by content; comparing the char pointers themselves
    // would compare addresses.
    const std::string_view command = argv[1];
    // Only the first word counts here: "propset help show" prints this general text, while
    // "propset show --help" is handled further down.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    if (command == "--version") {
        // HARVESTOR_VERSION has to be a macro that expands to a string literal, because it is
        // joined to its neighbours at compile time.
        std::fputs("propset " HARVESTOR_VERSION "\n", stdout);
        return kExitSuccess;
    }
    // Comes before the dispatch, so that a request for help does not run the command. Without it
    // "propset show --help" would reach the option parser of show, which rejects --help as an
    // unknown option. A null help text skips the second test and lets the command go on to the
    // dispatch.
    if (const char* help = CommandHelp(command); help && AsksForHelp(argc - 1, argv + 1)) {
        std::fputs(help, stdout);
        return kExitSuccess;
    }
    // Matches the prefix only, so a name such as "reg-other" also goes to the registry commands
    // and does not reach the message at the end of main.
    if (command.rfind("reg-", 0) == 0)
        return RunRegistryCommand(argc - 1, argv + 1);
    // The tests run in order and the first group that claims a name gets it, so a new command
    // needs a name that no earlier group accepts. Each group receives the words without the
    // program name: "propset show a.xml" has argc 3 here and arrives as argc 2, with "show" in
    // argv[0].
    if (IsXmlCommand(command))
        return RunXmlCommand(argc - 1, argv + 1);
    // The group's result is returned unchanged as the exit status, so a command can give a status
    // a meaning of its own, as the usage text describes for diff and check-gpd.
    if (IsInventoryCommand(command))
        return RunInventoryCommand(argc - 1, argv + 1);
    if (IsReplicaCommand(command))
        return RunReplicaCommand(argc - 1, argv + 1);
    // Reached only when no group took the name. It prints argv[1] rather than `command`, since
    // "%s" needs a terminated C string and cannot take a string_view.
    std::fprintf(stderr, "propset: unknown command \"%s\" (propset --help lists the commands)\n", argv[1]);
    return kExitUsage;
}
