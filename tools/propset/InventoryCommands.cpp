/*
 * Runs the two inventory commands of propset and maps a command name to its function through one
 * table. RunInventoryCommand finds the row and starts the function under RunReportingFailures,
 * because both functions throw CommandError for wrong usage instead of returning a status. Both
 * load the document inside a ComSession; one renders it to an HTML file, the other prints the
 * result of the GPD checks.
 */
#include "tools/propset/InventoryCommands.h"

#include "tools/propset/CommandSupport.h"
#include "tools/propset/FileBytes.h"
#include "tools/propset/GpdRules.h"
#include "tools/propset/InventoryReport.h"
#include "tools/propset/ReportHtml.h"
#include "tools/propset/SetEntries.h"

#include <cstdio>
#include <iostream>
#include <string>

using PropertySets::PropertySet;

namespace {

// propset report INVENTORY OUT.html. The whole document is made in memory and then replaces OUT,
// so a damaged inventory or a failed write leaves no partial report (and an older one intact).
int Report(int argc, char** argv) {
    // The count includes the command name in argv[0]. A first argument that starts with -- is
    // taken for a mistyped option, not for a file name.
    if (argc != 3 || std::string_view(argv[1]).rfind("--", 0) == 0)
        throw CommandError("usage: propset report INVENTORY OUT.html");
    const std::string inventoryPath = argv[1];
    const std::string outPath = argv[2];
    InventoryReport report;
    {
        // The session is declared before the document, so the document is released while the
        // session is still open. The report is declared outside the block because it is rendered
        // after both are gone.
        ComSession com;
        const PropertySet document = LoadDocument(inventoryPath);
        try {
            report = ReadInventoryReport(document);
        } catch (const InventoryFault& fault) {
            // InventoryFault knows the place inside the document but not the file, so the path is
            // put in front here.
            throw CommandError(inventoryPath + ": " + fault.what());
        }
    }
    const std::string html = RenderReportHtml(report, inventoryPath);
    std::string error;
    if (!ReplaceFileBytes(outPath, html, error))
        throw CommandError(outPath + ": " + error);
    return 0;
}

// propset check-gpd [INVENTORY]: the fragment checks, one line per failure and a summary line, in
// the words of scripts/check-gpd.py.
int CheckGpd(int argc, char** argv) {
    if (argc > 2)
        throw CommandError("usage: propset check-gpd [INVENTORY]");
    const std::string path = argc == 2 ? argv[1] : "nuvprintersdata.xml";
    ComSession com;
    const PropertySet document = LoadDocument(path);
    const SetEntries top(document);
    PropertySet printers;
    // An empty document leaves `printers` without entries, and the summary line then counts 0
    // printers.
    if (!top.empty())
        printers = SetEntries(top.begin()->child).ChildSet("Printers");
    std::size_t records = 0, fragments = 0, failures = 0;
    std::string out;
    for (const SetEntry& entry : SetEntries(printers)) {
        // An entry that is a value is checked as an empty record, so it still counts as a printer
        // and gets its own result.
        const PrinterGpdCheck check =
            CheckPrinterGpd(entry.name, entry.IsSet() ? entry.child : PropertySet());
        ++records;
        fragments += check.fragmentsChecked;
        for (const GpdFailure& failure : check.failures)
            out += check.label + ": " + failure.fragment + ": " + failure.problem + "\n";
        failures += check.failures.size();
    }
    out += std::to_string(records) + " printers, " + std::to_string(fragments) + " GPD fragments checked, " +
           std::to_string(failures) + " failures\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return failures ? 1 : 0;
}

struct Command {
    std::string_view name;
    int (*run)(int argc, char** argv);
};

// Both lookups below read this table, so a new command needs a row here and no other change to be
// found.
constexpr Command kCommands[] = {{"report", Report}, {"check-gpd", CheckGpd}};

} // namespace

bool IsInventoryCommand(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name)
            return true;
    return false;
}

int RunInventoryCommand(int argc, char** argv) {
    for (const Command& command : kCommands)
        if (argc > 0 && command.name == argv[0])
            return RunReportingFailures(command.run, argc, argv);
    std::cerr << "propset: unknown command " << (argc > 0 ? argv[0] : "") << '\n';
    return 1;
}
