/*
 * Answers questions about the process and system with Linux calls, /proc among them; Windows-only
 * questions get fixed answers.
 */
#include "tests/support/System.h"

#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

bool IsWindows() {
    return false;
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

std::filesystem::path SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

bool RunningUnderWine() {
    return false;
}

int ExitCodeSeenByParent(int returned) {
    // 256 becomes 0, so such a failure would look like success.
    return returned & 0xFF;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool MayMakeMachineWideObjects() {
    return ::geteuid() == 0;
}

long PeakMemoryKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in KiB already.
    return usage.ru_maxrss;
}

std::filesystem::path NullDevice() {
    return "/dev/null";
}

void MakeRemovable(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Changing permissions follows links, so a link could alter files outside the folder.
    if (fs::is_symlink(path, ignored))
        return;
    // Must precede the listing: a folder without read and search rights cannot be walked.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    if (fs::is_directory(path, ignored))
        for (const auto& entry : fs::directory_iterator(path, ignored))
            MakeRemovable(entry.path());
}

} // namespace testsupport
