/*
 * Exercises the platform layer's clock, last-error and file calls, whose Win32-style functions run
 * here on Windows, under Wine or on Unix. The clock and error tests need no files. The file tests
 * share a fixture that gives each one an empty folder; they prepare files with standard streams or
 * with the calls being tested, then check both the result and the last-error code. That code
 * belongs to the calling thread and later calls may replace it, so each check reads it straight
 * after the call it belongs to.
 */
#include "tests/support/System.h"
#include "platform/files/File.h"
#include "platform/system/Clock.h"
#include "platform/system/LastError.h"
#include "tests/support/Environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace platform;

TEST(ClockTest, TimeTextIsAlwaysTwentyFourCharacters) {
    // tm_year counts from 1900, tm_mon from 0 and tm_wday from Sunday as 0, so month 2 with
    // weekday 2 reads as "Tue Mar".
    std::tm t{};
    t.tm_year = 2024 - 1900, t.tm_mon = 2, t.tm_mday = 5, t.tm_wday = 2, t.tm_hour = 9, t.tm_min = 7,
    t.tm_sec = 3;
    EXPECT_EQ(FormatTimeText(t), u"Tue Mar 05 09:07:03 2024");
    // Minute 7 and second 3 carry over from above. The weekday is printed as given, not worked out
    // from the date: 31 December 2024 was a Tuesday, yet 0 must give "Sun".
    t.tm_mday = 31, t.tm_hour = 23, t.tm_mon = 11, t.tm_wday = 0;
    EXPECT_EQ(FormatTimeText(t), u"Sun Dec 31 23:07:03 2024");
    // This is year 1900 + 20000 = 21900, whose fifth digit would make the text 25 characters long.
    t.tm_year = 20000; // out of range fields are clamped, never widening the text
    EXPECT_EQ(FormatTimeText(t).size(), 24u);
    EXPECT_EQ(LocalTimeText().size(), 24u);
}

TEST(ClockTest, LocalTimeFollowsTheTimeZone) {
    {
        // The variable lives in this inner block so that it is gone before the last tzset, which
        // makes the C library read the surrounding zone again for later tests.
        testsupport::ScopedVariable zone("TZ", "UTC");
        tzset();
        EXPECT_EQ(LocalTimeText(1709629623), u"Tue Mar 05 09:07:03 2024");
        // A POSIX zone five hours west of UTC with no daylight rule, so 09:07:03 becomes 04:07:03
        // whatever zone data the machine has.
        zone.Set("EST5");
        tzset();
        EXPECT_EQ(LocalTimeText(1709629623), u"Tue Mar 05 04:07:03 2024");
    }
    tzset();
}

TEST(LastErrorTest, IsPerThreadAndMappedFromErrno) {
    // Each thread sets its own code while the other holds one; the threads meet through atomics
    // only, since starting and joining a thread are system calls that may set the code themselves.
    SetLastError(ERROR_ACCESS_DENIED);
    // Orders the two threads: 1 means the other thread has set its code, 2 means this thread has
    // set its own again and the other may look.
    std::atomic<int> step{0};
    DWORD seenAtStart = 1;
    DWORD seenAfterOther = 1;
    std::thread other([&] {
        // Has to come first in the thread, before anything else there can set the code.
        seenAtStart = GetLastError();
        SetLastError(ERROR_FILE_NOT_FOUND);
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        seenAfterOther = GetLastError();
    });
    while (step != 1)
        std::this_thread::yield();
    // Set after the other thread's code and before it reads again. With one shared code, the other
    // thread would now see this value instead of its own.
    SetLastError(ERROR_ACCESS_DENIED);
    step = 2;
    const DWORD mine = GetLastError();
    // The join also orders the other thread's writes to the plain DWORDs before the checks below
    // read them.
    other.join();
    EXPECT_NE(seenAtStart, ERROR_ACCESS_DENIED); // not inherited
    EXPECT_EQ(seenAfterOther, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(mine, ERROR_ACCESS_DENIED);

    struct Case {
        int errnoValue;
        DWORD code;
    };
    // EOWNERDEAD covers an errno with no closer match, which must give the general failure code.
    for (const Case& c : {Case{ENOENT, ERROR_FILE_NOT_FOUND}, Case{EACCES, ERROR_ACCESS_DENIED},
                          Case{EEXIST, ERROR_ALREADY_EXISTS}, Case{ENOSPC, ERROR_DISK_FULL},
                          Case{EOWNERDEAD, ERROR_GEN_FAILURE}})
        EXPECT_EQ(ErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
}

TEST(LastErrorTest, MessagesEndLikeSystemMessages) {
    std::u16string text;
    ASSERT_TRUE(FormatSystemMessage(ERROR_ACCESS_DENIED, text));
    // Stops the test here on a short text, because size() - 3 would wrap around below three units
    // and substr would throw.
    ASSERT_GT(text.size(), 3u); // the words are the system's: our table's on unix, the system's on Windows
    EXPECT_EQ(text.substr(text.size() - 3), u".\r\n");
    // The first line break sits in the last two units, so the message has no break inside it.
    EXPECT_EQ(text.find_first_of(u"\r\n"), text.size() - 2);
    // The text still holds the previous message, so this also shows that an unknown code empties
    // it.
    EXPECT_FALSE(FormatSystemMessage(0xDEADBEEF, text));
    EXPECT_TRUE(text.empty());
}

// Process id and test name together keep parallel runs out of each other's folders. The filesystem
// calls used here throw on failure, which fails the test.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder =
            fs::temp_directory_path() / ("file-test-" + std::to_string(testsupport::ProcessId()) +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder under the same process id.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    // Tests close their handles before this point, since Windows does not delete a file held open
    // without shared deletion.
    void TearDown() override { fs::remove_all(m_folder); }
    std::u16string Path(const char* name) const { return (m_folder / name).u16string(); }
    fs::path m_folder;
};

TEST_F(FileTest, WriteReadAndAppend) {
    const std::u16string name = Path("a.bin");
    HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    CloseHandle(file);

    file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Opening an existing file with OPEN_ALWAYS succeeds and still sets this code, so only the
    // handle tells success from failure.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A new handle starts at offset 0. Without this move, "!" would replace the "h" instead of
    // making the file six bytes long.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 5u);
    EXPECT_TRUE(WriteFile(file, "!", 1, &written, nullptr));
    EXPECT_EQ(GetFileSize(file, nullptr), 6u);
    CloseHandle(file);

    file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char buffer[16] = {};
    DWORD read = 0;
    // Asking for 16 bytes of a 6-byte file succeeds with a short count, so the text is built from
    // that count.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "hello!");
    CloseHandle(file);
}

// Handles that only append put each write at the end as it is then, even when another handle has
// made the file longer since they were opened.
TEST_F(FileTest, AppendingHandlesNeverOverwriteEachOther) {
    const std::u16string name = Path("shared.log");
    std::ofstream(m_folder / "shared.log") << "start.";
    // Append access without GENERIC_WRITE is what makes the handle append only. Both opens share
    // writing, or the second would be refused.
    HANDLE first = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE second = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(first, "one.", 4, &written, nullptr));
    EXPECT_TRUE(WriteFile(second, "two.", 4, &written, nullptr));
    // The first handle's last write ended at 6 + 4 = 10, but the file is now 14 long. Writing at
    // its own old position would destroy "two.".
    EXPECT_TRUE(WriteFile(first, "three.", 6, &written, nullptr));
    CloseHandle(first);
    CloseHandle(second);
    std::ifstream in(m_folder / "shared.log");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "start.one.two.three.");
}

TEST_F(FileTest, EndOfFileIsSetAtThePointer) {
    const std::u16string name = Path("cut.bin");
    HANDLE file =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
    // The pointer moves back from 5 to 2, so the cut leaves "he".
    EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(GetFileSize(file, nullptr), 2u);
    CloseHandle(file);
    EXPECT_FALSE(SetEndOfFile(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Messages that give the C runtime's error numbers (errno) measure files through it.
TEST_F(FileTest, RuntimeSizeGivesTheRuntimesErrorNumbers) {
    std::ofstream(m_folder / "five") << "12345";
    struct Case {
        std::u16string name;
        int error;
        std::uint64_t size;
    };
    // On Unix a path below a plain file normally gives ENOTDIR, while here it must count as
    // missing.
    const Case cases[] = {
        {Path("five"), 0, 5},
        {Path("missing"), ENOENT, 0},
        {Path("five/below"), ENOENT, 0}, // a file where a folder should be
        {Path("no-folder/file"), ENOENT, 0},
        {m_folder.u16string(), EACCES, 0}, // a folder is not a file to measure
    };
    for (const Case& c : cases) {
        std::uint64_t size = 0;
        EXPECT_EQ(RuntimeFileSize(c.name.c_str(), size), c.error);
        EXPECT_EQ(size, c.size);
    }
}

TEST_F(FileTest, FailuresSetTheLastError) {
    struct Case {
        std::u16string name;
        DWORD disposition;
        DWORD code;
    };
    std::ofstream(m_folder / "exists") << "x";
    // Unix reports ENOENT for a missing file and a missing folder alike, but the two need
    // different codes here. CREATE_NEW also expects ERROR_FILE_EXISTS, not the
    // ERROR_ALREADY_EXISTS that ErrorFromErrno gives for EEXIST.
    const Case cases[] = {
        {Path("missing"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {Path("no-folder/new"), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {Path("exists"), CREATE_NEW, ERROR_FILE_EXISTS},
        {m_folder.u16string(), OPEN_EXISTING, ERROR_ACCESS_DENIED}, // a folder is not a file
    };
    for (const Case& c : cases) {
        // Clears the previous case's code, so a failure that sets none is noticed.
        SetLastError(0);
        EXPECT_EQ(CreateFileW(c.name.c_str(), GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.code);
    }
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, ReadOnlyRefusesWritingEvenToRoot) {
    if (testsupport::RunningUnderWine())
        GTEST_SKIP() << "Wine keeps the read-only attribute as the file's mode bits, which do not stop root";
    const std::u16string name = Path("ro.xml");
    std::ofstream(m_folder / "ro.xml") << "old";
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE reader = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL));
    // Tests one bit because other attributes may be set as well. A failed query returns all bits
    // set and would fail here too.
    EXPECT_FALSE(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(FileTest, MoveRefusesAnExistingTargetUnlessAskedToReplace) {
    std::ofstream(m_folder / "a") << "a";
    std::ofstream(m_folder / "b") << "b";
    EXPECT_FALSE(MoveFileW(Path("a").c_str(), Path("b").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(fs::exists(m_folder / "a"));
    // After this, "b" holds the content of "a" and the name "a" is free.
    EXPECT_TRUE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), MOVEFILE_REPLACE_EXISTING));
    {
        // Closed before the move: Windows moves no file that is open without sharing its deletion.
        std::ifstream in(m_folder / "b");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a");
    }
    EXPECT_TRUE(MoveFileW(Path("b").c_str(), Path("c").c_str()));
    EXPECT_TRUE(DeleteFileW(Path("c").c_str()));
    // The second deletion must find nothing, which confirms that the first one really removed the
    // file.
    EXPECT_FALSE(DeleteFileW(Path("c").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
