/*
 * Gives the whole test program one CUPS server to talk to, along with helpers for files and child
 * processes. main registers an environment whose SetUp fills the shared g_lab with paths, tries
 * the server's socket and runs the lab script only if nothing answers. Tests then read g_lab
 * through TheLab and build addresses from the port files in the server's folder. TearDown stops
 * the server only if this process set about starting it.
 */
#include "tests/cups/CupsLab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cups_test {
namespace {

// Its paths are empty until SetUp has run, so nothing may use them during static initialization.
Lab g_lab;

// Connects instead of looking for the file, since a socket file can outlive its server.
bool Answers(const std::string& socketPath) {
    sockaddr_un address{};
    // The path needs room for its final null as well: with a 108-byte sun_path, 107 characters is
    // the longest that fits.
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Starts the server unless CTest's fixture already did, and stops it after the last test if it
// was started here.
class LabEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_lab.dir = HARVESTOR_CUPS_LAB_DIR;
        g_lab.socket = g_lab.dir + "/cups.sock";
        if (Answers(g_lab.socket))
            return;
        // Set before the script runs, so TearDown also cleans up after a setup that failed
        // halfway.
        m_started = true;
        const RunResult setup =
            Run({HARVESTOR_PYTHON, HARVESTOR_CUPS_LAB_SCRIPT, "setup", g_lab.dir, HARVESTOR_CUPS_LAB_CACHE,
                 HARVESTOR_CUPS_LAB_QUEUES},
                "/tmp", {std::string("HARVESTOR_NO_DNSSD=") + HARVESTOR_NO_DNSSD_LIBRARY});
        // A fatal failure in SetUp keeps GoogleTest from running the tests without a server.
        ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err;
        ASSERT_TRUE(Answers(g_lab.socket)) << "the CUPS server in " << g_lab.dir << " does not answer";
    }
    void TearDown() override {
        if (m_started)
            Run({HARVESTOR_PYTHON, HARVESTOR_CUPS_LAB_SCRIPT, "teardown", g_lab.dir}, "/tmp", {});
    }

private:
    bool m_started = false;
};

} // namespace

std::string Lab::PrinterUri(const std::string& printer) const {
    std::string port = ReadFile(dir + "/ipp/" + printer + ".port");
    // Cuts the line end: "8631\n" becomes "8631". For an empty text the search gives npos, which
    // plus one is 0, so erasing is still valid.
    port.erase(port.find_last_not_of(" \n") + 1);
    return "ipp://127.0.0.1:" + port + "/ipp/print";
}

std::string Lab::QueueUri(const std::string& queue) const {
    std::string port = ReadFile(dir + "/port");
    port.erase(port.find_last_not_of(" \n") + 1);
    return "ipp://127.0.0.1:" + port + "/printers/" + queue;
}

const Lab& TheLab() {
    return g_lab;
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/harvestor-cups-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_path = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // /tmp is the fallback when no folder could be made, and it must never be removed itself.
    if (m_path != "/tmp")
        std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& text) const {
    const std::string path = m_path + "/" + name;
    // The name may contain subfolders, which are created on the way.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A file that cannot be opened reads as empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

RunResult Run(const std::vector<std::string>& argv, const std::string& folder,
              const std::vector<std::string>& environment) {
    RunResult result;
    // Files instead of pipes let the parent wait first and read afterwards; a full pipe would
    // block a child that prints a lot.
    char outPattern[] = "/tmp/harvestor-cups-out-XXXXXX";
    char errPattern[] = "/tmp/harvestor-cups-err-XXXXXX";
    const int outFd = ::mkstemp(outPattern);
    const int errFd = ::mkstemp(errPattern);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        // Done after the fork, so the variables reach the child and not the test process.
        for (const std::string& entry : environment) {
            const std::size_t equals = entry.find('=');
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // exitCode stays -1 if the fork failed or a signal ended the child; 126 means the folder could
    // not be entered, 127 that the program could not be started.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    ::close(outFd);
    ::close(errFd);
    result.out = ReadFile(outPattern);
    result.err = ReadFile(errPattern);
    ::unlink(outPattern);
    ::unlink(errPattern);
    return result;
}

} // namespace cups_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new cups_test::LabEnvironment);
    return RUN_ALL_TESTS();
}
