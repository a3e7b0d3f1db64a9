// Pieces of a test that must run in another process. The test program is started again with the
// role's name in HARVESTOR_TEST_CHILD_ROLE and the role's arguments on its command line; its main
// (TestMain.cpp) runs the role instead of the tests. A role talks to its parent through its standard
// input and output (TellParent, AwaitParent; the parent's ChildProcess::ReadLine, WriteLine) and
// ends with its exit code, as a process ends: without destructors of statics or exit-time checks.
#pragma once

#include "tests/support/Process.h"

#include <string>
#include <vector>

namespace testsupport {

using ChildRoleBody = int (*)(const std::vector<std::string>& args);

// Registers a role at static initialisation:
//   const testsupport::ChildRole kWaiter("event-waiter", [](const std::vector<std::string>& args) { ... });
class ChildRole {
public:
    ChildRole(const char* name, ChildRoleBody body);
};

// Starts this test program in role `name`; its output is a pipe for ReadLine.
bool StartChildRole(ChildProcess& child, const std::string& name, const std::vector<std::string>& args = {},
                    ProcessOptions options = {});

// Runs role `name` to its end: its exit code, or -1 when it did not exit on its own.
int RunChildRole(const std::string& name, const std::vector<std::string>& args = {});

// Inside a role: one line to the parent, and the wait for the parent's next line (false when the
// parent closed the input or went away).
void TellParent(const std::string& line);
bool AwaitParent(std::string* line = nullptr);

// For the test program's main: the exit code of the role this process was started for, if any.
bool RunRequestedChildRole(int argc, char** argv, int& exitCode);

} // namespace testsupport
