// Runs a piece of a test in a forked child, optionally as another user, and brings back the
// results it reports through a pipe.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace registry_test {

constexpr uid_t kNobody = 65534;

struct ChildResult {
    bool exitedNormally = false;
    int exitCode = -1;
    std::vector<std::int32_t> reports;
};

// `body` gets a function that reports one number to the parent; the child's exit code is what body
// returns. With `asUser`, the child drops to that user and group first (exit code 100 if it cannot).
inline ChildResult RunInChild(const std::function<int(const std::function<void(std::int32_t)>&)>& body,
                              uid_t asUser = static_cast<uid_t>(-1)) {
    int fds[2];
    ChildResult result;
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        close(fds[0]);
        if (asUser != static_cast<uid_t>(-1)) {
            if (setgroups(0, nullptr) != 0 || setgid(asUser) != 0 || setuid(asUser) != 0)
                _exit(100);
        }
        const auto report = [fd = fds[1]](std::int32_t value) {
            if (write(fd, &value, sizeof value) != sizeof value)
                _exit(101);
        };
        const int code = body(report);
        close(fds[1]);
        _exit(code);
    }
    close(fds[1]);
    std::int32_t value = 0;
    ssize_t got;
    while ((got = read(fds[0], &value, sizeof value)) == sizeof value || (got < 0 && errno == EINTR)) {
        if (got == sizeof value)
            result.reports.push_back(value);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitedNormally = WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace registry_test
