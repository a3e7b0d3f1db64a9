/*
 * Turns printer records of an inventory into replicas: PPD files in a folder, or queues on a CUPS
 * server. RunReplicaCommand looks the command up in kCommands and runs it through
 * RunReportingFailures, so the code here reports a failure by throwing. Both commands take their
 * records from SelectPrinters, read each with ReadReplicaPrinter and finish the PPD texts they
 * need in memory before the first change to disk or server. Ppd then stages its files and moves
 * them into place at the end; Replicate works queue by queue, so a failure leaves the queues
 * before it as they were made or removed.
 */
#include "tools/propset/ReplicaCommands.h"

#include "platform/files/File.h"
#include "platform/files/Path.h"
#include "platform/spooler/PrintQueueAdmin.h"
#include "platform/system/LastError.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Hex.h"
#include "platform/text/Utf.h"
#include "tools/propset/CommandSupport.h"
#include "tools/propset/InventoryReport.h"
#include "tools/propset/PaperGeometryLines.h"
#include "tools/propset/ReplicaPpd.h"
#include "tools/propset/ReplicaRecord.h"
#include "tools/propset/SetEntries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

using PropertySets::PropertySet;

namespace {

constexpr char kPpdUsage[] = "usage: propset ppd INVENTORY DIR [PRINTER...]";

std::string SystemText() {
    // The code is read before anything else, because the calls below may set another last error.
    const platform::DWORD code = platform::GetLastError();
    std::u16string text;
    if (!platform::FormatSystemMessage(code, text))
        return "system error " + std::to_string(code);
    // The text is put into the middle or the end of one-line messages, so its own line ends and
    // full stop are dropped.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u'.'))
        text.pop_back();
    return platform::Utf16ToUtf8(text);
}

// The folder of a file path ("" for a file of the current folder).
std::string FolderOf(const std::string& path) {
    const std::u16string wide = platform::Utf8ToUtf16(path);
    const std::size_t separator = platform::FindLastPathSeparator(wide);
    if (separator == std::u16string::npos)
        return "";
    // A separator at 0 still keeps one character: "/inv" gives "/", since "" would mean the
    // current folder. "/a/inv" has its last separator at 2 and gives "/a".
    return platform::Utf16ToUtf8(wide.substr(0, std::max<std::size_t>(separator, 1)));
}

// One selected record with what depends on its place in the whole inventory, so that the callers
// need not walk the document again.
struct SelectedPrinter {
    std::string entryName;
    PropertySet record;
    std::string dumpStem; // the name of its dump files, without their extensions
};

// The records of the inventory at `path` that `names` select (all without names), after the
// inventory has been checked whole. A name that selects no printer is a failure.
std::vector<SelectedPrinter> SelectPrinters(const std::string& path, const std::vector<std::string>& names) {
    ComSession com;
    const PropertySet document = LoadDocument(path);
    try {
        // Called for its check alone, the result is dropped. The loops below look fields up with
        // Find and pass over missing ones, so a malformed inventory has to be stopped here.
        ReadInventoryReport(document);
    } catch (const InventoryFault& fault) {
        throw CommandError(path + ": " + fault.what());
    }
    const SetEntries top(document);
    // Stays empty when the document has no entries or its first entry is no set; the command then
    // ends at one of the two failures at the bottom.
    PropertySet printers;
    if (!top.empty() && top.begin()->IsSet())
        printers = SetEntries(top.begin()->child).ChildSet("Printers");
    // The dump files' names depend on the printers before each one, selected or not.
    std::vector<std::string> rawNames;
    for (const SetEntry& entry : SetEntries(printers)) {
        const SetEntries record(entry.child);
        const SetEntry* rawName = record.Find("RawName");
        const SetEntry* name = record.Find("Name");
        // One name is pushed for every entry, an empty one if need be, because the stems are
        // matched to the printers by position below.
        rawNames.push_back(rawName ? rawName->text : name ? name->text : std::string());
    }
    const std::vector<std::string> stems = PaperGeometryFileStems(rawNames);
    std::vector<SelectedPrinter> selected;
    std::set<std::string> found;
    std::size_t index = 0;
    for (const SetEntry& entry : SetEntries(printers)) {
        // The index moves on for printers that are not selected too; skipping them would give
        // later printers the dump files of others.
        const std::string& stem = stems[index++];
        const SetEntries record(entry.child);
        const SetEntry* name = record.Find("Name");
        const SetEntry* rawName = record.Find("RawName");
        bool wanted = names.empty();
        // The loop runs on after a match, so that every operand naming this printer counts as
        // found. A printer given by both its Name and its RawName is still selected once, and a
        // name shared by several printers selects them all.
        for (const std::string& wantedName : names)
            if ((name && name->text == wantedName) || (rawName && rawName->text == wantedName)) {
                wanted = true;
                found.insert(wantedName);
            }
        if (wanted)
            selected.push_back({entry.name, entry.child, stem});
    }
    for (const std::string& wantedName : names)
        if (!found.count(wantedName))
            throw CommandError(path + ": no printer named \"" + wantedName + "\"");
    // Reached with an empty list only when no names were given, as each given name has selected
    // something by now.
    if (selected.empty())
        throw CommandError(path + ": the inventory holds no printer");
    return selected;
}

// A file written whole into a folder under a fresh name, and put in its place only when every file
// of the command is written: nothing is ever written through a name that is already there (a
// symbolic link planted in the folder is replaced, not followed).
class StagedFile {
public:
    StagedFile(std::string folder, std::string name) : m_folder(std::move(folder)), m_name(std::move(name)) {}
    // The files live in a vector that moves them when it grows. The source gives up its claim on
    // the staged file, or its destructor would delete the file the new object is to commit.
    StagedFile(StagedFile&& other) noexcept
        : m_folder(std::move(other.m_folder)), m_name(std::move(other.m_name)), m_staged(other.m_staged) {
        other.m_staged = false;
    }
    // Runs on every way out: a file still staged belongs to a command that failed, and is removed.
    // After Commit the flag is down and the final file stays.
    ~StagedFile() {
        if (m_staged)
            platform::DeleteFileW(Wide(StagingPath()).c_str());
    }

    std::string Path() const { return m_folder + "/" + m_name; }

    void Write(const std::string& bytes) {
        const std::u16string staging = Wide(StagingPath());
        platform::DeleteFileW(staging.c_str()); // one left by a killed run
        // CREATE_NEW fails if the name is there again after the deletion, so an existing file is
        // never opened for writing here.
        platform::ScopedHandle file(platform::CreateFileW(staging.c_str(), platform::GENERIC_WRITE, 0,
                                                          nullptr, platform::CREATE_NEW,
                                                          platform::FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            throw CommandError(StagingPath() + ": cannot be created: " + SystemText());
        // Set as soon as the file exists and before any byte is written, so that a failed write is
        // cleaned up too. It stays down when creation fails, as there is then no file of ours to
        // delete.
        m_staged = true;
        platform::DWORD written = 0;
        // A write that succeeds but takes fewer bytes counts as a failure. That also catches a
        // size cut short by the cast, as the count is compared with the full size.
        const bool ok = platform::WriteFile(file.Get(), bytes.data(),
                                            static_cast<platform::DWORD>(bytes.size()), &written, nullptr) &&
                        written == bytes.size();
        // The error text is taken before the handle is closed, since closing may change the last
        // error. The handle is closed before the throw, so the destructor deletes a file that is
        // no longer open.
        const std::string failure = ok ? "" : SystemText();
        file.Reset();
        if (!ok)
            throw CommandError(StagingPath() + ": cannot be written: " + failure);
    }

    // Moves the staged file over whatever has the final name. Call it once after a successful
    // Write; if the move fails the flag stays up and the destructor removes the staged file.
    void Commit() {
        if (!platform::MoveFileExW(Wide(StagingPath()).c_str(), Wide(Path()).c_str(),
                                   platform::MOVEFILE_REPLACE_EXISTING))
            throw CommandError(Path() + ": cannot be put in place: " + SystemText());
        m_staged = false;
    }

private:
    static std::u16string Wide(const std::string& path) { return platform::Utf8ToUtf16(path); }
    // In the same folder as the final file, so that the move stays within one folder.
    std::string StagingPath() const { return m_folder + "/." + m_name + ".partial"; }

    std::string m_folder, m_name;
    bool m_staged = false;
};

// propset ppd INVENTORY DIR [PRINTER...]
int Ppd(int argc, char** argv) {
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) == 0 && word != "--")
            throw UsageError(kPpdUsage);
        if (word != "--")
            operands.push_back(word);
    }
    if (operands.size() < 2)
        throw UsageError(kPpdUsage);
    const std::string inventory = operands[0];
    std::string folder = operands[1];
    // Trailing slashes go, so that the paths printed and joined have one separator; a folder of
    // "/" alone is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::vector<std::string> names(operands.begin() + 2, operands.end());

    std::vector<SelectedPrinter> printers = SelectPrinters(inventory, names);
    struct Made {
        ReplicaPrinter printer;
        ReplicaPpd ppd;
    };
    // All PPD texts are made before the folder is looked at or created, so a record that cannot be
    // replicated leaves the disk as it was.
    std::vector<Made> made;
    for (const SelectedPrinter& selected : printers) {
        try {
            ReplicaPrinter printer = ReadReplicaPrinter(selected.entryName, selected.record,
                                                        FolderOf(inventory), selected.dumpStem);
            ReplicaPpd ppd = MakeReplicaPpd(printer);
            made.push_back({std::move(printer), std::move(ppd)});
        } catch (const ReplicaFault& fault) {
            throw CommandError(inventory + ": " + fault.what());
        }
    }

    const std::u16string wideFolder = platform::Utf8ToUtf16(folder);
    // Any failure to read the attributes is taken as a missing folder; if it was something else,
    // the creation fails as well and its error is the one reported.
    const platform::DWORD attributes = platform::GetFileAttributesW(wideFolder.c_str());
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) {
        if (!platform::CreateDirectoryW(wideFolder.c_str(), nullptr))
            throw CommandError(folder + ": cannot be created: " + SystemText());
    } else if (!(attributes & platform::FILE_ATTRIBUTE_DIRECTORY)) {
        throw CommandError(folder + ": is not a folder");
    }

    // One file per printer, named from its name; names that come out the same get -2, -3 ...
    std::vector<StagedFile> files;
    // Holds lower-case names, so that two files do not fall together where case is ignored:
    // "Office A" and "office a" become Office_A.ppd and office_a-2.ppd.
    std::set<std::string> taken;
    std::string out;
    for (const Made& one : made) {
        const std::string stem = SafeFileStem(one.printer.rawName);
        std::string name = stem + ".ppd";
        auto folded = [](std::string text) {
            platform::LowerAsciiInPlace(text);
            return text;
        };
        for (int n = 2; taken.count(folded(name)); ++n)
            name = stem + "-" + std::to_string(n) + ".ppd";
        taken.insert(folded(name));
        // The object is in the vector before it writes, so an exception from this or a later file
        // unwinds through the destructors of all staged files.
        files.emplace_back(folder, name);
        files.back().Write(one.ppd.text);
        out += one.printer.rawName + ": " + files.back().Path() + "\n";
        for (const std::string& approximation : one.ppd.approximations)
            out += one.printer.rawName + ": " + approximation + "\n";
    }
    // Starts only when every file is written. A move that fails here leaves the files already
    // moved in place and removes the rest, and nothing is printed to standard output.
    for (StagedFile& file : files)
        file.Commit();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

constexpr char kReplicateUsage[] =
    "usage: propset replicate INVENTORY --device-uri TEMPLATE [--replace | --remove] [PRINTER...]";

// A queue name that CUPS takes: ASCII letters, digits, '-', '_' and '.', every other character as
// '_', at most 127 bytes, never empty.
std::string QueueName(const std::string& printerName) {
    std::string name;
    for (char c : printerName)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    // Each byte of the name gives one byte here, so the cut cannot split a character.
    if (name.size() > 127)
        name.resize(127);
    if (name.empty())
        name = "_";
    return name;
}

// The device URI of a printer from the template: its one "%s" becomes the printer's name,
// percent-encoded, so that no name can change what the URI says beyond its own place; "%%" is
// a percent sign. A template with another '%', white space or control characters, or no scheme is
// refused.
std::string DeviceUri(const std::string& templateText, const std::string& printerName) {
    // Relies on CheckDeviceTemplate having passed the template, since a stray '%' would be copied
    // as it is. For "ipp:%s" and the printer "Lab 2" the result is "ipp:Lab%202".
    std::string uri;
    for (std::size_t i = 0; i < templateText.size(); ++i) {
        const char c = templateText[i];
        if (c == '%' && i + 1 < templateText.size() && templateText[i + 1] == 's') {
            for (unsigned char u : printerName) {
                if (std::isalnum(u) || u == '-' || u == '.' || u == '_' || u == '~') {
                    uri += static_cast<char>(u);
                } else {
                    uri += '%';
                    uri += platform::HexDigit(u >> 4);
                    uri += platform::HexDigit(u);
                }
            }
            ++i;
        } else if (c == '%' && i + 1 < templateText.size() && templateText[i + 1] == '%') {
            // Written in its encoded form, because a bare '%' in a URI would start an escape.
            uri += "%25";
            ++i;
        } else {
            uri += c;
        }
    }
    return uri;
}

// Scans in the same steps as DeviceUri, two characters at a '%', so that both read "%%s" as a
// percent sign and an 's'. A template without %s passes, and all queues then share one device.
void CheckDeviceTemplate(const std::string& templateText) {
    std::size_t names = 0;
    for (std::size_t i = 0; i < templateText.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(templateText[i]);
        if (c <= 0x20 || c == 0x7F)
            throw UsageError("the device URI template holds white space or a control character");
        if (c == '%') {
            const char next = i + 1 < templateText.size() ? templateText[i + 1] : '\0';
            if (next != 's' && next != '%')
                throw UsageError("the device URI template may hold only %s (the printer's name) and %%");
            names += next == 's';
            ++i;
        }
    }
    // The part before the first colon must be a scheme: a letter, then letters, digits, '+', '-'
    // or '.'. For "ipp:%s" the first character outside the set is the colon itself at 3, which is
    // not below 3, so it passes; for "a/b:c" it is the slash at 1, below 3, and the template is
    // refused.
    const std::size_t colon = templateText.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(templateText[0])) ||
        templateText.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") <
            colon)
        throw UsageError("the device URI template is no URI (SCHEME:...)");
    if (names > 1)
        throw UsageError("the device URI template holds %s more than once");
}

// `what` is a verb phrase that completes "refuses to ...", such as "remove queue X".
std::string AdminFailure(const platform::QueueAdminOutcome& outcome, const std::string& what) {
    const std::string server = "the CUPS server " + platform::PrintServerName();
    switch (outcome.result) {
    case platform::QueueAdminResult::NotAuthorized:
        return server + " refuses to " + what + ": it takes that only with its administrator's rights (" +
               outcome.message + ")";
    case platform::QueueAdminResult::Unreachable:
        return server + " cannot be reached: " + outcome.message;
    case platform::QueueAdminResult::Unsupported:
        return "replica queues cannot be made here: " + outcome.message;
    default:
        return server + " refuses to " + what + ": " + outcome.message;
    }
}

// propset replicate INVENTORY --device-uri TEMPLATE [--replace | --remove] [PRINTER...]
int Replicate(int argc, char** argv) {
    std::vector<std::string> operands;
    std::string deviceTemplate;
    bool haveTemplate = false, replace = false, remove = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Words after "--" are operands even if they begin with dashes, and so is a word with a
        // single dash before it.
        if (optionsEnded || word.rfind("--", 0) != 0) {
            operands.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--replace") {
            replace = true;
        } else if (word == "--remove") {
            // Repeating this flag or --replace is harmless, but a second --device-uri, or one
            // without a value, falls through to the usage failure.
            remove = true;
        } else if (word == "--device-uri" && i + 1 < argc && !haveTemplate) {
            deviceTemplate = argv[++i];
            haveTemplate = true;
        } else if (word.rfind("--device-uri=", 0) == 0 && !haveTemplate) {
            // 13 is the length of "--device-uri=".
            deviceTemplate = word.substr(13);
            haveTemplate = true;
        } else {
            throw UsageError(kReplicateUsage);
        }
    }
    // Making queues needs a template; removing them does not, but one given with --remove is still
    // checked below.
    if (operands.empty() || (replace && remove) || (!haveTemplate && !remove))
        throw UsageError(kReplicateUsage);
    if (haveTemplate)
        CheckDeviceTemplate(deviceTemplate);
    const std::string inventory = operands[0];
    const std::vector<std::string> names(operands.begin() + 1, operands.end());

    // Every queue is worked out before the server is asked anything.
    struct Replica {
        ReplicaPrinter printer;
        platform::PrintQueueSpec spec;
        std::string note; // why its name is not the printer's
    };
    std::vector<Replica> replicas;
    // --remove works its names out by the same steps, so the same inventory and the same selection
    // lead back to the same queues.
    std::set<std::string> taken;
    for (const SelectedPrinter& selected : SelectPrinters(inventory, names)) {
        Replica replica;
        try {
            replica.printer = ReadReplicaPrinter(selected.entryName, selected.record, FolderOf(inventory),
                                                 selected.dumpStem);
            // A removal needs the queue's name alone, so no PPD is made for it.
            if (!remove)
                replica.spec.ppdText = MakeReplicaPpd(replica.printer).text;
        } catch (const ReplicaFault& fault) {
            throw CommandError(inventory + ": " + fault.what());
        }
        const std::string& name = replica.printer.name;
        const std::string base = QueueName(name);
        std::string queue = base;
        auto folded = [](std::string text) {
            platform::LowerAsciiInPlace(text);
            return text;
        };
        // The base is cut to 120 so that the dash and up to six digits stay within 127 bytes.
        // Names are compared without case: "Lab 1" and "lab_1" give Lab_1 and lab_1-2.
        for (int n = 2; taken.count(folded(queue)); ++n)
            queue = base.substr(0, 120) + "-" + std::to_string(n);
        taken.insert(folded(queue));
        if (queue != base)
            replica.note = "queue " + queue + " (" + base + " is another printer's)";
        else if (queue != name)
            replica.note =
                "queue " + queue + " (a queue name cannot hold every character of the printer's name)";
        replica.spec.name = queue;
        if (haveTemplate)
            replica.spec.deviceUri = DeviceUri(deviceTemplate, name);
        // A recorded comment is used even when it is empty; the printer's name stands in only
        // where none was recorded.
        replica.spec.info = replica.printer.hasComment ? replica.printer.comment : name;
        replica.spec.location = replica.printer.location;
        replicas.push_back(std::move(replica));
    }

    // From here on the server is changed, one queue at a time, and a throw undoes nothing done for
    // the queues before.
    for (const Replica& replica : replicas) {
        const std::string& queue = replica.spec.name;
        const std::string label = replica.printer.name + ": ";
        if (!replica.note.empty())
            std::printf("%s%s\n", label.c_str(), replica.note.c_str());
        const platform::QueueAdminOutcome found = platform::FindPrintQueue(queue);
        // Done means that the queue exists and NotFound that it does not; any other answer leaves
        // that open, so the command stops before it changes this queue.
        if (found.result != platform::QueueAdminResult::Done &&
            found.result != platform::QueueAdminResult::NotFound)
            throw CommandError(AdminFailure(found, "say whether it has queue " + queue));
        const bool exists = found.result == platform::QueueAdminResult::Done;
        if (remove) {
            if (!exists) {
                std::printf("%sno queue %s to remove\n", label.c_str(), queue.c_str());
                continue;
            }
            const platform::QueueAdminOutcome removed = platform::DeletePrintQueue(queue);
            if (removed.result != platform::QueueAdminResult::Done)
                throw CommandError(AdminFailure(removed, "remove queue " + queue));
            std::printf("%squeue %s removed\n", label.c_str(), queue.c_str());
            continue;
        }
        if (exists && !replace) {
            std::printf("%squeue %s exists: left as it is (--replace replaces it)\n", label.c_str(),
                        queue.c_str());
            continue;
        }
        const platform::QueueAdminOutcome added = platform::AddPrintQueue(replica.spec);
        // `exists` still tells how things stood before the call. A queue that was there before is
        // not deleted after a failed replacement.
        if (added.result != platform::QueueAdminResult::Done) {
            // A new queue is made whole or not at all.
            if (!exists)
                platform::DeletePrintQueue(queue);
            throw CommandError(AdminFailure(added, "make queue " + queue));
        }
        std::printf("%squeue %s %s, device %s\n", label.c_str(), queue.c_str(), exists ? "replaced" : "made",
                    replica.spec.deviceUri.c_str());
        // Flushed at once, so that the line is out before the next request to the server, which
        // may take long or fail.
        std::fflush(stdout);
    }
    return 0;
}

struct Command {
    std::string_view name;
    int (*run)(int argc, char** argv);
};

// Both functions below search this table, so a new command needs one entry here. Each handler gets
// the command name as argv[0] and reads its words from 1.
constexpr Command kCommands[] = {{"ppd", Ppd}, {"replicate", Replicate}};

} // namespace

bool IsReplicaCommand(std::string_view name) {
    return std::any_of(std::begin(kCommands), std::end(kCommands),
                       [name](const Command& command) { return command.name == name; });
}

int RunReplicaCommand(int argc, char** argv) {
    for (const Command& command : kCommands)
        if (argc > 0 && command.name == argv[0])
            return RunReportingFailures(command.run, argc, argv, 1);
    std::cerr << "propset: unknown command " << (argc > 0 ? argv[0] : "") << '\n';
    return 1;
}
