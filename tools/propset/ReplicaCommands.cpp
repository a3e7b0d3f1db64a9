#include "tools/propset/ReplicaCommands.h"

#include "platform/files/File.h"
#include "platform/files/Path.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"
#include "tools/propset/CommandSupport.h"
#include "tools/propset/InventoryReport.h"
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
    const platform::DWORD code = platform::GetLastError();
    std::u16string text;
    if (!platform::FormatSystemMessage(code, text))
        return "system error " + std::to_string(code);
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
    return platform::Utf16ToUtf8(wide.substr(0, std::max<std::size_t>(separator, 1)));
}

struct SelectedPrinter {
    std::string entryName;
    PropertySet record;
};

// The records of the inventory at `path` that `names` select (all without names), after the
// inventory has been checked whole. A name that selects no printer is a failure.
std::vector<SelectedPrinter> SelectPrinters(const std::string& path, const std::vector<std::string>& names) {
    ComSession com;
    const PropertySet document = LoadDocument(path);
    try {
        ReadInventoryReport(document);
    } catch (const InventoryFault& fault) {
        throw CommandError(path + ": " + fault.what());
    }
    const SetEntries top(document);
    PropertySet printers;
    if (!top.empty() && top.begin()->IsSet())
        printers = SetEntries(top.begin()->child).ChildSet("Printers");
    std::vector<SelectedPrinter> selected;
    std::set<std::string> found;
    for (const SetEntry& entry : SetEntries(printers)) {
        const SetEntries record(entry.child);
        const SetEntry* name = record.Find("Name");
        const SetEntry* rawName = record.Find("RawName");
        bool wanted = names.empty();
        for (const std::string& wantedName : names)
            if ((name && name->text == wantedName) || (rawName && rawName->text == wantedName)) {
                wanted = true;
                found.insert(wantedName);
            }
        if (wanted)
            selected.push_back({entry.name, entry.child});
    }
    for (const std::string& wantedName : names)
        if (!found.count(wantedName))
            throw CommandError(path + ": no printer named \"" + wantedName + "\"");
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
    StagedFile(StagedFile&& other) noexcept
        : m_folder(std::move(other.m_folder)), m_name(std::move(other.m_name)), m_staged(other.m_staged) {
        other.m_staged = false;
    }
    ~StagedFile() {
        if (m_staged)
            platform::DeleteFileW(Wide(StagingPath()).c_str());
    }

    std::string Path() const { return m_folder + "/" + m_name; }

    void Write(const std::string& bytes) {
        const std::u16string staging = Wide(StagingPath());
        platform::DeleteFileW(staging.c_str()); // one left by a killed run
        platform::HANDLE file =
            platform::CreateFileW(staging.c_str(), platform::GENERIC_WRITE, 0, nullptr, platform::CREATE_NEW,
                                  platform::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            throw CommandError(StagingPath() + ": cannot be created: " + SystemText());
        m_staged = true;
        platform::DWORD written = 0;
        const bool ok = platform::WriteFile(file, bytes.data(), static_cast<platform::DWORD>(bytes.size()),
                                            &written, nullptr) &&
                        written == bytes.size();
        const std::string failure = ok ? "" : SystemText();
        platform::CloseHandle(file);
        if (!ok)
            throw CommandError(StagingPath() + ": cannot be written: " + failure);
    }

    void Commit() {
        if (!platform::MoveFileExW(Wide(StagingPath()).c_str(), Wide(Path()).c_str(),
                                   platform::MOVEFILE_REPLACE_EXISTING))
            throw CommandError(Path() + ": cannot be put in place: " + SystemText());
        m_staged = false;
    }

private:
    static std::u16string Wide(const std::string& path) { return platform::Utf8ToUtf16(path); }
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
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::vector<std::string> names(operands.begin() + 2, operands.end());

    std::vector<SelectedPrinter> printers = SelectPrinters(inventory, names);
    struct Made {
        ReplicaPrinter printer;
        ReplicaPpd ppd;
    };
    std::vector<Made> made;
    for (const SelectedPrinter& selected : printers) {
        try {
            ReplicaPrinter printer =
                ReadReplicaPrinter(selected.entryName, selected.record, FolderOf(inventory));
            ReplicaPpd ppd = MakeReplicaPpd(printer);
            made.push_back({std::move(printer), std::move(ppd)});
        } catch (const ReplicaFault& fault) {
            throw CommandError(inventory + ": " + fault.what());
        }
    }

    const std::u16string wideFolder = platform::Utf8ToUtf16(folder);
    const platform::DWORD attributes = platform::GetFileAttributesW(wideFolder.c_str());
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) {
        if (!platform::CreateDirectoryW(wideFolder.c_str(), nullptr))
            throw CommandError(folder + ": cannot be created: " + SystemText());
    } else if (!(attributes & platform::FILE_ATTRIBUTE_DIRECTORY)) {
        throw CommandError(folder + ": is not a folder");
    }

    // One file per printer, named from its name; names that come out the same get -2, -3 ...
    std::vector<StagedFile> files;
    std::set<std::string> taken;
    std::string out;
    for (const Made& one : made) {
        const std::string stem = SafeFileStem(one.printer.rawName);
        std::string name = stem + ".ppd";
        auto folded = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        };
        for (int n = 2; taken.count(folded(name)); ++n)
            name = stem + "-" + std::to_string(n) + ".ppd";
        taken.insert(folded(name));
        files.emplace_back(folder, name);
        files.back().Write(one.ppd.text);
        out += one.printer.rawName + ": " + files.back().Path() + "\n";
        for (const std::string& approximation : one.ppd.approximations)
            out += one.printer.rawName + ": " + approximation + "\n";
    }
    for (StagedFile& file : files)
        file.Commit();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

struct Command {
    std::string_view name;
    int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {{"ppd", Ppd}};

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
