// Runs the harvestor program on a printer description written by the test, in a folder of its
// own, and reads back what it wrote.
#pragma once

#include "general/propertysets/PropertySet.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {
class ChildProcess;
class TempFolder;
struct ProcessOptions;
} // namespace testsupport

struct HarvestorResult {
    bool exited = false;       // false when it was killed
    int exitCode = -1;         // as the system reports it: testsupport::ExitCodeSeenByParent(-1) for -1
    bool killedItself = false; // it ended at the write point given to StopAtWrite
    std::string out;
    std::string err;
};

class HarvestorRun {
public:
    HarvestorRun();
    ~HarvestorRun();

    const std::filesystem::path& Folder() const { return m_folder; }

    // Runs started after this end themselves at their Nth write point, as a kill there would end
    // them (0: they do not).
    void StopAtWrite(std::uint64_t point) { m_stopAtWrite = point; }
    // Variables ("NAME=value") that the program's runs get beside the description file's.
    void AddEnvironment(const std::string& variable) { m_environment.push_back(variable); }

    // Writes `fixture` as the description file and runs the program with `arguments`.
    HarvestorResult Run(const nlohmann::json& fixture, const std::vector<std::string>& arguments = {});
    // Runs with the description file given as it stands (for malformed files).
    HarvestorResult RunWithFixtureText(const std::string& text,
                                       const std::vector<std::string>& arguments = {});

    // Starts the program on `fixture` without waiting for it; Wait collects it. As the user `user`
    // when given: unix only, and the caller must be root.
    std::unique_ptr<testsupport::ChildProcess> Start(const nlohmann::json& fixture,
                                                     std::optional<unsigned> user = std::nullopt);
    HarvestorResult Wait(testsupport::ChildProcess& child);

    std::filesystem::path Inventory() const { return m_folder / "nuvprintersdata.xml"; }

    // The inventory read back: the set under "PrintersInfo".
    PropertySets::PropertySet ReadInventory() const;

    // The record "PrinterNNNN" of the inventory; a null set when it is missing.
    PropertySets::PropertySet Record(int number) const;

private:
    testsupport::ProcessOptions Options(const std::filesystem::path& fixture) const;

    std::unique_ptr<testsupport::TempFolder> m_files;
    std::filesystem::path m_folder;
    std::uint64_t m_stopAtWrite = 0;
    std::vector<std::string> m_environment;
};

// A printer that every step can record: one Letter paper with quarter-inch margins, 600 dpi.
nlohmann::json BasicPrinter(const std::string& name);

// The names in a run's folder and below it, without the program's description file; whether one of
// them is a temporary file (".tmp").
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);
bool HasTemporaryFile(const std::filesystem::path& folder);
// Waits until the folder holds no temporary file: the files of a killed program may go a moment
// after it is seen to end (under Wine, the server removes them after the process). A file that
// never goes leaves the test to the test runner's timeout.
void AwaitNoTemporaryFile(const std::filesystem::path& folder);

// The system's text for an error code as the log shows it after a failure: "(text [0x00000005])".
std::string LoggedSystemError(unsigned long code);

// "Start: <label>" lines and other lines of the program's standard output, without their prefix.
std::vector<std::string> MessageLines(const std::string& out);
