// Helpers of the kernel object tests: unique names, whether a name is in use, and child processes.
#pragma once

#include "platform/text/Utf.h"
#include "tests/support/ChildRole.h"
#include "tests/support/System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace kerneltest {

// A name no other test run uses: the test's own stem, the process id and a counter.
inline std::u16string UniqueName(const std::u16string& stem) {
    static std::atomic<int> counter{0};
    const std::string suffix =
        "-" + std::to_string(testsupport::ProcessId()) + "-" + std::to_string(counter++);
    return stem + std::u16string(suffix.begin(), suffix.end());
}

// Whether an object of any kind has the name (on unix: whether its file is there).
bool ObjectExists(const std::u16string& name);

// A child role's exit code, or -1 when it did not exit on its own.
inline int WaitForChild(testsupport::ChildProcess& child) {
    const testsupport::ProcessResult result = child.Wait();
    return result.exited ? result.exitCode : -1;
}

inline std::string Narrow(const std::u16string& name) {
    return platform::Utf16ToUtf8(name);
}

inline std::u16string Wide(const std::string& name) {
    return platform::Utf8ToUtf16(name);
}

} // namespace kerneltest
