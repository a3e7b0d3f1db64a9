/*
 * Gives each test its own working folder, printer description and view of the log, and undoes the
 * folder and spooler changes afterwards. SetUp creates the folder and makes it current,
 * UsePrinters writes JSON there and puts a simulated spooler in front of the previous backend, and
 * Printer enumerates from it. Log lines collect in one list shared by the whole process, which
 * SetUp and ClearLog empty. The fixture changes the process's current folder and spooler backend,
 * so tests in one process cannot run at the same time.
 */
#include "tests/harvestor_gpd/GpdTestSupport.h"

#include "general/logging/LogAttachments.h"
#include "general/logging/Logger.h"
#include "platform/spooler/simulated/SimulatedSpooler.h"
#include "platform/text/Utf.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace gpd_test {
namespace {

// The logger takes one callback per process: it is installed once and each test reads only the
// lines logged since it began.
std::vector<std::string> g_lines;

void RecordLine(DWORD /*flags*/, const char16_t* text, DWORD /*userValue*/) {
    g_lines.push_back(platform::Utf16ToUtf8(text));
}

} // namespace

// The fields are placed after the name and a comma, so they must be at least one JSON member,
// without a comma at the end.
std::string OnePrinter(const std::string& fields) {
    return R"({"printers": [{"name": "P", )" + fields + "}]}";
}

void GpdTest::SetUp() {
    static bool installed = false;
    if (!installed) {
        SetLogCallback(&RecordLine, LogLevelInfo, 0);
        installed = true;
    }
    SetLogCallbackLevel(LogLevelInfo);
    g_lines.clear();

    m_folder = (std::filesystem::temp_directory_path() / testsupport::UniqueName("harvestor-gpd")).string();
    std::filesystem::create_directories(m_folder);
    // Remembered before the switch, so that TearDown can return to it.
    m_previousFolder = std::filesystem::current_path().string();
    std::filesystem::current_path(m_folder);
}

void GpdTest::TearDown() {
    if (m_backendReplaced)
        platform::SetSpoolerBackend(std::move(m_previousBackend));
    // The temporary folder is left before it is deleted, since Windows does not remove a process's
    // current folder.
    std::filesystem::current_path(m_previousFolder);
    // With an error code remove_all reports a failure without throwing, so leftovers do not fail a
    // test.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void GpdTest::UsePrinters(const std::string& json) {
    const std::string path = m_folder + "/printers.json";
    {
        // The inner block closes the file before the spooler is created on it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << json;
        if (!out.flush())
            throw std::runtime_error("cannot write " + path);
    }
    // Every description gets a spooler of its own: the simulated spooler reads its file once.
    auto previous = platform::SetSpoolerBackend(std::make_shared<platform::SimulatedSpooler>(path));
    // Only the first replacement saves the backend. On later calls the previous one is this
    // fixture's own simulated spooler, and saving that would lose the one TearDown must restore.
    if (!m_backendReplaced) {
        m_previousBackend = std::move(previous);
        m_backendReplaced = true;
    }
    // Entries of the old description go away here, so a reference from Printer() must not be kept
    // across this call.
    m_enumeration.clear();
}

platform::PRINTER_INFO_2W& GpdTest::Printer(const std::u16string& name) {
    const DWORD flags = platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD returned = 0;
    // The first call passes no buffer and just learns the size in bytes; the second fills the
    // buffer. Refilling it ends the life of any entry returned earlier.
    platform::EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &returned);
    m_enumeration.assign(needed, 0);
    if (!platform::EnumPrintersW(flags, nullptr, 2, m_enumeration.data(), needed, &needed, &returned))
        throw std::runtime_error("the printer description cannot be enumerated");
    auto* entries = reinterpret_cast<platform::PRINTER_INFO_2W*>(m_enumeration.data());
    for (DWORD i = 0; i < returned; ++i)
        if (entries[i].pPrinterName && name == entries[i].pPrinterName)
            return entries[i];
    throw std::runtime_error("no such printer in the description");
}

std::optional<std::string> GpdTest::Text(const PropertySets::PropertySet& record, const char* key) {
    const char* text = nullptr;
    if (!record.Get(key, text))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::uint32_t> GpdTest::Number(const PropertySets::PropertySet& record, const char* key) {
    std::uint32_t value = 0;
    if (!record.Get(key, value))
        return std::nullopt;
    return value;
}

// Nullopt means the file could not be opened, and an empty string means it is there but empty.
// Binary mode keeps line ends as they were written.
std::optional<std::string> GpdTest::FileBytes(const std::string& name) const {
    std::ifstream in(m_folder + "/" + name, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> GpdTest::LoggedLines() const {
    return g_lines;
}

std::vector<std::string> GpdTest::StartedLabels() const {
    const std::string marker = "Start: ";
    std::vector<std::string> labels;
    for (const std::string& line : g_lines) {
        // Keeps what follows the marker up to the end of the line; lines without it, such as
        // elapsed times and errors, are passed over.
        const std::size_t at = line.find(marker);
        if (at != std::string::npos)
            labels.push_back(line.substr(at + marker.size()));
    }
    return labels;
}

bool GpdTest::Logged(const std::string& part) const {
    for (const std::string& line : g_lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

void GpdTest::ClearLog() {
    g_lines.clear();
}

} // namespace gpd_test
