// Several processes log into one file: afterwards every line is found exactly once and whole,
// whether they share the component's lock, hold locks of their own or have none, and while the
// file is rotated again and again.
#include "general/logging/LogAttachments.h"
#include "general/logging/LogRotation.h"
#include "general/logging/Logger.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Wait.h"
#include "platform/text/Utf.h"

#include "tests/logging/LogTestSupport.h"
#include "tests/support/ChildRole.h"
#include "tests/support/System.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace logtest;

constexpr int kProcesses = 4;
constexpr int kLinesEach = 10000;
constexpr int kCheckEvery = 50;         // lines between forced size checks
constexpr DWORD kSizeLimit = 64 * 1024; // about 400 lines: some hundred rotations in all

// The body of one logging process.
int LogLines(int process, const std::u16string& log, const std::u16string& component) {
    SetConsoleOutput(0);
    SetFileLogLevel(LogLevelInfo);
    AttachLogFile(log.c_str(), component.c_str());
    SetLogMaxSize(kSizeLimit);
    SetLogBackup(MakeArchivePath(log).c_str(), 3); // mode 3 keeps every backup
    for (int i = 0; i < kLinesEach; ++i) {
        if (LogMessage(LogLevelInfo, 0, 0, u"process %d line %05d end\n", process, i) == 0)
            return 1;
        if (i % kCheckEvery == kCheckEvery - 1)
            CheckLogSize();
    }
    return 0;
}

// Process args[0] logs into the file args[1] of component args[2].
const testsupport::ChildRole kLogger("logger", [](const std::vector<std::string>& args) {
    return LogLines(std::stoi(args.at(0)), platform::Utf8ToUtf16(args.at(1)),
                    platform::Utf8ToUtf16(args.at(2)));
});

TEST(MultiProcessTest, EveryLineEndsUpExactlyOnceAndWhole) {
    TempFolder folder("multiprocess");
    const fs::path log = folder / "shared.log";
    const std::u16string component = platform::Utf8ToUtf16(UniqueName("MULTIPROCESS"));
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(std::make_unique<testsupport::ChildProcess>());
        ASSERT_TRUE(testsupport::StartChildRole(
            *children.back(), "logger",
            {std::to_string(p), platform::Utf16ToUtf8(log.u16string()), platform::Utf16ToUtf8(component)}));
    }
    for (auto& child : children) {
        const testsupport::ProcessResult result = child->Wait();
        EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    }

    // Every file the lines may be in: the archive's entries, the live file, kept backups.
    std::vector<std::pair<std::string, std::string>> sources;
    bool readable = false;
    const std::vector<ZipEntry> entries = ReadZip(folder / "shared.zip", &readable);
    ASSERT_TRUE(readable);
    EXPECT_GT(entries.size(), 10u);
    for (const ZipEntry& entry : entries)
        sources.emplace_back("entry " + entry.name, entry.bytes);
    for (const auto& file : fs::directory_iterator(folder.Path()))
        if (file.path().extension() != ".zip")
            sources.emplace_back(file.path().filename().string(), ReadBytes(file.path()));

    const std::string prefix = R"(\[([IEW]) 00/000000([0-9A-F]{2})/T[0-9A-F]{8}\] )" + kTimePattern + " - ";
    const std::regex ours(prefix + R"(process (\d) line (\d{5}) end)");
    // Lines of the rotation itself: the rename, the archive, a rename that met a backup still
    // being archived by another process.
    const std::regex rotation(prefix +
                              R"((Renaming log file from |Added |Failed renaming log file from ).*)");
    std::map<std::pair<int, int>, int> seen;
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name);
        const LogText text = ParseLog(bytes);
        EXPECT_TRUE(text.byteOrderMark);
        EXPECT_EQ(text.byteOrderMarks, 1);
        EXPECT_EQ(text.unterminated, "");
        for (const std::string& line : text.lines) {
            std::smatch match;
            if (std::regex_match(line, match, ours))
                ++seen[{std::stoi(match[match.size() - 2]), std::stoi(match[match.size() - 1])}];
            else
                EXPECT_TRUE(std::regex_match(line, rotation)) << "torn or foreign line: " << line;
        }
    }
    int missing = 0, repeated = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kLinesEach; ++i) {
            const auto found = seen.find({p, i});
            missing += found == seen.end() ? 1 : 0;
            repeated += found != seen.end() && found->second > 1 ? 1 : 0;
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(repeated, 0);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kLinesEach));
}

// Six hlog processes append to one file at the same moment. Whether each holds a lock of its own
// (six components), all share one (a component whose lock name is too long for a file name, which
// is then named by its digest) or there is none at all (a component whose names do not fit), every
// line reaches the file whole and exactly once, after one byte-order mark.
TEST(MultiProcessTest, SixWritersOfOneFileLoseAndTearNoLine) {
    constexpr int kWriters = 6;
    constexpr int kLines = 1000;
    struct Case {
        const char* what;
        std::function<std::string(int)> component; // of writer p
        const char* complaint; // what each writer says once on its debugger output, or null
        bool sharedLock;       // the writers take turns; otherwise their appends meet in the file
    };
    const std::string unique = UniqueName("SIX");
    std::string accented;
    for (int i = 0; i < 40; ++i)
        accented += "\xC3\xA9";
    const Case cases[] = {
        {"six components", [&](int p) { return unique + "-" + std::to_string(p); }, nullptr, false},
        {"forty accented letters", [&](int) { return accented + unique; }, nullptr, true},
        {"names that do not fit", [&](int) { return std::string(200, 'X') + unique; },
         "Logger: the names of component", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Wine appends through a handle that may only append by writing at the end it last saw: two
        // processes that append at once write over each other's line.
        if (!c.sharedLock && testsupport::RunningUnderWine())
            continue;
        TempFolder folder("sixwriters");
        const fs::path log = folder / "shared.log";
        for (const HlogResult& result : RunHlogTogether(WriterArgs(kWriters, kLines, log, c.component))) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err.find("Logger: no lock"), std::string::npos) << result.err;
            // The debugger output is standard error on unix only.
            if (c.complaint && !testsupport::IsWindows()) {
                const std::size_t first = result.err.find(c.complaint);
                EXPECT_NE(first, std::string::npos) << result.err;
                EXPECT_EQ(result.err.find(c.complaint, first + 1), std::string::npos)
                    << "said more than once";
            }
        }
        const LogText text = ParseLog(ReadBytes(log));
        EXPECT_TRUE(text.byteOrderMark);
        EXPECT_EQ(text.byteOrderMarks, 1);
        EXPECT_EQ(text.unterminated, "");
        const WriterLines counts = CountWriterLines(text, kWriters, kLines);
        EXPECT_EQ(counts.torn, 0);
        EXPECT_EQ(counts.missing, 0);
        EXPECT_EQ(counts.repeated, 0);
    }
}

// A rotation archives under the component's archive lock. The logger lock of the component named
// like it with "_ZIP" is another lock: holding it does not hold up the archive step.
TEST(MultiProcessTest, AnotherComponentsLockDoesNotHoldUpArchiving) {
    TempFolder folder("archivelock");
    const std::string component = UniqueName("ARCHIVED");
    platform::HANDLE held = platform::CreateMutexW(
        nullptr, platform::FALSE, LogLockName(platform::Utf8ToUtf16(component + "_ZIP")).c_str());
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(platform::WaitForSingleObject(held, 0), platform::WAIT_OBJECT_0);
    const fs::path log = folder / "held.log";
    const std::string content = "\xFF\xFE" + std::string(1500, 'a');
    WriteBytes(log, content);
    HlogOptions options;
    options.timeLimitSeconds = 30;
    const HlogResult result = RunHlog(
        {"write", "--component", component, "--file", log.string(), "--max-size", "1000", "--mode", "4"},
        options);
    EXPECT_FALSE(result.stopped) << "the archive step waited for another component's lock";
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<ZipEntry> entries = ReadZip(folder / "held.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes, content);
    platform::ReleaseMutex(held);
    platform::CloseHandle(held);
}

} // namespace
