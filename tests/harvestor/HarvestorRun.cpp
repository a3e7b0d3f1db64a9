#include "HarvestorRun.h"

#include "general/propertysets/WinXml.h"
#include "platform/com/Apartment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;
using PropertySets::PropertySet;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

HarvestorRun::HarvestorRun() {
    static std::atomic<int> counter{0};
    m_folder = fs::temp_directory_path() /
               ("harvestor-run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
}

HarvestorRun::~HarvestorRun() {
    std::error_code ignored;
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_folder, ignored);
}

HarvestorResult HarvestorRun::Run(const nlohmann::json& fixture, const std::vector<std::string>& arguments) {
    return RunWithFixtureText(fixture.dump(2), arguments);
}

HarvestorResult HarvestorRun::RunWithFixtureText(const std::string& text,
                                                 const std::vector<std::string>& arguments) {
    const fs::path fixture = m_folder / "printers.json";
    std::ofstream(fixture, std::ios::binary) << text;
    const fs::path out = m_folder / "stdout.txt";
    const fs::path err = m_folder / "stderr.txt";

    std::vector<std::string> words{HARVESTOR_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment{"HARVESTOR_FIXTURE=" + fixture.string(), "TZ=UTC",
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, m_folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    HarvestorResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadText(out);
    result.err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return result;
}

int HarvestorRun::Start(const nlohmann::json& fixture, std::optional<unsigned> user) {
    const fs::path fixturePath = m_folder / "printers.json";
    std::ofstream(fixturePath, std::ios::binary) << fixture.dump(2);
    fs::permissions(fixturePath, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read);
    // Everything the child needs is made before the fork: after it, the child only opens, changes
    // user and starts the program.
    const std::string out = (m_folder / "stdout.txt").string();
    const std::string err = (m_folder / "stderr.txt").string();
    const std::string folder = m_folder.string();
    std::string binary = HARVESTOR_BINARY;
    std::vector<char*> argv{binary.data(), nullptr};
    std::vector<std::string> environment{"HARVESTOR_FIXTURE=" + fixturePath.string(), "TZ=UTC",
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0 ||
            ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        if (user && (::setgid(*user) != 0 || ::setuid(*user) != 0))
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

HarvestorResult HarvestorRun::Wait(int pid) {
    HarvestorResult result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadText(m_folder / "stdout.txt");
    result.err = ReadText(m_folder / "stderr.txt");
    fs::remove(m_folder / "stdout.txt");
    fs::remove(m_folder / "stderr.txt");
    return result;
}

PropertySet HarvestorRun::ReadInventory() const {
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
    std::snprintf(name, sizeof name, "Printer%04d", number);
    if (ReadInventory().GetSet("Printers", printers))
        printers.GetSet(name, record);
    return record;
}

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

std::vector<std::string> MessageLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t dash = line.find(" - ");
        lines.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
    }
    return lines;
}
