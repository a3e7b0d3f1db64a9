// Other programs run by a test: their arguments, environment, working folder and output, started,
// waited for or killed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessOptions {
    // Changes to the environment the program gets: "NAME=VALUE" sets a variable, "NAME" removes one.
    std::vector<std::string> environment;
    // Start from an empty environment instead of this process's own (the changes above still apply;
    // on Windows the few variables that every program needs there, such as SystemRoot, are kept).
    bool emptyEnvironment = false;
    std::filesystem::path workingFolder; // empty: this process's
    // Standard output is read while the program runs (ChildProcess::ReadLine) instead of being
    // collected in a file for the result.
    bool outputAsPipe = false;
};

struct ProcessResult {
    bool started = false;
    bool exited = false; // false when the program was killed (or did not start)
    // As the system reports it (see ExitCodeSeenByParent); on POSIX 128 + the signal for a killed one.
    int exitCode = -1;
    std::string out; // empty with outputAsPipe
    std::string err;
    // The most memory it held, in KiB: on unix as the system counts it for a process that was started
    // by this one (which includes what this process held when it started it); on Windows as last seen
    // while it ran (ChildProcess::PeakMemoryKilobytes).
    long peakKilobytes = 0;
};

// One running program. Its standard input is a pipe of this object (WriteLine, CloseInput), its
// standard error is collected in a file; a program still running when the object goes is killed.
class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // A start that fails is tried twice more, each time with fresh output files: under Wine a start
    // can fail once where the next one succeeds.
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& args,
               const ProcessOptions& options = {});
    bool Started() const;
    // Why Start failed, for the test's message: each try's failing step and the system's error.
    const std::string& StartFailure() const;
    unsigned long Id() const;

    // The next line of its standard output (without the line end), or false when the output ended or
    // nothing came within `limit` (a safety limit, so that a broken child fails a test, not hangs it).
    bool ReadLine(std::string& line, std::chrono::milliseconds limit = std::chrono::minutes(1));
    // Whatever bytes of its standard output come next (at most `size`): a count above 0, 0 when the
    // output ended, -1 when nothing came within `limit`.
    long ReadSome(char* buffer, std::size_t size, std::chrono::milliseconds limit);
    bool WriteLine(const std::string& line);
    void CloseInput();

    // True while it runs.
    bool Running();
    void Kill();
    // The most memory it has held so far, in KiB (0 where the system does not tell while it runs).
    long PeakMemoryKilobytes();
    // Closes its input and waits for its end; one that is still running after `limit` is killed.
    ProcessResult Wait(std::chrono::milliseconds limit = std::chrono::minutes(10));

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Text a program wrote with "\r\n" line ends (Windows programs writing text) with "\n" ones.
std::string UnixLineEnds(std::string text);

// Runs a program to its end with nothing on its standard input; the result holds what it wrote.
ProcessResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {},
                         std::chrono::milliseconds limit = std::chrono::minutes(10));

// The environment entry (for ProcessOptions::environment) that has a program end itself at its
// Nth write point, as a kill there would end it (platform/system/WritePoint.h).
std::string StopAtWrite(std::uint64_t point);

// Whether a program ended that way: killed by SIGKILL on unix, on Windows ended with the code that
// its own kill gives.
bool KilledItself(const ProcessResult& result);

} // namespace testsupport
