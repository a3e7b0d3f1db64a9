// Runs the built propset program (its path comes from the build as PROPSET_PROGRAM) with the
// test's environment, and brings back its exit status and what it wrote.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace registry_persistence_test {

struct PropsetResult {
    bool exited = false; // false when killed by a signal
    int exitCode = -1;
    std::string out;
    std::string err;

    // The lines written to standard error.
    std::vector<std::string> ErrLines() const {
        std::vector<std::string> lines;
        std::istringstream stream(err);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Starts propset with `args`; its standard output and error go to `outPath` and `errPath`.
// Returns the process id, or -1 when it could not be started.
inline pid_t StartPropset(const std::vector<std::string>& args, const std::string& outPath,
                          const std::string& errPath) {
    std::vector<std::string> words{PROPSET_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline PropsetResult FinishPropset(pid_t pid, const std::string& outPath, const std::string& errPath) {
    PropsetResult result;
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == pid && WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

// Runs propset to its end; its output files live in `folder`.
inline PropsetResult RunPropset(const std::string& folder, const std::vector<std::string>& args) {
    const std::string outPath = folder + "/propset.out";
    const std::string errPath = folder + "/propset.err";
    const pid_t pid = StartPropset(args, outPath, errPath);
    if (pid < 0)
        return PropsetResult{};
    return FinishPropset(pid, outPath, errPath);
}

} // namespace registry_persistence_test
