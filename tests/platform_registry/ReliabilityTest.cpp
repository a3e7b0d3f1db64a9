// Several writers at once, and a writer killed in the middle of its work.
#include "tests/platform_registry/ChildProcess.h"
#include "tests/platform_registry/RegistryFixture.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace registry_test {
namespace {

// Loads one hive from several processes, from several threads and from a process that is killed,
// then reads everything back. Names and data are computed from an index, so the checks can rebuild
// what each writer stored without sharing memory with it. Writers in children and threads count or
// report failures instead of asserting, and children leave through _exit so that they never run
// the rest of the test program. The checks start only after the writers have been joined or waited
// for.
std::u16string ValueName(int i) {
    const std::string narrow = "value" + std::to_string(i);
    return std::u16string(narrow.begin(), narrow.end());
}

// Writes `count` values, each its own call, into `path`; returns the number of failed calls.
int WriteValues(const char16_t* path, int count, int salt) {
    HKEY key = nullptr;
    // If the key cannot be opened, no value gets written, so all of them count as failed.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return count;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        // The salt differs between writers, so a value that landed in the wrong key is noticed:
        // value10 is 30 with salt 3 and 40 with salt 4.
        const DWORD data = static_cast<DWORD>(i * salt);
        if (RegSetValueExW(key, ValueName(i).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                           4) != ERROR_SUCCESS)
            ++failures;
    }
    RegCloseKey(key);
    return failures;
}

void ExpectAllValues(const char16_t* path, int count, int salt) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    // The count is compared before the values, as the loop below would find a missing value but
    // not a surplus one. A failed ASSERT leaves only this function, and the calling test
    // continues.
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(RegistryTest::ReadDword(key, ValueName(i).c_str()), static_cast<DWORD>(i * salt)) << i;
    RegCloseKey(key);
}

// A hive whose files may not grow (a full disk, a file size limit) is told as such: nothing in it
// is damaged, and a call that failed so must not send its user after a corrupt hive.
TEST_F(RegistryTest, AHiveThatCannotGrowIsNotCalledCorrupt) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Growth");
    ASSERT_EQ(SetDword(key, u"kept", 7), ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseHiveConnections(); // the hive's side files go with its last connection
    struct stat hive {};
    ASSERT_EQ(::stat(SystemHive().c_str(), &hive), 0);
    const ChildResult child = RunInChild([&](const std::function<void(std::int32_t)>& report) {
        std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails instead
        const rlimit limit{static_cast<rlim_t>(hive.st_size), static_cast<rlim_t>(hive.st_size)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        HKEY opened = nullptr;
        const LONG open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Growth", 0, KEY_ALL_ACCESS, &opened);
        report(open);
        if (open == ERROR_SUCCESS) {
            const std::vector<BYTE> big(1 << 20, 0x5A);
            report(RegSetValueExW(opened, u"big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size())));
            RegCloseKey(opened);
        }
        return 0;
    });
    ASSERT_TRUE(child.exitedNormally);
    ASSERT_EQ(child.exitCode, 0);
    ASSERT_FALSE(child.reports.empty());
    // The first call that needed room failed for want of it.
    const auto failed = std::find_if(child.reports.begin(), child.reports.end(),
                                     [](std::int32_t code) { return code != ERROR_SUCCESS; });
    ASSERT_NE(failed, child.reports.end());
    EXPECT_EQ(*failed, ERROR_FILE_TOO_LARGE);
    for (const std::int32_t code : child.reports)
        EXPECT_NE(code, ERROR_BADDB);
    // And the hive is whole.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Growth", 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(again, u"kept"), 7u);
    RegCloseKey(again);
}

TEST_F(RegistryTest, TwoProcessesWritingOneHiveAtOnceLoseNothing) {
    // The parent holds a handle across the forks; it must still work afterwards.
    HKEY parentKey = Create(HKEY_LOCAL_MACHINE, u"Writers");
    ASSERT_EQ(SetDword(parentKey, u"before", 1), ERROR_SUCCESS);

    constexpr int kCount = 400;
    const char16_t* paths[] = {u"Writers\\First", u"Writers\\Second"};
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // An exit status keeps only 8 bits, so 256 failures would read as 0; the cap at 99
        // prevents that. The salts come out as 3 and 4, which the checks below repeat.
        if (pid == 0)
            _exit(std::min(WriteValues(paths[w], kCount, w + 3), 99));
        children.push_back(pid);
    }
    // And the parent writes at the same time, into its own key.
    EXPECT_EQ(WriteValues(u"Writers\\Parent", kCount, 7), 0);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes in a child";
    }
    // Makes the checks start from newly opened connections and not from the one used during the
    // writing. parentKey is left open on purpose and must outlast this.
    RegCloseHiveConnections();
    ExpectAllValues(u"Writers\\First", kCount, 3);
    ExpectAllValues(u"Writers\\Second", kCount, 4);
    ExpectAllValues(u"Writers\\Parent", kCount, 7);
    EXPECT_EQ(SetDword(parentKey, u"after", 2), ERROR_SUCCESS);
    // The three keys are created in whatever order the processes happen to run, yet the expected
    // list is fixed, so enumeration has to go by name.
    EXPECT_EQ(SubkeyNames(parentKey), (std::vector<std::u16string>{u"First", u"Parent", u"Second"}));
    RegCloseKey(parentKey);
}

TEST_F(RegistryTest, ThreadsOfOneProcessWriteSafely) {
    constexpr int kCount = 150;
    const char16_t* paths[] = {u"Threads\\A", u"Threads\\B", u"Threads\\C", u"Threads\\D"};
    std::vector<std::thread> threads;
    // Sized before the threads start, so it never reallocates. Each thread writes just its own
    // element, and the results are read after the joins, so no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { failures[t] = WriteValues(paths[t], kCount, t + 1); });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(failures[t], 0);
        ExpectAllValues(paths[t], kCount, t + 1);
    }
}

TEST_F(RegistryTest, AWriterKilledMidwayLeavesEveryCompletedWrite) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Crash")); // the hive exists before the writer starts
    // Closed before the fork, so the writer opens its own connection and inherits none from the
    // parent.
    RegCloseHiveConnections();

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Crash", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            _exit(1);
        for (std::int32_t i = 0;; ++i) {
            // Size and content both follow from i, so a torn or mixed-up write would show: i = 300
            // gives 364 bytes, each 300 - 256 = 44.
            std::vector<BYTE> data(64 + i % 512, static_cast<BYTE>(i));
            if (RegSetValueExW(key, ValueName(i).c_str(), 0, REG_BINARY, data.data(),
                               static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
                _exit(2);
            // Reported only after the set has succeeded, so a number in the pipe stands for a
            // completed write. Reporting first would claim writes that the kill could still
            // prevent.
            if (write(fds[1], &i, sizeof i) != sizeof i)
                _exit(3);
        }
    }
    // As long as the parent held this end open, the draining loop further down would never see the
    // end of the pipe.
    close(fds[1]);
    // Let it get well into its loop, then kill it without warning.
    std::vector<std::int32_t> completed;
    std::int32_t i = 0;
    while (completed.size() < 400 && read(fds[0], &i, sizeof i) == sizeof i)
        completed.push_back(i);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with " << WEXITSTATUS(status);
    // Reports sent before the kill may still be waiting in the pipe; they are completed writes too
    // and must be checked.
    while (read(fds[0], &i, sizeof i) == sizeof i)
        completed.push_back(i);
    close(fds[0]);
    ASSERT_GE(completed.size(), 400u);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Crash", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (std::int32_t done : completed) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(Read(key, ValueName(done).c_str(), type, data), ERROR_SUCCESS) << done;
        // Compares the whole content, not just its presence, since a value cut short by the kill
        // would still have its name.
        EXPECT_EQ(data, std::vector<BYTE>(64 + done % 512, static_cast<BYTE>(done))) << done;
    }
    // At most the one write under way may have landed without being reported.
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_GE(values, completed.size());
    EXPECT_LE(values, completed.size() + 1);
    RegCloseKey(key);
    // And the hive still takes writes.
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"after", 1), ERROR_SUCCESS);
}

} // namespace
} // namespace registry_test
