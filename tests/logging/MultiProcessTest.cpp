// Four processes log into one component's file while it is rotated again and again: afterwards
// every line is found exactly once across the live file, the archive entries and any backup that
// was kept, and none is torn.
#include "general/logging/LogAttachments.h"
#include "general/logging/LogRotation.h"
#include "general/logging/Logger.h"
#include "platform/text/Utf.h"

#include "tests/logging/LogTestSupport.h"
#include "tests/support/ChildRole.h"

#include <gtest/gtest.h>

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

} // namespace
