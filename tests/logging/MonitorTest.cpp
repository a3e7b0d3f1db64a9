// A monitor process told of a component's level 1 and 2 messages, and of no others.
#include "general/logging/LogAttachments.h"
#include "platform/kernel/Section.h"
#include "platform/text/Utf.h"

#include "tests/logging/LogTestSupport.h"
#include "tests/support/System.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace logtest;

TEST(MonitorTest, ReceivesLevelsOneAndTwoAndNoOthers) {
    if (!testsupport::MayMakeMachineWideObjects())
        GTEST_SKIP() << "the block and the trigger event are machine-wide objects, which this account may "
                        "not make";
    TempFolder folder("monitor");
    const std::string component = UniqueName("MONITORTEST");
    const std::string log = (folder / "watched.log").string();
    auto write = [&](int level, const std::string& text) {
        return RunHlog(
                   {"write", "--component", component, "--file", log, "--level", std::to_string(level), text})
            .exitCode;
    };
    // The test keeps the block, so that it can be read after every other process has ended.
    const std::u16string blockName = LogNotifyBlockName(platform::Utf8ToUtf16(component));
    platform::HANDLE block =
        platform::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, platform::PAGE_READWRITE, 0,
                                     sizeof(LogNotifyBlock), blockName.c_str());
    ASSERT_NE(block, nullptr);
    const auto* view =
        static_cast<const LogNotifyBlock*>(platform::MapViewOfFile(block, platform::FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(write(1, "before any monitor"), 0);
    EXPECT_EQ(view->text[0], 0);

    HlogProcess monitor({"monitor", "--component", component, "--count", "3"});
    std::string line;
    ASSERT_TRUE(monitor.ReadLine(line));
    EXPECT_EQ(line, "Monitoring " + component);

    // Each notification is awaited before the next message, so none overwrites another.
    EXPECT_EQ(write(1, "first error"), 0);
    ASSERT_TRUE(monitor.ReadLine(line));
    EXPECT_EQ(line, "0x00000001 0 first error");
    for (int level : {0, 3, 4, 5, 6})
        EXPECT_EQ(write(level, "level " + std::to_string(level)), 0);
    EXPECT_EQ(write(2, "a warning"), 0);
    ASSERT_TRUE(monitor.ReadLine(line));
    EXPECT_EQ(line, "0x00000002 0 a warning");
    EXPECT_EQ(write(1, "last error"), 0);
    ASSERT_TRUE(monitor.ReadLine(line));
    EXPECT_EQ(line, "0x00000001 0 last error");
    EXPECT_EQ(monitor.Wait(), 0);

    // With the monitor gone its event is gone: nothing more is stored.
    EXPECT_EQ(write(1, "after the monitor"), 0);
    EXPECT_EQ(platform::Utf16ToUtf8(view->text), "last error\n");
    EXPECT_EQ(ParseLog(ReadBytes(folder / "watched.log")).lines.size(), 10u); // every line reached the file
    platform::UnmapViewOfFile(view);
    platform::CloseHandle(block);
}

} // namespace
