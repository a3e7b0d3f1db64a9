#include "general/logging/LogAttachments.h"
#include "general/logging/Logger.h"
#include "general/logging/LoggerState.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Wait.h"
#include "platform/system/Debug.h"
#include "platform/text/Utf.h"

#include "tests/logging/LogTestSupport.h"
#include "tests/support/ChildRole.h"
#include "tests/support/System.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace logtest;

// One component for this whole program: attaching is for the life of the process.
const std::u16string& Component() {
    static const std::u16string name = platform::Utf8ToUtf16(UniqueName("ATTACHTEST"));
    return name;
}

// Opens the component's lock args[0] and finds it held ("held") or free ("free").
const testsupport::ChildRole kLockProber("lock-prober", [](const std::vector<std::string>& args) {
    const platform::DWORD expected = args.at(1) == "held" ? platform::DWORD{platform::WAIT_TIMEOUT}
                                                          : platform::DWORD{platform::WAIT_OBJECT_0};
    platform::HANDLE mutex = platform::OpenMutexW(platform::SYNCHRONIZE, platform::FALSE,
                                                  platform::Utf8ToUtf16(args.at(0)).c_str());
    return mutex && platform::WaitForSingleObject(mutex, 0) == expected ? 0 : 1;
});

// Attaches the file args[0] of component args[1] and ends while it holds the logger's lock.
const testsupport::ChildRole kDyingLockHolder("dying-lock-holder", [](const std::vector<std::string>& args) {
    SetConsoleOutput(0);
    if (!AttachLogFile(platform::Utf8ToUtf16(args.at(0)).c_str(), platform::Utf8ToUtf16(args.at(1)).c_str()))
        return 1;
    new logging_detail::LoggerLock; // held when the process ends
    return 0;
});

// Dumps 16 MB into a log file that keeps nothing; fails (1) when that took 8 MB or more on top of
// what the process held before.
const testsupport::ChildRole kLargeHexDump("large-hex-dump", [](const std::vector<std::string>&) {
    AttachLogFile(testsupport::NullDevice().u16string().c_str(), Component().c_str());
    std::vector<unsigned char> bytes(16 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i);
    const long before = testsupport::PeakMemoryKilobytes();
    LogHexDump(bytes.data(), bytes.size());
    const long grown = testsupport::PeakMemoryKilobytes() - before;
    if (grown < 8 * 1024)
        return 0;
    std::fprintf(stderr, "the dump took %ld KiB more\n", grown);
    return 1;
});

class AttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetFileLogLevel(LogLevelVerbose);
        SetConsoleOutput(0);
        ASSERT_TRUE(AttachLogFile(m_file.u16string().c_str(), Component().c_str()));
    }
    void TearDown() override { AttachLogFile(nullptr, Component().c_str()); }

    TempFolder m_folder{"attach"};
    fs::path m_file = m_folder / "component.log";
};

TEST_F(AttachmentsTest, AttachingDerivesTheNamesOnce) {
    const std::u16string lockName = u"VexaLogging {3F9A1C72-58E4-4B0D-A6C3-9E21D7B45F80}" + Component();
    EXPECT_EQ(LogLockName(Component()), lockName);
    EXPECT_EQ(std::u16string(GetLogTriggerEventName()), u"Global\\" + lockName + u"trigger");
    EXPECT_EQ(LogNotifyBlockName(Component()), u"Global\\" + lockName + u"trigger_MEM");
    platform::HANDLE lock = GetLogMutex();
    LogNotifyBlock* block = GetLogNotifyBlock();
    ASSERT_NE(lock, nullptr);
    // The block is a machine-wide object, which not every account may make.
    if (testsupport::MayMakeMachineWideObjects()) {
        ASSERT_NE(block, nullptr);
    }
    // Attaching again changes the path only; another component is a caller error.
    const fs::path other = m_folder / "other.log";
    static std::vector<std::string> asserts;
    asserts.clear();
    const auto previous =
        platform::SetAssertHandler([](const char* c, const char*, int) { asserts.push_back(c); });
    EXPECT_TRUE(AttachLogFile(other.u16string().c_str(), Component().c_str()));
    EXPECT_TRUE(asserts.empty());
    EXPECT_TRUE(AttachLogFile(other.u16string().c_str(), u"SOMEOTHERCOMPONENT"));
    platform::SetAssertHandler(previous);
    EXPECT_EQ(asserts.size(), 1u);
    EXPECT_EQ(GetLogMutex(), lock);
    EXPECT_EQ(GetLogNotifyBlock(), block);
    LogMessage(LogLevelInfo, 0, 0, u"to the new path\n");
    EXPECT_FALSE(fs::exists(m_file));
    EXPECT_NE(ReadBytes(other).find(Utf16Le("to the new path")), std::string::npos);
}

TEST_F(AttachmentsTest, EveryProcessOfTheComponentSharesTheLock) {
    const std::string lockName = platform::Utf16ToUtf8(LogLockName(Component()));
    {
        logging_detail::LoggerLock held;
        EXPECT_EQ(testsupport::RunChildRole("lock-prober", {lockName, "held"}), 0);
    }
    EXPECT_EQ(testsupport::RunChildRole("lock-prober", {lockName, "free"}), 0);
}

// A process that dies while it writes must not stop the others: the lock comes back to them.
TEST_F(AttachmentsTest, LoggingGoesOnAfterALockHolderDied) {
    EXPECT_EQ(testsupport::RunChildRole("dying-lock-holder", {platform::Utf16ToUtf8(m_file.u16string()),
                                                              platform::Utf16ToUtf8(Component())}),
              0);
    auto written = std::async(std::launch::async, [] { return LogMessage(LogLevelInfo, 0, 0, u"after\n"); });
    // A safety limit only: a lock left held for ever would otherwise hang the test.
    if (written.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the lock of the dead process was never given back";
        std::_Exit(1);
    }
    EXPECT_GT(written.get(), 0);
    EXPECT_NE(ReadBytes(m_file).find(Utf16Le("after")), std::string::npos);
}

TEST_F(AttachmentsTest, OnlyLevelsOneAndTwoReachAWaitingMonitor) {
    if (!testsupport::MayMakeMachineWideObjects())
        GTEST_SKIP() << "the block and the trigger event are machine-wide objects, which this account may "
                        "not make";
    LogNotifyBlock* block = GetLogNotifyBlock();
    ASSERT_NE(block, nullptr);
    platform::HANDLE trigger =
        platform::CreateEventW(nullptr, platform::FALSE, platform::FALSE, GetLogTriggerEventName());
    ASSERT_NE(trigger, nullptr);
    struct Case {
        DWORD flags;
        const char16_t* text;
        bool notified;
    };
    const Case cases[] = {
        {LogLevelCritical, u"critical", false},
        {LogLevelError, u"error", true},
        {LogLevelWarning | 0x00100000, u"warning", true}, // the whole flags word is stored
        {LogLevelInfo, u"info", false},
        {LogLevelDebug, u"debug", false},
        {LogLevelTrace, u"trace", false},
        {LogLevelVerbose, u"verbose", false},
        {LogLevelError | LogFlagCallbackOnly, u"callback only", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
        block->text[0] = 0;
        LogMessage(c.flags, 3, 0x1234, u"%s\n", c.text);
        EXPECT_EQ(platform::WaitForSingleObject(trigger, 0),
                  c.notified ? DWORD{platform::WAIT_OBJECT_0} : DWORD{platform::WAIT_TIMEOUT});
        if (c.notified) {
            EXPECT_EQ(std::u16string(block->text), std::u16string(c.text) + u"\n");
            EXPECT_EQ(block->flags, c.flags);
            EXPECT_EQ(block->messageId, 0x1234u);
        } else {
            EXPECT_EQ(block->text[0], 0);
        }
    }
    // A level above the file threshold is not bound for the file, nor for the monitor.
    SetFileLogLevel(LogLevelCritical);
    LogMessage(LogLevelError | LogFlagForceConsole, 0, 0, u"not for the file\n");
    EXPECT_EQ(platform::WaitForSingleObject(trigger, 0), platform::WAIT_TIMEOUT);
    SetFileLogLevel(LogLevelVerbose);

    const std::u16string longText(600, u'x');
    LogMessage(LogLevelError, 0, 0, u"%s", longText);
    EXPECT_EQ(std::u16string(block->text), longText.substr(0, 511));
    EXPECT_EQ(block->text[511], 0);

    // Without a monitor's event nothing is stored.
    platform::CloseHandle(trigger);
    block->text[0] = 0;
    LogMessage(LogLevelError, 0, 0, u"nobody listens\n");
    EXPECT_EQ(block->text[0], 0);
}

TEST_F(AttachmentsTest, ClearingEmptiesTheFile) {
    LogMessage(LogLevelInfo, 0xFF, 0, u"one\n");
    EXPECT_TRUE(ClearLogFile());
    EXPECT_EQ(fs::file_size(m_file), 0u);
    LogMessage(LogLevelInfo, 0xFF, 0, u"two\n");
    const LogText log = ParseLog(ReadBytes(m_file));
    EXPECT_TRUE(log.byteOrderMark);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(log.lines[0], std::regex(kTimePattern + " - two"))) << log.lines[0];
    EXPECT_TRUE(AttachLogFile((m_folder / "missing" / "x.log").u16string().c_str(), Component().c_str()));
    EXPECT_FALSE(ClearLogFile());
}

TEST_F(AttachmentsTest, HexDumpsGoToTheFileAndTheConsole) {
    const std::string bytes = std::string("0123456789ABCDEF") + std::string("\x01\x1F\x80\xFF", 4);
    SetFileLogLevel(LogLevelCritical); // a dump takes no notice of levels
    LogHexDump(bytes.data(), bytes.size());
    LogHexDump(bytes.data(), 0);
    const std::string firstLine =
        "00000000  30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46     0123456789ABCDEF";
    const std::string hexOfLast = "00000010  01 1F 80 FF " + std::string(12 * 3, ' ') + "    ..";
    std::string file = "\xFF\xFE" + Utf16Le(firstLine + "\r\n" + hexOfLast);
    file += std::string("\x80\x00\xFF\x00", 4) + Utf16Le("\r\n");
    EXPECT_EQ(ReadBytes(m_file), file);

    testing::internal::CaptureStdout();
    ConsoleHexDump(bytes.data(), bytes.size());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), firstLine + "\n" + hexOfLast + "\u0080\u00FF\n");
}

// A dump is made and written a few lines at a time: dumping 16 MB into the log file takes hardly
// more memory than the 16 MB themselves (all its lines at once would take about twelve times them).
TEST_F(AttachmentsTest, ALargeHexDumpTakesLittleMemory) {
    EXPECT_EQ(testsupport::RunChildRole("large-hex-dump"), 0);
}

} // namespace
