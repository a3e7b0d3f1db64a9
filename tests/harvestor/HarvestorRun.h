// Runs the harvestor program on a printer description written by the test, in a folder of its
// own, and reads back what it wrote.
#pragma once

#include "general/propertysets/PropertySet.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct HarvestorResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class HarvestorRun {
public:
    HarvestorRun();
    ~HarvestorRun();

    const std::filesystem::path& Folder() const { return m_folder; }

    // Writes `fixture` as the description file and runs the program with `arguments`.
    HarvestorResult Run(const nlohmann::json& fixture, const std::vector<std::string>& arguments = {});
    // Runs with the description file given as it stands (for malformed files).
    HarvestorResult RunWithFixtureText(const std::string& text,
                                       const std::vector<std::string>& arguments = {});

    // Starts the program on `fixture` without waiting for it, as the user `user` when given (the
    // caller must be root); Wait collects it. Returns the process id.
    int Start(const nlohmann::json& fixture, std::optional<unsigned> user = std::nullopt);
    HarvestorResult Wait(int pid);

    std::filesystem::path Inventory() const { return m_folder / "nuvprintersdata.xml"; }

    // The inventory read back: the set under "PrintersInfo".
    PropertySets::PropertySet ReadInventory() const;

    // The record "PrinterNNNN" of the inventory; a null set when it is missing.
    PropertySets::PropertySet Record(int number) const;

private:
    std::filesystem::path m_folder;
};

// A printer that every step can record: one Letter paper with quarter-inch margins, 600 dpi.
nlohmann::json BasicPrinter(const std::string& name);

// "Start: <label>" lines and other lines of the program's standard output, without their prefix.
std::vector<std::string> MessageLines(const std::string& out);
