// What others may put at the names of the logger's objects: a file that another account plants at
// a component's lock or block name, a FIFO at the agent block's name. The tests place files where
// this platform keeps named objects.
#include "general/logging/LogAttachments.h"
#include "general/logging/LogComponents.h"
#include "general/logging/LogConfiguration.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Section.h"
#include "platform/kernel/unix/ObjectNames.h"
#include "platform/text/Utf.h"

#include "tests/logging/LogTestSupport.h"
#include "tests/logging/unix/ForkedChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace logtest;
using namespace platform;

// Another account cannot make files at a user's lock or block names; whatever it tries, the
// user's processes share the component's lock and block, and their lines stay whole.
TEST(ForeignNamesTest, ANamePlantedByAnotherAccountTakesNoLock) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || nobody->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account nobody: only root can act as another account";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const std::string component = UniqueName("PLANTED");
    const std::u16string name = Utf8ToUtf16(component);
    // The folders of both namespaces exist, as they do once anything has run.
    HANDLE anchors[] = {CreateMutexW(nullptr, FALSE, Utf8ToUtf16(UniqueName("anchor")).c_str()),
                        CreateMutexW(nullptr, FALSE, Utf8ToUtf16("Global\\" + UniqueName("anchor")).c_str())};
    ASSERT_TRUE(anchors[0] && anchors[1]);
    std::vector<std::string> paths;
    for (const std::u16string& object : {LogLockName(name), LogNotifyBlockName(name)}) {
        std::string path;
        ASSERT_TRUE(KernelObjectPath(object.c_str(), path));
        paths.push_back(path);
    }
    const int planted = RunInChildWithin(30, [&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            return 100;
        int made = 0;
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
            if (fd >= 0) {
                ++made;
                ::close(fd);
            }
        }
        return made;
    });
    EXPECT_EQ(planted, 0) << "another account made files at the logger's names";

    constexpr int kWriters = 6;
    constexpr int kLines = 500;
    TempFolder folder("planted");
    const fs::path log = folder / "planted.log";
    for (const HlogResult& result :
         RunHlogTogether(WriterArgs(kWriters, kLines, log, [&](int) { return component; }))) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }
    const WriterLines counts = CountWriterLines(ParseLog(ReadBytes(log)), kWriters, kLines);
    EXPECT_EQ(counts.torn, 0);
    EXPECT_EQ(counts.missing, 0);
    EXPECT_EQ(counts.repeated, 0);
    // The names are still the user's.
    HANDLE lock = CreateMutexW(nullptr, FALSE, LogLockName(name).c_str());
    EXPECT_NE(lock, nullptr);
    HANDLE block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(LogNotifyBlock), LogNotifyBlockName(name).c_str());
    EXPECT_NE(block, nullptr);
    for (HANDLE handle : {lock, block, anchors[0], anchors[1]})
        if (handle)
            CloseHandle(handle);
    for (const std::string& path : paths) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && st.st_uid == uid)
            ::unlink(path.c_str());
    }
}

// An account other than root cannot make the machine-wide notification block. Only errors and
// warnings would go there, so only a call that logs one hears why it is missing, and once.
TEST(ForeignNamesTest, AnAccountWithoutTheNotificationBlockHearsOfItOnceAndOnlyWhenALineNeedsIt) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || nobody->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account nobody";
    // The machine's folder exists, as it does once root has run anything that logs.
    HANDLE anchor = CreateMutexW(nullptr, FALSE, Utf8ToUtf16("Global\\" + UniqueName("anchor")).c_str());
    ASSERT_NE(anchor, nullptr);
    TempFolder folder("noblock");
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
    // The account runs a copy in the test's own folder: the build tree may lie where only root can
    // enter, as a checkout in root's home does.
    const fs::path hlog = folder / "hlog";
    fs::copy_file(HLOG_PATH, hlog);
    ASSERT_EQ(::chmod(hlog.c_str(), 0755), 0);
    const std::string component = UniqueName("NOBLOCK");
    const struct {
        const char* level;
        std::size_t said; // lines about the block on standard error
    } cases[] = {{"3", 0}, {"1", 1}, {"2", 1}};
    for (const auto& c : cases) {
        const fs::path err = folder / (std::string("err-") + c.level);
        const std::string command = hlog.string() + " write --component " + component + " --file " +
                                    (folder / "a.log").string() + " --level " + c.level +
                                    " one two three 2>" + err.string();
        const int status = RunInChildWithin(30, [&] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0)
                return 100;
            const int rc = std::system(command.c_str());
            return WIFEXITED(rc) ? WEXITSTATUS(rc) : 101;
        });
        EXPECT_EQ(status, 0) << c.level;
        const std::string said = ReadBytes(err);
        std::size_t lines = 0;
        for (std::size_t at = said.find("no notification block"); at != std::string::npos;
             at = said.find("no notification block", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.said) << "level " << c.level << ":\n" << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), static_cast<long>(c.said)) << said;
    }
    CloseHandle(anchor);
}

// A FIFO at the name of the agent block, which InitAgentLogging opens for reading, would make that
// opening wait for a writer for ever. The call returns at once and logs as without an agent.
TEST(ForeignNamesTest, AFifoAtTheAgentBlocksNameHoldsNothingUp) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make names of the machine's namespace, and so put a FIFO at one";
    HANDLE anchor = CreateMutexW(nullptr, FALSE, Utf8ToUtf16("Global\\" + UniqueName("anchor")).c_str());
    ASSERT_NE(anchor, nullptr);
    std::string path;
    ASSERT_TRUE(KernelObjectPath(kAgentBlockName, path));
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    TempFolder folder("fifo");
    // A call that never waits returns at once; the limit only tells that from one that waits for
    // ever, on a machine as busy as it may be.
    const int result = RunInChildWithin(5, [&] {
        ::setenv("AllUsersProfile", folder.Path().c_str(), 1);
        return InitAgentLogging(u"agent_fifo.txt", u"FIFOTEST") ? 0 : 1;
    });
    ::unlink(path.c_str());
    CloseHandle(anchor);
    EXPECT_EQ(result, 0) << "InitAgentLogging did not return, or failed";
    EXPECT_TRUE(fs::is_directory(folder / "Corvane" / "NUVLogs"));
}

} // namespace
