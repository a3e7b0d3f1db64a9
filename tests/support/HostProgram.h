// Programs of the machine the tests run on, such as python3 and xmllint, for tests that check a
// file with other tools. On unix they are found on PATH. The Windows build's tests run them only
// under Wine, which starts Linux programs too, through the build machine's /bin/sh: Wine gives such a
// program no process to wait for, so the shell writes its exit status to a file that is waited for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct HostResult {
    bool ran = false; // false when the program could not be started at all
    int exitCode = -1;
    std::string output; // its standard output, then its standard error
};

// Runs command[0] (a name found on PATH, /usr/bin and /bin under Wine) with the other words as its
// arguments and waits for its end.
HostResult RunHostProgram(const std::vector<std::string>& command);

// A path of this program's file system as the host's programs name it (under Wine: the Linux path of
// a Windows path).
std::string HostPath(const std::filesystem::path& path);

} // namespace testsupport
