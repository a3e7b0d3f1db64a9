#include "tests/support/Process.h"

#include "tests/support/System.h"
#include "tests/support/SystemProcess.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

namespace testsupport {
namespace {

// A file that cannot be opened gives an empty string. Binary mode keeps "\r\n" as the program
// wrote it.
std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The search skips a leading '=', because Windows keeps entries such as "=C:=C:\work", whose name
// is "=C:". Without any '=' the whole entry is the name.
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('=', entry.empty() || entry[0] != '=' ? 0 : 1));
}

// Changes apply in order and each first drops the entries of the same name, so the last one wins
// and no name it touches appears twice.
std::vector<std::string> EnvironmentFor(const ProcessOptions& options) {
    std::vector<std::string> environment;
    for (std::string& entry : detail::CurrentEnvironment())
        if (!options.emptyEnvironment || detail::IsEssentialVariable(NameOf(entry)))
            environment.push_back(std::move(entry));
    for (const std::string& change : options.environment) {
        const std::string name = NameOf(change);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& entry) {
                                             return detail::SameVariableName(NameOf(entry), name);
                                         }),
                          environment.end());
        // Only a change with an '=' is longer than its name: "A=" sets an empty value, while "A"
        // stops at the removal above.
        if (change.size() > name.size())
            environment.push_back(change);
    }
    return environment;
}

} // namespace

struct ChildProcess::State {
    detail::SystemProcess process;
    // Optional so that each try of Start can replace it; the folder lives as long as this object
    // because Wait reads from it.
    std::optional<TempFolder> files;
    bool started = false;
    bool outputAsPipe = false;
    bool ended = false;
    bool killed = false;
    std::string startFailure;
    bool exited = false;
    int exitCode = -1;
    std::string buffer;
};

ChildProcess::ChildProcess() : m_state(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
    if (m_state->started && !m_state->ended) {
        Kill();
        Wait();
    }
}

// Refuses a second program once one has started; after a failed Start it may be called again.
bool ChildProcess::Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    if (m_state->started)
        return false;
    detail::SpawnRequest request;
    request.program = program;
    request.args = args;
    request.environment = EnvironmentFor(options);
    request.workingFolder = options.workingFolder;
    m_state->outputAsPipe = options.outputAsPipe;
    m_state->startFailure.clear();
    for (int attempt = 1; attempt <= 3 && !m_state->started; ++attempt) {
        if (attempt > 1) {
            std::cerr << "starting " << program.string() << " failed (" << m_state->process.Failure()
                      << "); trying again\n";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // Replacing the folder removes the one of the failed try, so the paths in the request must
        // be set anew each time.
        m_state->files.emplace("harvestor-child");
        if (!options.outputAsPipe)
            request.outFile = *m_state->files / "stdout";
        request.errFile = *m_state->files / "stderr";
        m_state->started = m_state->process.Spawn(request);
        if (!m_state->started)
            m_state->startFailure += (m_state->startFailure.empty() ? "" : "; ") + m_state->process.Failure();
    }
    return m_state->started;
}

bool ChildProcess::Started() const {
    return m_state->started;
}

const std::string& ChildProcess::StartFailure() const {
    return m_state->startFailure;
}

unsigned long ChildProcess::Id() const {
    return m_state->started ? m_state->process.Id() : 0;
}

// The limit covers the whole line, not each read. A last line without '\n' is not returned: it
// stays in the buffer, where ReadSome can fetch it.
bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds limit) {
    if (!m_state->started || !m_state->outputAsPipe)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t end = m_state->buffer.find('\n');
        if (end != std::string::npos) {
            line = m_state->buffer.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            m_state->buffer.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        char chunk[4096];
        const long got = m_state->process.Read(chunk, sizeof chunk, left);
        if (got <= 0)
            return false;
        m_state->buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// Bytes that ReadLine read past its line come first, so the two can be mixed without losing or
// reordering output.
long ChildProcess::ReadSome(char* buffer, std::size_t size, std::chrono::milliseconds limit) {
    if (!m_state->started || !m_state->outputAsPipe || size == 0)
        return 0;
    if (!m_state->buffer.empty()) {
        const std::size_t taken = std::min(size, m_state->buffer.size());
        m_state->buffer.copy(buffer, taken);
        m_state->buffer.erase(0, taken);
        return static_cast<long>(taken);
    }
    return m_state->process.Read(buffer, size, limit);
}

bool ChildProcess::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    return m_state->started && m_state->process.Write(text.data(), text.size());
}

void ChildProcess::CloseInput() {
    if (m_state->started)
        m_state->process.CloseInput();
}

// This check may be the one that collects the program's end, so exit state goes into m_state for a
// later Wait.
bool ChildProcess::Running() {
    if (!m_state->started || m_state->ended)
        return false;
    m_state->ended =
        m_state->process.WaitFor(std::chrono::milliseconds(0), m_state->exited, m_state->exitCode);
    return !m_state->ended;
}

// Asking Running first keeps a program that already ended by itself from being marked as killed.
void ChildProcess::Kill() {
    if (Running()) {
        m_state->process.Kill();
        m_state->killed = true;
    }
}

long ChildProcess::PeakMemoryKilobytes() {
    return m_state->started ? m_state->process.PeakMemoryKilobytes() : 0;
}

// Closing the input lets a program that reads to the end of its input finish. Calling it again
// returns the stored exit state.
ProcessResult ChildProcess::Wait(std::chrono::milliseconds limit) {
    ProcessResult result;
    if (!m_state->started)
        return result;
    CloseInput();
    if (!m_state->ended) {
        m_state->process.PeakMemoryKilobytes(); // while it still runs
        m_state->ended = m_state->process.WaitFor(limit, m_state->exited, m_state->exitCode);
        if (!m_state->ended) {
            m_state->process.Kill();
            m_state->killed = true;
            // A killed program still has to be collected; the second wait is bounded too, so the
            // test cannot hang here.
            m_state->ended =
                m_state->process.WaitFor(std::chrono::minutes(1), m_state->exited, m_state->exitCode);
        }
    }
    result.started = true;
    // A program this object killed did not exit on its own, whatever code the system gives it.
    result.exited = m_state->exited && !m_state->killed;
    result.exitCode = m_state->exitCode;
    // Asked again after the end, since on unix the value is known only then.
    result.peakKilobytes = m_state->process.PeakMemoryKilobytes();
    if (!m_state->outputAsPipe)
        result.out = ReadFileBytes(*m_state->files / "stdout");
    result.err = ReadFileBytes(*m_state->files / "stderr");
    return result;
}

// Removes a '\r' only directly before '\n'. The search goes on from the '\n', so "a\r\r\n" becomes
// "a\r\n" and a lone '\r' stays.
std::string UnixLineEnds(std::string text) {
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// Forces output into a file whatever the options say, because Wait fills `out` only then. A failed
// start is told through `err`, with `started` false.
ProcessResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options, std::chrono::milliseconds limit) {
    ProcessOptions collected = options;
    collected.outputAsPipe = false;
    ChildProcess child;
    if (!child.Start(program, args, collected)) {
        ProcessResult failed;
        failed.err = program.string() + " could not be started: " + child.StartFailure() + "\n";
        return failed;
    }
    return child.Wait(limit);
}

std::string StopAtWrite(std::uint64_t point) {
    return "HARVESTOR_STOP_AT_WRITE=" + std::to_string(point);
}

bool KilledItself(const ProcessResult& result) {
    constexpr int kSigKill = 9;
    constexpr int kWindowsKilledCode = 0xDEAD; // platform::kKilledExitCode
    return IsWindows() ? result.exited && result.exitCode == ExitCodeSeenByParent(kWindowsKilledCode)
                       : !result.exited && result.exitCode == 128 + kSigKill;
}

} // namespace testsupport
