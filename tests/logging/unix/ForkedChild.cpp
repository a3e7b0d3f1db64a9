/*
 * Forks the test process, runs a callable in the copy and polls for its end: the parent gets the
 * exit code, or kills a child that outlasts the deadline and gives -1.
 */
#include "tests/logging/unix/ForkedChild.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace logtest {

int RunInChildWithin(int seconds, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit ends the copy without running the exit handlers or flushing the stdio buffers that it
    // inherited.
    if (pid == 0)
        ::_exit(body());
    if (pid < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            // SIGKILL does not reap the child; this blocking wait does, and starts again when a
            // signal interrupts it.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace logtest
