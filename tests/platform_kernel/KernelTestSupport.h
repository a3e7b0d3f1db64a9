// Helpers of the kernel object tests: unique names and child processes.
#pragma once

#include "platform/kernel/unix/ObjectNames.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

namespace kerneltest {

// A name no other test run uses: the test's own stem, the process id and a counter.
inline std::u16string UniqueName(const std::u16string& stem) {
    static std::atomic<int> counter{0};
    const std::string suffix = "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return stem + std::u16string(suffix.begin(), suffix.end());
}

inline bool ObjectFileExists(const std::u16string& name) {
    std::string path;
    struct stat st {};
    return platform::KernelObjectPath(name.c_str(), path) && ::lstat(path.c_str(), &st) == 0;
}

// Runs `body` in a child process, which ends with its result as exit code (without running this
// process's exit handlers).
inline pid_t StartChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

// The child's exit code, or -1 when it did not exit normally.
inline int WaitForChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One byte through a pipe: lets a parent wait until a child has reached a point.
class Signal {
public:
    Signal() { EXPECT_EQ(::pipe(m_fds), 0); }
    ~Signal() {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    void Notify() { (void)!::write(m_fds[1], "x", 1); }
    bool Await() {
        char c;
        return ::read(m_fds[0], &c, 1) == 1;
    }

private:
    int m_fds[2] = {-1, -1};
};

} // namespace kerneltest
