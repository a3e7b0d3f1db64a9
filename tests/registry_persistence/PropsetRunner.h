// Runs the built propset program (its path comes from the build as PROPSET_PROGRAM) on the test's
// private registry, and brings back its exit status and what it wrote.
#pragma once

#include "tests/support/PrivateRegistry.h"
#include "tests/support/Process.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace registry_persistence_test {

struct PropsetResult {
    bool exited = false;       // false when killed
    bool killedItself = false; // it ended at the write point it was given (testsupport::StopAtWrite)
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

// One propset run. The registry keys of its command line are passed as the private registry needs
// them (PrivateRegistry::ProgramKey) and its output names them again as the test wrote them. A bare
// root stays itself for reg-delete, whose refusal of roots is what such a call tests.
class PropsetRun {
public:
    // `environment`: further changes to its environment (ProcessOptions::environment).
    PropsetRun(const testsupport::PrivateRegistry& registry, const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {}) {
        std::vector<std::string> passed;
        for (const std::string& arg : args) {
            passed.push_back(registry.ProgramKey(arg, !args.empty() && args[0] == "reg-delete"));
            if (passed.back() != arg)
                m_keys.emplace_back(arg, passed.back());
        }
        testsupport::ProcessOptions options;
        options.environment = environment;
        m_process.Start(PROPSET_PROGRAM, passed, options);
    }

    bool Started() const { return m_process.Started(); }
    const std::string& StartFailure() const { return m_process.StartFailure(); }
    bool Running() { return m_process.Running(); }
    void Kill() { m_process.Kill(); }

    PropsetResult Finish() {
        const testsupport::ProcessResult run = m_process.Wait();
        PropsetResult result;
        result.exited = run.exited;
        result.killedItself = testsupport::KilledItself(run);
        result.exitCode = run.exitCode;
        result.out = AsGiven(run.out);
        result.err = AsGiven(run.err);
        return result;
    }

private:
    std::string AsGiven(std::string text) const {
        for (const auto& [given, passed] : m_keys)
            for (std::size_t at = 0; (at = text.find(passed, at)) != std::string::npos; at += given.size())
                text.replace(at, passed.size(), given);
        return text;
    }

    testsupport::ChildProcess m_process;
    std::vector<std::pair<std::string, std::string>> m_keys; // as given, as passed
};

// Runs propset to its end.
inline PropsetResult RunPropset(const testsupport::PrivateRegistry& registry,
                                const std::vector<std::string>& args) {
    PropsetRun run(registry, args);
    if (!run.Started()) {
        PropsetResult failed;
        failed.err = "propset could not be started: " + run.StartFailure() + "\n";
        return failed;
    }
    return run.Finish();
}

} // namespace registry_persistence_test
