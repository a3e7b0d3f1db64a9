/*
 * Logs messages of known content and checks what comes out: captured standard output, the raw
 * UTF-16LE bytes of a log file, the calls collected in g_calls, and the line length that
 * LogMessage returns. The logger's state is global to the process, so the fixture puts thresholds,
 * filter, console switch and log path back to known values before each test, and a test then
 * changes only what it needs. A test that looks at the console starts the capture before it logs
 * and ends it before it compares. Some tests also read or set g_logger directly, for state they
 * check without going through the logging functions.
 */
#include "general/logging/Logger.h"
#include "general/logging/LogAttachments.h"
#include "general/logging/LogHold.h"
#include "general/logging/LoggerState.h"
#include "platform/system/Clock.h"
#include "platform/system/Debug.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"
#include "tests/support/System.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using logging_detail::g_logger;

// The logger is one per process and a callback cannot be removed: one recording callback is
// installed for the whole test program and each test looks only at what it caused.
struct CallbackCall {
    // The whole flags value of the message, with the bits above the level still in it.
    DWORD flags;
    std::u16string text;
    // The number given at installation, 77 here, which shows that it is passed through to the
    // callback.
    DWORD userValue;
};
// Has no lock of its own: a test that causes a call from another thread joins that thread before
// it looks here.
std::vector<CallbackCall> g_calls;

// Copies the text into a string of its own, so a record does not depend on the pointer after the
// callback returns.
void RecordingCallback(DWORD flags, const char16_t* text, DWORD userValue) {
    g_calls.push_back({flags, text, userValue});
}

// Keeps only the low byte of each unit, so a unit above 0x7F would not come out as valid UTF-8.
std::string Utf8(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(static_cast<char>(c)); // tests use ASCII
    return out;
}

// Reads a UTF-16LE file as raw bytes.
std::string ReadBytes(const fs::path& path) {
    // Binary mode keeps "\r\n" and the byte-order mark as they are on disk. A file that does not
    // exist gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds a zero high byte after each character: "ab" becomes 61 00 62 00. This holds for ASCII only.
std::string Utf16LeBytes(std::string_view ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// Gives each test its own folder and log file, and a logger whose settings do not depend on the
// test that ran before.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, because gtest makes a new fixture object for each test while the callback stays
        // installed for the whole process.
        static bool installed = false;
        if (!installed) {
            SetLogCallback(&RecordingCallback, 0, 77);
            installed = true;
        }
        // The list outlives a test, so without this the call counts would include those of earlier
        // tests.
        g_calls.clear();
        SetFileLogLevel(LogLevelTrace);
        SetConsoleLogLevel(LogLevelVerbose);
        // Console output starts switched off; a test that expects console lines calls
        // EnableConsoleOutput itself.
        SetConsoleOutput(0);
        SetLogCallbackLevel(0);
        // Needed because the filter tests leave their last filter in place, which would drop the
        // lines of the tests after them.
        SetLogFilter(nullptr);
        // The process id keeps test programs running at the same time apart, and the test name
        // keeps the tests of one program apart.
        m_folder =
            fs::temp_directory_path() / ("logger-test-" + std::to_string(testsupport::ProcessId()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left; old lines in the
        // file would break the checks of size and content.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_file = m_folder / "component.log";
        SetLogPath(m_file.u16string());
    }
    void TearDown() override {
        // The path is cleared before the folder goes, so later messages no longer name a file
        // inside it.
        SetLogPath(u"");
        fs::remove_all(m_folder);
    }
    // Writes straight into the path buffer of the global logger state, with kPathUnits as the
    // limit handed to CopyCut. Tests that look only at the console or at the returned length pass
    // an empty path.
    static void SetLogPath(const std::u16string& path) {
        logging_detail::CopyCut(g_logger.logFilePath, logging_detail::kPathUnits, path);
    }
    // The whole file, including the two bytes of the byte-order mark; empty when nothing has been
    // written yet.
    std::string FileText() const { return ReadBytes(m_file); }

    fs::path m_folder;
    fs::path m_file;
};

// Matches exactly 24 characters, as in "Sun Jan 01 00:00:00 2024": 3 + 1 + 3 + 1 + 2 + 1 + 8 + 1 +
// 4. The length checks below count on this 24.
const std::string kTime =
    R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
    R"(\d\d \d\d:\d\d:\d\d \d{4})";

// The calling thread's number as it stands in a line prefix, so it must be called on the thread
// that logs. Eight digits and the terminator fit the 16 characters.
std::string ThreadHex() {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", platform::GetCurrentThreadId());
    return text;
}

TEST_F(LoggerTest, InitialStatePrintsNothingButReturnsTheLineLength) {
    SetLogPath(u"");
    testing::internal::CaptureStdout();
    const int length = LogMessage(LogLevelInfo, 0, 0, u"text %d\n", 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The sum is 61. The line end counts as one unit here, although the file gets two for it.
    EXPECT_EQ(length, 26 + 24 + 3 + 8); // "[I 00/00000000/T........] " + time + " - " + "text 42\n"
}

TEST_F(LoggerTest, ConsoleLineHasTheExactPrefix) {
    EnableConsoleOutput();
    testing::internal::CaptureStdout();
    LogMessage(LogLevelInfo, 0, 0, u"Start: %s\n", u"Entry point");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out, std::regex(R"(\[I 00/00000000/T)" + ThreadHex() + R"(\] )" + kTime + " - Start: Entry point\n")))
        << out;
    testing::internal::CaptureStdout();
    // Higher bits stay out of the prefix: 0x1208 prints as 08, and the 0x00000300 added to the
    // level still gives the letter E.
    LogMessage(LogLevelError | 0x00000300, 0x1208, 0xABCDEF01, u"x\n");
    const std::string other = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(other, std::regex(R"(\[E 08/ABCDEF01/T[0-9A-F]{8}\] )" + kTime + " - x\n")))
        << other;
}

TEST_F(LoggerTest, LevelSixShowsOnlyTheMessageOnTheConsoleButTheFullLineInTheFile) {
    SetFileLogLevel(LogLevelVerbose);
    EnableConsoleOutput();
    testing::internal::CaptureStdout();
    LogMessage(LogLevelVerbose, 0, 0, u"verbose\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "verbose\n");
    const std::string file = FileText();
    ASSERT_GE(file.size(), 2u);
    // The explicit length 6 is needed because the literal holds zero bytes, at the first of which
    // a plain conversion would stop.
    EXPECT_EQ(file.substr(0, 6), std::string("\xFF\xFE[\0T\0", 6));
    // 24 bytes are 12 units: 3 for " - ", 7 for "verbose" and 2 for the line end.
    EXPECT_EQ(file.substr(file.size() - 24), Utf16LeBytes(" - verbose\r\n"));
}

TEST_F(LoggerTest, ConsoleShowsControlCharactersAsEscapesAndTheFileKeepsThem) {
    SetFileLogLevel(LogLevelVerbose);
    EnableConsoleOutput();
    // A recolouring sequence, a forged line, DEL and the one-unit CSI; tab and the final line feed stay.
    const std::u16string text = u"a\x1B[31mb\n[E 00/00000000/T00000001] forged\r\x7F\u009B\tend\n";
    testing::internal::CaptureStdout();
    LogMessage(LogLevelVerbose, 0, 0, u"%s", text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "a\\x1B[31mb\\x0A[E 00/00000000/T00000001] forged\\x0D\\x7F\\x9B\tend\n");
    const std::string file = FileText();
    // Only the final line feed becomes "\r\n" in the file; the one in the middle of the text stays
    // a single line feed.
    const std::u16string fileText = text.substr(0, text.size() - 1) + u"\r\n";
    std::string expected;
    // Splits each unit low byte first, so U+009B becomes 9B 00.
    for (const char16_t unit : fileText)
        expected += std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    ASSERT_GE(file.size(), expected.size());
    EXPECT_EQ(file.substr(file.size() - expected.size()), expected);
}

// Component 0xFF leaves out the bracketed part of the prefix. The second message has no line end,
// so the third one's time prefix lands in the middle of the same line: three messages make two
// lines.
TEST_F(LoggerTest, FileGetsOneByteOrderMarkAndCrLfLineEnds) {
    LogMessage(LogLevelInfo, 0xFF, 0, u"one\n");
    LogMessage(LogLevelInfo, 0xFF, 0, u"two, ");
    LogMessage(LogLevelInfo, 0xFF, 0, u"three\n");
    const std::string file = FileText();
    ASSERT_EQ(file.substr(0, 2), "\xFF\xFE");
    // A search from offset 2 skips the expected mark and would find one repeated by a later
    // message.
    EXPECT_EQ(file.find("\xFF\xFE", 2), std::string::npos);
    // Strip the three time prefixes (24 + 3 units each) and compare what is left.
    std::u16string text;
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended and
    // spoiling the other half of the unit.
    for (std::size_t i = 2; i + 1 < file.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(file[i]) |
                                             (static_cast<unsigned char>(file[i + 1]) << 8)));
    const std::regex shape(kTime + " - one\r\n" + kTime + " - two, " + kTime + " - three\r\n");
    EXPECT_TRUE(std::regex_match(Utf8(text), shape)) << Utf8(text);
}

TEST_F(LoggerTest, EmptyMessageWritesItsPrefixButSkipsTheCallback) {
    SetLogCallbackLevel(LogLevelInfo);
    EnableConsoleOutput();
    testing::internal::CaptureStdout();
    const int length = LogMessage(LogLevelInfo, 0, 0, u"%s", u"");
    const std::string out = testing::internal::GetCapturedStdout();
    // The prefix alone: 26 for the bracketed part with its space, 24 for the time, 3 for " - ".
    EXPECT_EQ(length, 53);
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[I 00/00000000/T[0-9A-F]{8}\] )" + kTime + " - ")))
        << out;
    // Two bytes of mark and 53 units of two bytes, 108 in all: no line end is added to a message
    // that has none.
    EXPECT_EQ(FileText().size(), 2u + 2u * 53u);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(LoggerTest, CallbackTextDropsTimeAndThreadAndTrailingSpace) {
    SetLogCallbackLevel(LogLevelWarning);
    // The space, "\r" and "\n" at the end all have to go, and the flag bit 0x00100000 has to
    // arrive with the level.
    LogMessage(LogLevelWarning | 0x00100000, 8, 7, u"Printer: %s gone \r\n", u"P1");
    LogMessage(LogLevelError, 0xFF, 0, u"plain\n");
    LogMessage(LogLevelInfo, 0, 0, u"above the callback threshold\n");
    // The information message lies beyond the warning threshold, so only the first two arrive.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].text, u"[W 08/00000007] Printer: P1 gone");
    EXPECT_EQ(g_calls[0].flags, LogLevelWarning | 0x00100000u);
    EXPECT_EQ(g_calls[0].userValue, 77u);
    EXPECT_EQ(g_calls[1].text, u"plain");
}

TEST_F(LoggerTest, CallbackOnlyMessagesReachNeitherFileNorConsole) {
    SetLogCallbackLevel(LogLevelInfo);
    EnableConsoleOutput();
    // A time of 1 is long past. The message goes to no file, yet it must still move this stamp up
    // to the present, which the last check compares with `before`.
    g_logger.lastSizeCheck.store(1);
    testing::internal::CaptureStdout();
    const auto before = static_cast<std::uint32_t>(platform::CurrentTimeSeconds());
    LogMessage(LogLevelInfo | LogFlagCallbackOnly, 0, 0, u"only the callback\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(m_file));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].text, u"[I 00/00000000] only the callback");
    EXPECT_GE(g_logger.lastSizeCheck.load(), before);
}

TEST_F(LoggerTest, ThresholdsDecideEachDestination) {
    SetFileLogLevel(LogLevelWarning);
    SetConsoleLogLevel(LogLevelError);
    EnableConsoleOutput();
    testing::internal::CaptureStdout();
    // No destination takes the message, so the result is 0 and not a line length. One willing
    // destination is enough for a length, as the next call shows.
    EXPECT_EQ(LogMessage(LogLevelInfo, 0, 0, u"dropped\n"), 0);
    EXPECT_GT(LogMessage(LogLevelWarning, 0, 0, u"file only\n"), 0);
    EXPECT_GT(LogMessage(LogLevelError, 0, 0, u"both\n"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("file only"), std::string::npos);
    EXPECT_NE(out.find("both"), std::string::npos);
    const std::string file = FileText();
    EXPECT_NE(file.find(Utf16LeBytes("file only")), std::string::npos);
    EXPECT_EQ(file.find(Utf16LeBytes("dropped")), std::string::npos);
    // LogTrace and LogVerbose test their own threshold first.
    EXPECT_EQ(LogTrace(u"trace %d\n", 1), 0);
    EXPECT_EQ(LogVerbose(u"verbose %d\n", 1), 0);
}

TEST_F(LoggerTest, ForceConsolePrintsWhileConsoleOutputIsOff) {
    SetLogPath(u"");
    testing::internal::CaptureStdout();
    LogMessage(LogLevelInfo | LogFlagForceConsole, 0xFF, 0, u"forced\n");
    LogMessage(LogLevelInfo, 0xFF, 0, u"not forced\n");
    const std::string out = testing::internal::GetCapturedStdout();
    // The match covers the whole output, so it also proves that the message without the flag
    // printed nothing.
    EXPECT_TRUE(std::regex_match(out, std::regex(kTime + " - forced\n"))) << out;
}

// The system's text for `code` as a logged line shows it, with its number: "(text   [0x00000005])".
std::string LoggedError(DWORD code) {
    std::u16string text;
    platform::FormatSystemMessage(code, text);
    // Each unit is replaced by one space, so a text ending in "\r\n" ends in two; with the space
    // before the bracket that makes three. An empty text leaves "( [0x00012345])".
    for (char16_t& unit : text)
        if (unit == u'\r' || unit == u'\n')
            unit = u' ';
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
    return "(" + platform::Utf16ToUtf8(text) + " [" + number + "])";
}

TEST_F(LoggerTest, LastErrorTextIsAppended) {
    EnableConsoleOutput();
    SetLogPath(u"");
    struct Case {
        DWORD code;
        std::string tail;
    };
    // An error code of 0 adds just a full stop. In each case the addition goes before the
    // message's own line end, not after it.
    const Case cases[] = {
        {platform::ERROR_ACCESS_DENIED,
         "Failed to create file \"x.xml\" " + LoggedError(platform::ERROR_ACCESS_DENIED) + "\n"},
        {0, "Failed to create file \"x.xml\".\n"},
        {0x12345, "Failed to create file \"x.xml\" ( [0x00012345])\n"}, // no text for the code
    };
    for (const Case& c : cases) {
        // Capturing the output may set the last error itself: the code is set after it.
        testing::internal::CaptureStdout();
        platform::SetLastError(c.code);
        LogLastError(LogLevelError, 0, 0, u"Failed to create file \"%s\"\n", u"x.xml");
        const std::string out = testing::internal::GetCapturedStdout();
        // Stops the test on a short output, where the subtraction below would wrap around to a
        // huge offset.
        ASSERT_GE(out.size(), c.tail.size());
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail);
    }
    testing::internal::CaptureStdout();
    // Takes the code as an argument instead of the last error. This format has no line end, but
    // the finished line still gets one after the error text.
    LogErrorCode(LogLevelError, 0, 0, platform::ERROR_FILE_NOT_FOUND, u"Open %s", u"a");
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::EndsWith(" - Open a " + LoggedError(platform::ERROR_FILE_NOT_FOUND) + "\n"));
}

TEST_F(LoggerTest, InvalidLevelsAreReportedAndPrintedWithX) {
    // Static, so that the lambda below can reach it without a capture; cleared because it keeps
    // its content if the test is repeated in one process.
    static std::vector<std::string> asserts;
    asserts.clear();
    const auto previous =
        platform::SetAssertHandler([](const char* c, const char*, int) { asserts.push_back(c); });
    // The odd threshold is reported but still stored, and it is high enough to let the level 9
    // message reach the console.
    SetConsoleLogLevel(15);
    EnableConsoleOutput();
    testing::internal::CaptureStdout();
    LogMessage(9, 0, 0, u"odd\n");
    const std::string out = testing::internal::GetCapturedStdout();
    // The earlier handler goes back before the checks, so it is in place whatever their outcome.
    platform::SetAssertHandler(previous);
    EXPECT_EQ(out.substr(0, 3), "[X ");
    EXPECT_EQ(asserts.size(), 2u); // the setter and the message
    EXPECT_EQ(GetConsoleLogLevel(), 15u);
}

TEST_F(LoggerTest, FilterKeepsLinesWithAnEntry) {
    SetLogPath(u"");
    EXPECT_TRUE(SetLogFilter(u"alpha;beta"));
    EXPECT_EQ(LogMessage(LogLevelInfo, 0, 0, u"gamma\n"), 0);
    EXPECT_GT(LogMessage(LogLevelInfo, 0, 0, u"with beta\n"), 0);
    // An empty filter text removes the filter, and false says that none is in force: "gamma",
    // dropped above, passes again.
    EXPECT_FALSE(SetLogFilter(u""));
    EXPECT_GT(LogMessage(LogLevelInfo, 0, 0, u"gamma\n"), 0);
    // The filter sees the whole line, prefix included.
    EXPECT_TRUE(SetLogFilter(u"[I 00/"));
    EXPECT_GT(LogMessage(LogLevelInfo, 0, 0, u"any\n"), 0);
    EXPECT_EQ(LogMessage(LogLevelWarning, 0, 0, u"any\n"), 0);
}

TEST_F(LoggerTest, FilterEntriesSplitAtSemicolons) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> entries;
    };
    // The first unit of an entry counts as content even when it is a semicolon: in "a;;b" the
    // first ';' ends "a" and the second one starts ";b". There are at most ten entries, and the
    // tenth takes the rest of the text with its semicolons, as "10;11;12" shows.
    const Case cases[] = {
        {u"a;b", {u"a", u"b"}},
        {u";;x", {u";", u"x"}}, // the unit after ';' is not a separator: a ';' entry, then "x"
        {u"a;", {u"a", u""}},   // an empty entry, which matches every line
        {u"a;;b", {u"a", u";b"}},
        {u"1;2;3;4;5;6;7;8;9;10;11;12", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10;11;12"}},
    };
    for (const Case& c : cases) {
        SetLogFilter(c.text);
        std::vector<std::u16string> actual;
        for (std::size_t i = 0; i < g_logger.filterCount; ++i)
            actual.emplace_back(g_logger.filterEntries[i]);
        EXPECT_EQ(actual, c.entries) << Utf8(c.text);
    }
    std::u16string longText(300, u'z');
    SetLogFilter(longText.c_str());
    // An entry holds at most 255 units; the other 45 of the 300 are cut off.
    EXPECT_EQ(std::u16string(g_logger.filterEntries[0]).size(), 255u);
}

TEST_F(LoggerTest, ConcurrentWritersNeverTearLines) {
    SetFileLogLevel(LogLevelInfo);
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    // Each thread takes its own copy of `t`, since the loop goes on changing the variable while
    // the threads run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogMessage(LogLevelInfo, 0xFF, 0, u"thread %d line %04d end\n", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    // Read only after all threads are joined, when every LogMessage call has returned.
    const std::string file = FileText();
    std::string ascii;
    for (std::size_t i = 2; i < file.size(); i += 2)
        ascii.push_back(file[i]);
    std::size_t lines = 0;
    // The pattern ends in "\r" because the loop below splits at "\n" and leaves the carriage
    // return on the line.
    const std::regex shape(kTime + " - thread \\d line \\d{4} end\r");
    std::size_t start = 0;
    for (std::size_t end; (end = ascii.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
        EXPECT_TRUE(std::regex_match(ascii.substr(start, end - start), shape))
            << ascii.substr(start, end - start);
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
    // `start` stands just after the last line end, so equality means that no unfinished line
    // follows.
    EXPECT_EQ(start, ascii.size());
}

// A thread that holds its lines has them made as usual (thresholds, prefix with its own thread and
// the time they were made) and written only when the holder writes them, in their order, to the
// destinations that would have taken them: whichever thread writes them.
TEST_F(LoggerTest, HeldLinesAreWrittenLaterAsTheyWereMade) {
    SetFileLogLevel(LogLevelInfo);
    SetConsoleLogLevel(LogLevelVerbose);
    SetLogCallbackLevel(LogLevelWarning);
    EnableConsoleOutput();
    testing::internal::CaptureStdout();
    HeldLogLines held;
    int lengths[3];
    {
        // While this object lives, lines made by this thread go into `held`; its scope ends before
        // the "not held" message.
        const LogLinesHeld holding(&held);
        lengths[0] = LogMessage(LogLevelInfo, 8, 3, u"first %d\n", 1);
        lengths[1] = LogErrorCode(LogLevelWarning, 0, 0, 0, u"second\n");
        lengths[2] = LogMessage(LogLevelVerbose, 0, 0, u"console only\n");
        // Holding applies to one thread only, so this line is written at once. The join makes sure
        // it comes first in the output.
        std::thread([] { LogMessage(LogLevelInfo, 0, 0, u"another thread\n"); }).join();
    }
    LogMessage(LogLevelInfo, 0, 0, u"not held\n");
    // The held warning passes the callback threshold, but its call has to wait for Write as well.
    EXPECT_TRUE(g_calls.empty());
    const std::string maker = ThreadHex();
    // Written from a different thread on purpose: the prefixes must still show `maker`, the thread
    // that made the lines.
    std::thread([&held] { held.Write(); }).join();
    EXPECT_TRUE(held.Empty());
    const std::string out = testing::internal::GetCapturedStdout();
    // The order of writing, not of making: the two direct lines come first, then the held ones in
    // their own order. The last is a bare message because the console shows that level without a
    // prefix.
    const std::string shapes[] = {
        "\\[I 00/00000000/T[0-9A-F]{8}\\] " + kTime + " - another thread",
        "\\[I 00/00000000/T" + maker + "\\] " + kTime + " - not held",
        "\\[I 08/00000003/T" + maker + "\\] " + kTime + " - first 1",
        "\\[W 00/00000000/T" + maker + "\\] " + kTime + " - second\\.",
        "console only",
    };
    std::istringstream lines(out);
    std::string line;
    for (const std::string& shape : shapes) {
        ASSERT_TRUE(std::getline(lines, line)) << out;
        EXPECT_TRUE(std::regex_match(line, std::regex(shape))) << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << out;
    const std::string file = FileText();
    EXPECT_LT(file.find(Utf16LeBytes("not held")), file.find(Utf16LeBytes("first 1")));
    EXPECT_EQ(file.find(Utf16LeBytes("console only")), std::string::npos);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].text, u"[W 00/00000000] second.");
    // The lengths are those of the lines as made.
    EXPECT_EQ(lengths[0], static_cast<int>(std::string("[I 08/00000003/T00000000] ").size() + 24 + 3 + 8));
    // The 8 counts "second." and its line end: error code 0 has added the full stop.
    EXPECT_EQ(lengths[1], static_cast<int>(std::string("[W 00/00000000/T00000000] ").size() + 24 + 3 + 8));
    // 26 + 24 + 3 + 13 = 66: the full line counts, although the console shows only its last 13
    // characters.
    EXPECT_EQ(lengths[2], static_cast<int>(std::string("[T 00/00000000/T00000000] ").size() + 24 + 3 + 13));
}

// A writer of held lines writes the sets handed to it in their order, on its own thread, while the
// thread that made them goes on; a set larger than its bound is still taken. Flush returns once
// every line is written.
TEST_F(LoggerTest, HeldLinesHandedToAWriterAreWrittenInOrder) {
    SetFileLogLevel(LogLevelInfo);
    const std::string maker = ThreadHex();
    {
        // The bound of 2 is smaller than the three lines of each set, so every set handed over
        // exceeds it.
        HeldLogWriter writer(2);
        for (int set = 0; set < 5; ++set) {
            HeldLogLines lines;
            {
                // The inner scope ends the holding before the set is moved away, as `holding` was
                // given a pointer to `lines`.
                const LogLinesHeld holding(&lines);
                for (int line = 0; line < 3; ++line)
                    LogMessage(LogLevelInfo, 0, 0, u"set %d line %d\n", set, line);
            }
            writer.Hand(std::move(lines));
        }
        // Without this the file could be read while the writer's thread still has sets to write.
        writer.Flush();
        const std::string file = FileText();
        std::string ascii;
        for (std::size_t i = 2; i < file.size(); i += 2)
            ascii.push_back(file[i]);
        std::istringstream lines(ascii);
        std::string line;
        for (int set = 0; set < 5; ++set)
            for (int number = 0; number < 3; ++number) {
                ASSERT_TRUE(std::getline(lines, line)) << ascii;
                // The thread number is that of the maker, not of the writer's thread. getline
                // removes only "\n", so "\r" stays in the pattern.
                EXPECT_TRUE(std::regex_match(line, std::regex("\\[I 00/00000000/T" + maker + "\\] " + kTime +
                                                              " - set " + std::to_string(set) + " line " +
                                                              std::to_string(number) + "\r")))
                    << line;
            }
        // Five sets of three lines make 15; a sixteenth would be a repeated or stray line.
        EXPECT_FALSE(std::getline(lines, line)) << ascii;
    }
}

TEST_F(LoggerTest, UnwritableFileLosesTheLineSilently) {
    SetLogPath((m_folder / "missing-folder" / "x.log").u16string());
    EnableConsoleOutput();
    testing::internal::CaptureStdout();
    // A file that cannot be opened changes neither the returned length nor the console output.
    EXPECT_GT(LogMessage(LogLevelInfo, 0xFF, 0, u"still printed\n"), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("still printed"), std::string::npos);
    // The logger does not create the folder that its path lacks.
    EXPECT_FALSE(fs::exists(m_folder / "missing-folder"));
}

} // namespace
