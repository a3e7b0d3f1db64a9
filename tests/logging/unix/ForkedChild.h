// A piece of a unix-only test run in a forked copy of the test process, for what a test must do as
// another account or under limits of its own (setuid, setrlimit) without changing the test process.
#pragma once

#include <functional>

namespace logtest {

// Runs `body` in a child process and gives its result as exit code, or -1 when it did not exit
// normally or was still running after `seconds` (it is then killed).
int RunInChildWithin(int seconds, const std::function<int()>& body);

} // namespace logtest
