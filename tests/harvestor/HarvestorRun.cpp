/*
 * Runs the harvestor binary on a JSON printer description and hands its exit state, output and
 * inventory back to the test. A run writes printers.json into the temporary folder, builds its
 * process settings in Options and launches the program with that folder as its working folder. Run
 * and RunWithFixtureText wait for the end, while Start returns a child that the caller passes to
 * Wait; both ways end in ResultOf. Options reads the stop point and the added variables at launch,
 * so they must be set before the run they are meant for. The free functions build a sample
 * printer, list a run's files and put log text into a form that tests can compare.
 */
#include "HarvestorRun.h"

#include "general/propertysets/WinXml.h"
#include "platform/com/Apartment.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"
#include "tests/support/Process.h"
#include "tests/support/System.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using PropertySets::PropertySet;

namespace {

// A killed run has no exit code, so it reports -1 here; check exited before reading meaning into
// that number. Both streams get plain \n line ends, so expected texts can be written one way.
HarvestorResult ResultOf(const testsupport::ProcessResult& run) {
    HarvestorResult result;
    result.exited = run.exited;
    result.exitCode = run.exited ? run.exitCode : -1;
    result.killedItself = testsupport::KilledItself(run);
    result.out = testsupport::UnixLineEnds(run.out);
    result.err = testsupport::UnixLineEnds(run.err);
    return result;
}

} // namespace

HarvestorRun::HarvestorRun() : m_files(std::make_unique<testsupport::TempFolder>("harvestor-run")) {
    m_folder = m_files->Path();
}

// Defaulted here because the header only forward-declares TempFolder, and unique_ptr needs the
// complete type to delete it.
HarvestorRun::~HarvestorRun() = default;

testsupport::ProcessOptions HarvestorRun::Options(const fs::path& fixture) const {
    testsupport::ProcessOptions options;
    options.emptyEnvironment = true;
    // The time zone is fixed so that local times in the output do not depend on the machine
    // running the test.
    options.environment = {"HARVESTOR_FIXTURE=" + platform::Utf16ToUtf8(fixture.u16string()), "TZ=UTC",
                           "PATH=/usr/bin:/bin"};
    if (m_stopAtWrite != 0)
        options.environment.push_back(testsupport::StopAtWrite(m_stopAtWrite));
    options.environment.insert(options.environment.end(), m_environment.begin(), m_environment.end());
    options.workingFolder = m_folder;
    return options;
}

HarvestorResult HarvestorRun::Run(const nlohmann::json& fixture, const std::vector<std::string>& arguments) {
    return RunWithFixtureText(fixture.dump(2), arguments);
}

HarvestorResult HarvestorRun::RunWithFixtureText(const std::string& text,
                                                 const std::vector<std::string>& arguments) {
    const fs::path fixture = m_folder / "printers.json";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // program starts and opens the file. Binary mode keeps malformed text exactly as the test gave
    // it.
    std::ofstream(fixture, std::ios::binary) << text;
    return ResultOf(testsupport::RunProgram(HARVESTOR_BINARY, arguments, Options(fixture)));
}

std::unique_ptr<testsupport::ChildProcess> HarvestorRun::Start(const nlohmann::json& fixture,
                                                               std::optional<unsigned> user) {
    const fs::path fixturePath = m_folder / "printers.json";
    std::ofstream(fixturePath, std::ios::binary) << fixture.dump(2);
    // Replaces the mode whatever the umask was, so that a program started as another user can
    // still read the description.
    fs::permissions(fixturePath, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read);
    fs::path program = HARVESTOR_BINARY;
    std::vector<std::string> arguments;
    if (user) {
        // setpriv changes user after the output files were opened and the folder entered as root.
        arguments = {"--reuid=" + std::to_string(*user), "--regid=" + std::to_string(*user), "--clear-groups",
                     program.string()};
        program = "/usr/bin/setpriv";
    }
    auto child = std::make_unique<testsupport::ChildProcess>();
    child->Start(program, arguments, Options(fixturePath));
    return child;
}

HarvestorResult HarvestorRun::Wait(testsupport::ChildProcess& child) {
    return ResultOf(child.Wait());
}

PropertySet HarvestorRun::ReadInventory() const {
    // The XML is loaded between the COM calls, and only the resulting property set is used after
    // them.
    platform::CoInitialize();
    const PropertySet document = LoadPropertySetFromXmlFile(Inventory().u16string().c_str());
    platform::CoUninitialize();
    PropertySet root;
    document.GetSet("PrintersInfo", root);
    return root;
}

PropertySet HarvestorRun::Record(int number) const {
    PropertySet printers;
    PropertySet record;
    char name[32];
    // Pads to at least four digits: 1 gives Printer0001, 10000 gives Printer10000. The inventory
    // is read again on each call, so the answer follows the file as it is now.
    std::snprintf(name, sizeof name, "Printer%04d", number);
    if (ReadInventory().GetSet("Printers", printers))
        printers.GetSet(name, record);
    return record;
}

// The json library turns a braced list into an object only when each element is a pair starting
// with a string; other lists become arrays. Paper sizes are in tenths of a millimetre, so 2159 by
// 2794 is Letter, and the paper lists match by position: number 1, "Letter" and that size belong
// together.
nlohmann::json BasicPrinter(const std::string& name) {
    return {
        {"name", name},
        {"port", "LPT1:"},
        {"driver", "Test Driver"},
        {"devmode", {{"dmPaperSize", 1}, {"dmPrintQuality", 600}}},
        {"defaultMargins", {18, 18, 18, 18}},
        {"capabilities",
         {{"DC_PAPERS", {1}},
          {"DC_PAPERNAMES", {"Letter"}},
          {"DC_PAPERSIZE", {{2159, 2794}}},
          {"DC_ENUMRESOLUTIONS", {{600, 600}}}}},
    };
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() != "printers.json")
            names.push_back(fs::relative(entry.path(), folder).string());
    // Directory iteration has no set order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
}

bool HasTemporaryFile(const std::filesystem::path& folder) {
    for (const std::string& name : FolderEntries(folder))
        if (name.find(".tmp") != std::string::npos)
            return true;
    return false;
}

void AwaitNoTemporaryFile(const std::filesystem::path& folder) {
    while (HasTemporaryFile(folder))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string LoggedSystemError(unsigned long code) {
    std::u16string text;
    platform::FormatSystemMessage(static_cast<platform::DWORD>(code), text);
    // Each line-end character becomes its own space, so a text ending in \r\n has two spaces
    // before the one that precedes the bracket.
    std::replace_if(
        text.begin(), text.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }, u' ');
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lx", code);
    return "(" + platform::Utf16ToUtf8(text) + " [" + number + "])";
}

std::vector<std::string> MessageLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Only the first separator splits the line: "a - b - c" gives "b - c". A line without one
        // is kept whole.
        const std::size_t dash = line.find(" - ");
        lines.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
    }
    return lines;
}
