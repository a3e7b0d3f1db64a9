/*
 * Lets /usr/bin/env find the program on PATH and become it, so the exit code is the program's own;
 * a killed one gives -1.
 */
#include "tests/support/HostProgram.h"

#include "tests/support/Process.h"

namespace testsupport {

HostResult RunHostProgram(const std::vector<std::string>& command) {
    const ProcessResult run = RunProgram("/usr/bin/env", command);
    HostResult result;
    result.ran = run.started;
    result.exitCode = run.exited ? run.exitCode : -1;
    result.output = run.out + run.err;
    return result;
}

std::string HostPath(const std::filesystem::path& path) {
    return path.string();
}

} // namespace testsupport
