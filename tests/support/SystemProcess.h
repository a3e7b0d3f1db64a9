// What the system does for ChildProcess: one implementation per system (unix/, windows/).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport::detail {

struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::string> args;        // without the program itself
    std::vector<std::string> environment; // the whole environment, NAME=VALUE
    std::filesystem::path workingFolder;  // empty: this process's
    std::filesystem::path outFile;        // empty: a pipe that Read reads
    std::filesystem::path errFile;
};

// This process's environment as NAME=VALUE entries, and whether two names are the same variable.
std::vector<std::string> CurrentEnvironment();
bool SameVariableName(const std::string& a, const std::string& b);
// Entries an empty environment keeps on this system.
bool IsEssentialVariable(const std::string& name);

class SystemProcess {
public:
    SystemProcess();
    ~SystemProcess(); // releases what it holds; does not end the program
    SystemProcess(const SystemProcess&) = delete;
    SystemProcess& operator=(const SystemProcess&) = delete;

    bool Spawn(const SpawnRequest& request);
    // Why the last Spawn failed: the step and the system's error number.
    const std::string& Failure() const;
    unsigned long Id() const;
    // Bytes of the output pipe: a count above 0, 0 at its end, -1 when nothing came within `limit`.
    long Read(char* buffer, std::size_t size, std::chrono::milliseconds limit);
    bool Write(const char* bytes, std::size_t size);
    void CloseInput();
    // True once the program has ended (waiting at most `limit`), with how it ended.
    bool WaitFor(std::chrono::milliseconds limit, bool& exited, int& exitCode);
    void Kill();
    // The most memory the program held, in KiB: on unix once it has ended, on Windows while it runs
    // (the largest value seen by these calls).
    long PeakMemoryKilobytes();

private:
    struct Handles;
    Handles* m_handles;
};

} // namespace testsupport::detail
