/*
 * Looks up a command's usage text in a fixed table and tells whether a command line asks for help.
 * The two functions do not call each other: one scans words, the other maps a command name to its
 * text, so it is the caller that joins them and prints the result. Both compare whole words, case
 * included, and neither prints, allocates or changes anything. The table is built at compile time,
 * so no set-up call is needed and the functions can be called in any order.
 */
#include "tools/propset/CommandHelp.h"

#include <string_view>

namespace {

// One row of the table; both members refer to string literals, which live as long as the program,
// so a row owns nothing.
struct Help {
    std::string_view command;
    // A plain pointer rather than a view, so that CommandHelp can hand out a terminated string and
    // use null for "no such command".
    const char* text;
};

// The array takes its size from its rows, so a new command needs only a new row. The lines of one
// text are adjacent literals that the compiler joins; a comma between them would be one
// initializer too many and would not compile. Each text starts with "usage: propset" and the
// command's name and ends with a line end, so it can be printed without adding anything. The
// replicate text contains "%s": print these texts as data, never as a printf format.
constexpr Help kHelp[] = {
    {"show", "usage: propset show FILE\n"
             "Reads the XML document FILE and prints it as JSON: one entry named after the root\n"
             "element, holding the document's content. propset write takes that form back.\n"},
    {"write", "usage: propset write [--root NAME] [--depth N] JSONFILE XMLFILE\n"
              "Writes the set of JSONFILE under the root element NAME (default PrintersInfo) to XMLFILE\n"
              "as UTF-16LE without byte-order mark. When the set holds one entry only, a set named NAME,\n"
              "it is what propset show printed: that entry's content is written under NAME, so the\n"
              "document comes back as it was. Child sets deeper than N levels are left out (default and\n"
              "-1: every level).\n"},
    {"filter", "usage: propset filter [--exclude PATH]... IN OUT\n"
               "Removes the entries that the paths name (\"name\" at every level, \"A//B//name\" only below\n"
               "sets A and B) from the document IN, writes the rest to OUT and prints how many went.\n"},
    {"report", "usage: propset report [--full] INVENTORY OUT.html\n"
               "Writes a report of the inventory as one self-contained HTML file: when the inventory was\n"
               "written, an index and the printers in a table, then each printer folded with its papers\n"
               "drawn to scale, its bins, resolutions and GPD fragments. A report of more than 200\n"
               "printers leaves out the texts of fragments longer than 1024 bytes; --full keeps them.\n"},
    {"check-gpd", "usage: propset check-gpd [INVENTORY]\n"
                  "Checks every GPD fragment of INVENTORY (default nuvprintersdata.xml): braces, default\n"
                  "options, paper areas inside their pages. One line per failure and a summary; exit\n"
                  "status 1 when anything fails.\n"},
    {"diff", "usage: propset diff [--json] [--output FILE] OLD NEW\n"
             "Compares two inventories printer by printer, matched by name: the printers only in OLD,\n"
             "only in NEW, and for each printer in both every field that changed, with its old and new\n"
             "value and GPD fragments as unified diffs; --json gives the same as one JSON document,\n"
             "--output FILE writes it to FILE. Exit status 0 when they are the same, 1 when they\n"
             "differ, 2 on trouble.\n"},
    {"ppd", "usage: propset ppd INVENTORY DIR [PRINTER...]\n"
            "Writes one PPD file per printer record of INVENTORY (all, or those named by name or raw\n"
            "name) into DIR, named after the printer: its papers with their names, sizes and printable\n"
            "areas at every resolution (from the dump files beside INVENTORY), bins, resolutions,\n"
            "duplex, color, collate and staple choices and defaults, custom sizes where its extents\n"
            "allow them. PDF jobs go to the device unchanged. One line per file written. Nothing is\n"
            "written when a record cannot be made a PPD.\n"},
    {"export", "usage: propset export (--csv | --papers [--all-resolutions] | --json [--all-resolutions])\n"
               "                      [--output FILE] INVENTORY\n"
               "Writes the inventory for spreadsheets and programs: --csv a row per printer with the\n"
               "report's table columns, --papers a row per paper per printer with its size and printable\n"
               "area in millimetres at the default resolution (with --all-resolutions: per resolution,\n"
               "from the paper geometry files beside the inventory), both RFC 4180 CSV in UTF-8; --json\n"
               "plain JSON, {\"printers\": [{\"name\": ..., \"papers\": [...], ...}]}. --output FILE writes\n"
               "it to FILE.\n"},
    {"summary", "usage: propset summary [--width N] [--output FILE] INVENTORY\n"
                "Prints one line per printer (name, driver, colour, duplex, papers, bins, resolutions,\n"
                "default paper) in aligned columns that fit the terminal, or N columns (0: no limit),\n"
                "and a total line.\n"},
    {"replicate",
     "usage: propset replicate INVENTORY --device-uri TEMPLATE [--replace | --remove] [PRINTER...]\n"
     "Makes a replica queue of every printer record of INVENTORY (all, or those named) on the\n"
     "CUPS server that CUPS_SERVER names, with the PPD that propset ppd writes, through the\n"
     "server's CUPS-Add-Modify-Printer: named after the printer (characters a queue name cannot\n"
     "hold become '_', names that come out the same get -2, -3 ..., each told in one line), its\n"
     "device TEMPLATE with %s the printer's name, percent-encoded\n"
     "(harvestor-replica://HOST/printers/%s sends each job on to the original queue with its\n"
     "choices). A queue that exists is left as it is, unless --replace; --remove takes the\n"
     "queues away. Needs the server's administrator's rights, and says so when it lacks them.\n"},
    {"reg-write", "usage: propset reg-write [--depth N] [--flush] KEY FILE\n"
                  "Writes the set in FILE (the JSON form) under the registry key KEY. KEY is ROOT or\n"
                  "ROOT\\path, ROOT one of HKEY_CURRENT_USER (HKCU), HKEY_LOCAL_MACHINE (HKLM) and\n"
                  "HKEY_CLASSES_ROOT (HKCR).\n"},
    {"reg-read", "usage: propset reg-read [--depth N] KEY\n"
                 "Prints the set stored under the registry key KEY in the JSON form.\n"},
    {"reg-set", "usage: propset reg-set KEY NAME TYPE VALUE\n"
                "Writes one value NAME of TYPE (REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY,\n"
                "REG_MULTI_SZ, REG_NONE) under KEY, creating KEY when missing. NAME \"\" is the key's\n"
                "default value.\n"},
    {"reg-delete", "usage: propset reg-delete KEY [NAME]\n"
                   "Deletes the value NAME of KEY, or KEY with everything below it.\n"},
};

} // namespace

// Returns the text for an exact match and null otherwise, so the caller must test the result
// before printing it: "reg-read" is found, while "reg", "Show" and an empty name give null. The
// caller must not free the text.
const char* CommandHelp(std::string_view command) {
    // A linear search in table order. If two rows had the same command, the first would win and
    // the second would never be shown.
    for (const Help& help : kHelp)
        if (help.command == command)
            return help.text;
    return nullptr;
}

// True when "--help" or "-h" stands anywhere before the first "--". The words are not parsed as
// options, so the place of the request does not matter: "diff --json -h" asks for help just as
// "diff -h" does.
bool AsksForHelp(int argc, char** argv) {
    // Starts at 1, so argv[0] is never examined; an argc of 0 or 1 gives false without touching
    // argv.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Checked before the help words, since what follows "--" is meant literally: in "show --
        // -h" the "-h" is an operand and not a request.
        if (word == "--")
            return false;
        if (word == "--help" || word == "-h")
            return true;
    }
    return false;
}
