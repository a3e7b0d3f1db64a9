/*
 * Starts one child with posix_spawn and holds this process's ends of its pipes. Spawn sets up the
 * descriptors and the pid, Read and Write use the pipes, and WaitFor polls for the end, collects
 * it and clears the pid. The peak memory comes with that collection, so it is 0 before.
 * Destruction only closes the pipes and neither waits for the child nor kills it.
 */
#include "tests/support/SystemProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace testsupport::detail {

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> entries;
    // `environ` itself may be null, for instance after clearenv.
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

bool SameVariableName(const std::string& a, const std::string& b) {
    return a == b;
}

bool IsEssentialVariable(const std::string&) {
    return false;
}

struct SystemProcess::Handles {
    // -1 before a start and again once the end is collected, since the system may then give the
    // number to another process.
    pid_t pid = -1;
    int input = -1;  // our end of its standard input
    int output = -1; // our end of its standard output, when that is a pipe
    long peakKilobytes = 0;
    std::string failure;
};

SystemProcess::SystemProcess() : m_handles(new Handles) {}

SystemProcess::~SystemProcess() {
    CloseInput();
    if (m_handles->output >= 0)
        ::close(m_handles->output);
    delete m_handles;
}

bool SystemProcess::Spawn(const SpawnRequest& request) {
    int input[2];
    int output[2] = {-1, -1};
    m_handles->failure.clear();
    // O_CLOEXEC keeps these ends out of other children; a stray copy of the write end would keep
    // the child's input from ending. The dup2 copies made for the child do not carry the flag.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        m_handles->failure = "pipe2: " + std::string(std::strerror(errno));
        return false;
    }
    if (request.outFile.empty() && ::pipe2(output, O_CLOEXEC) != 0) {
        m_handles->failure = "pipe2: " + std::string(std::strerror(errno));
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    if (request.outFile.empty())
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, request.outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, request.errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the opens, so relative output paths refer to this process's folder. A relative
    // program path is looked up in the new one.
    if (!request.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());

    // posix_spawn wants arrays of writable char pointers ended by null. They point into these
    // strings, which must not change or go before the call.
    std::vector<std::string> words{request.program.string()};
    words.insert(words.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = request.environment;
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // Returns the error number instead of setting errno, and does not search PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // The child has its own copy. If this one stayed open, Read would never see the end of the
    // output.
    if (output[1] >= 0)
        ::close(output[1]);
    if (spawned != 0) {
        m_handles->failure = "posix_spawn: " + std::string(std::strerror(spawned));
        ::close(input[1]);
        if (output[0] >= 0)
            ::close(output[0]);
        return false;
    }
    m_handles->pid = pid;
    m_handles->input = input[1];
    // Stays -1 when the output goes to a file, which makes Read return 0.
    m_handles->output = output[0];
    return true;
}

const std::string& SystemProcess::Failure() const {
    return m_handles->failure;
}

unsigned long SystemProcess::Id() const {
    return static_cast<unsigned long>(m_handles->pid);
}

// Waits for data first so that the read cannot block past the limit. A closed pipe also wakes
// poll, and read then gives 0; a read error is reported as the end too.
long SystemProcess::Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) {
    if (m_handles->output < 0)
        return 0;
    pollfd ready{m_handles->output, POLLIN, 0};
    int polled;
    while ((polled = ::poll(&ready, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
    }
    if (polled == 0)
        return -1;
    ssize_t got;
    while ((got = ::read(m_handles->output, buffer, size)) < 0 && errno == EINTR) {
    }
    return got > 0 ? static_cast<long>(got) : 0;
}

bool SystemProcess::Write(const char* bytes, std::size_t size) {
    if (m_handles->input < 0)
        return false;
    // A child that has gone must fail the write, not end this process with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    // The signal setting belongs to the whole process, so the previous one is put back after the
    // loop, whether the write worked or not.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    bool ok = true;
    while (size > 0) {
        const ssize_t written = ::write(m_handles->input, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        // A pipe may take only part of the bytes; the loop goes on with the rest.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    return ok;
}

void SystemProcess::CloseInput() {
    if (m_handles->input >= 0)
        ::close(m_handles->input);
    // Makes a second call harmless and later writes fail, instead of touching a descriptor number
    // that may have been reused.
    m_handles->input = -1;
}

// Checks at least once before looking at the deadline, so a limit of 0 asks without waiting. With
// no child left to collect it returns true and leaves `exited` and `exitCode` as they were.
bool SystemProcess::WaitFor(std::chrono::milliseconds limit, bool& exited, int& exitCode) {
    if (m_handles->pid < 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        rusage usage{};
        // WNOHANG returns 0 at once while the child runs. wait4 rather than waitpid, because it
        // also gives the usage of this one child.
        const pid_t got = ::wait4(m_handles->pid, &status, WNOHANG, &usage);
        if (got == m_handles->pid) {
            m_handles->peakKilobytes = usage.ru_maxrss;
            exited = WIFEXITED(status);
            // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137, as shells report it.
            exitCode = exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_handles->pid = -1;
            return true;
        }
        if (got < 0 && errno != EINTR)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

long SystemProcess::PeakMemoryKilobytes() {
    return m_handles->peakKilobytes;
}

void SystemProcess::Kill() {
    // The test matters: kill with pid -1 would signal every process this user may reach.
    if (m_handles->pid > 0)
        ::kill(m_handles->pid, SIGKILL);
}

} // namespace testsupport::detail
