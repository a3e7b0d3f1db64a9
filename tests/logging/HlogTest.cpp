// hlog as people run it: lines, size limits and archives observed through the files it leaves.
#include "tests/logging/LogTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace logtest;

class HlogTest : public ::testing::Test {
protected:
    HlogResult Write(const std::vector<std::string>& extra) {
        std::vector<std::string> args{"write", "--component", m_component, "--file", m_log.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunHlog(args);
    }

    TempFolder m_folder{"hlog"};
    std::string m_component = UniqueName("HLOGTEST");
    fs::path m_log = m_folder / "tool.log";
    fs::path m_archive = m_folder / "tool.zip";
};

TEST_F(HlogTest, LinesGetOneByteOrderMarkAndCrLf) {
    ASSERT_EQ(Write({"first line", "second line"}).exitCode, 0);
    ASSERT_EQ(Write({"--level", "1", "third line"}).exitCode, 0);
    const LogText log = ParseLog(ReadBytes(m_log));
    EXPECT_TRUE(log.byteOrderMark);
    EXPECT_EQ(log.byteOrderMarks, 1);
    EXPECT_EQ(log.unterminated, "");
    ASSERT_EQ(log.lines.size(), 3u);
    const std::string prefix = R"(\[([IE]) 00/00000000/T[0-9A-F]{8}\] )" + kTimePattern + " - ";
    const char* texts[] = {"first line", "second line", "third line"};
    for (int i = 0; i < 3; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(log.lines[i], match, std::regex(prefix + texts[i]))) << log.lines[i];
        EXPECT_EQ(match[1], i < 2 ? "I" : "E");
    }
}

TEST_F(HlogTest, BadCommandLinesAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {{"write", "--file", m_log.string(), "x"}, 2, "--component"},
        {{"write", "--component", "C", "x"}, 2, "--file"},
        {{"write", "--component", "C", "--file", m_log.string(), "--level", "7", "x"}, 2, "--level"},
        {{"write", "--component", "C", "--file", m_log.string(), "--max-size", "-1"}, 2, "--max-size"},
        {{"write", "--component", "C", "--file", m_log.string(), "--mode"}, 2, "needs a value"},
        {{"write", "--component", "C", "--file", (m_folder / "no" / "such.log").string(), "x"},
         1,
         "cannot write"},
        {{"monitor"}, 2, "--component"},
        {{"monitor", "--component", "C", "--count", "0"}, 2, "--count"},
        {{"hexdump"}, 2, "FILE"},
        {{"hexdump", (m_folder / "missing").string()}, 1, "cannot read"},
        {{"frobnicate"}, 2, "unknown command"},
    };
    for (const Case& c : cases) {
        const HlogResult result = RunHlog(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(m_log));
}

TEST_F(HlogTest, OneHundredBytesAreKeptAndOneHundredAndOneRotated) {
    const std::string hundred = "\xFF\xFE" + std::string(98, 'a');
    WriteBytes(m_log, hundred);
    ASSERT_EQ(Write({"--max-size", "100", "--mode", "3"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(m_log), hundred);
    EXPECT_FALSE(fs::exists(m_archive));

    const std::string hundredAndOne = hundred + "b";
    WriteBytes(m_log, hundredAndOne);
    ASSERT_EQ(Write({"--max-size", "100", "--mode", "3"}).exitCode, 0);
    bool readable = false;
    const std::vector<ZipEntry> entries = ReadZip(m_archive, &readable);
    ASSERT_TRUE(readable);
    // The check on attaching rotates the 101 bytes. Its own two lines then start the new file and
    // are more than so small a limit: the check after the (no) lines rotates them as well.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].bytes, hundredAndOne);
    EXPECT_TRUE(
        std::regex_match(entries[0].name, std::regex(R"(tool_\d{4}_\d\d_\d\d__\d{1,2}_\d{1,2}\.log)")))
        << entries[0].name;
    const LogText second = ParseLog(entries[1].bytes);
    ASSERT_EQ(second.lines.size(), 2u);
    EXPECT_NE(second.lines[0].find(" - Renaming log file from " + m_log.string() + " to "),
              std::string::npos);
    EXPECT_NE(second.lines[1].find(" - Added "), std::string::npos);
    // No backup is left beside the log and its archive.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_folder.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

TEST_F(HlogTest, ModeFourKeepsOneEntryAndModeThreeEvery) {
    // A limit above what the rotation's own lines take, so that each run rotates once.
    for (const char* mode : {"4", "3"}) {
        SCOPED_TRACE(mode);
        fs::remove(m_archive);
        std::vector<std::string> contents;
        for (char fill : {'x', 'y'}) {
            contents.push_back("\xFF\xFE" + std::string(1500, fill));
            WriteBytes(m_log, contents.back());
            ASSERT_EQ(Write({"--max-size", "1000", "--mode", mode}).exitCode, 0);
        }
        const std::vector<ZipEntry> entries = ReadZip(m_archive);
        if (std::string(mode) == "4") {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].bytes, contents[1]);
        } else {
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].bytes, contents[0]);
            EXPECT_EQ(entries[1].bytes, contents[1]);
        }
    }
}

TEST_F(HlogTest, HexdumpPrintsSixteenBytesALine) {
    const fs::path file = m_folder / "bytes.bin";
    WriteBytes(file, std::string("Hello, hex dump!\x00\x0A\x7F\xE9", 20));
    const HlogResult result = RunHlog({"hexdump", file.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "00000000  48 65 6C 6C 6F 2C 20 68 65 78 20 64 75 6D 70 21     Hello, hex dump!\n"
                          "00000010  00 0A 7F E9 " +
                              std::string(36, ' ') + "    ..\x7F\xC3\xA9\n");
    const fs::path empty = m_folder / "empty.bin";
    WriteBytes(empty, "");
    const HlogResult nothing = RunHlog({"hexdump", empty.string()});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.out, "");
}

} // namespace
