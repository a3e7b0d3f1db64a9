// Child processes of the unix-only kernel object tests: forked copies of the test that act as
// another account ("nobody", for tests run as root) on the files behind object names.
#pragma once

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kerneltest {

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

// The child's exit code, or -1 when it did not exit normally or was still running after
// `seconds` (it is then killed): a limit for calls that must return, not a measure of speed.
inline int WaitForChildWithin(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The account "nobody", whom tests run as root become to act as another user.
struct OtherAccount {
    uid_t uid = 0;
    gid_t gid = 0;
};
inline bool FindOtherAccount(OtherAccount& account) {
    const passwd* entry = ::getpwnam("nobody");
    if (::geteuid() != 0 || !entry || entry->pw_uid == 0)
        return false;
    account = {entry->pw_uid, entry->pw_gid};
    return true;
}

// Runs `body` in a child process that has become `account`; 100 when it could not.
inline pid_t StartChildAs(const OtherAccount& account, const std::function<int()>& body) {
    return StartChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0)
            return 100;
        return body();
    });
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
