// hlog as people run it: lines, size limits and archives observed through the files it leaves.
#include "tests/logging/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{}, 2, "no command"},
    };
    for (const Case& c : cases) {
        const HlogResult result = RunHlog(c.args);
        const std::string call = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.exitCode, c.exitCode) << call;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // One line, and nothing on standard output.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "") << call;
    }
    EXPECT_FALSE(fs::exists(m_log));
}

TEST_F(HlogTest, HelpAndVersionPrintAndWriteNothing) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"},
          {"write", "--component", "C", "--file", m_log.string(), "--help"},
          {"hexdump", "-h"}}) {
        const HlogResult result = RunHlog(args);
        EXPECT_EQ(result.exitCode, 0) << args.back();
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.rfind("usage:", 0), 0u) << result.out;
        // The backup modes are the usage's to explain.
        EXPECT_NE(result.out.find("4   (default)"), std::string::npos) << result.out;
    }
    EXPECT_FALSE(fs::exists(m_log));
    const HlogResult version = RunHlog({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("hlog ", 0), 0u) << version.out;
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

// A log path of 259 units without an extension: its archive path, the path and ".zip", would be
// cut back to the log path itself. Archiving stays off, with a message; the backup stays beside the
// log, and nothing is written over the log.
TEST_F(HlogTest, AnArchivePathCutToTheLogsNameLeavesArchivingOff) {
    std::string path = m_folder.Path().string() + "/";
    while (259 - path.size() > 200)
        path += std::string(100, 'd') + "/";
    fs::create_directories(path);
    path += std::string(259 - path.size(), 'n');
    ASSERT_EQ(path.size(), 259u);
    const std::string content = "\xFF\xFE" + std::string(1500, 'a');
    WriteBytes(path, content);
    const HlogResult result = RunHlog({"write", "--component", m_component, "--file", path, "--max-size",
                                       "1000", "--mode", "4", "after the rotation"});
    EXPECT_EQ(result.exitCode, 0) << result.err;

    const std::string bytes = ReadBytes(path);
    EXPECT_NE(bytes.substr(0, 2), "PK") << "an archive was written over the log";
    const LogText log = ParseLog(bytes);
    EXPECT_TRUE(log.byteOrderMark);
    EXPECT_EQ(log.unterminated, "");
    auto logged = [&](const std::string& text) {
        return std::any_of(log.lines.begin(), log.lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("Renaming log file from " + path + " to " + path + "_"));
    EXPECT_TRUE(logged("Archive file " + path + " cannot be used: it is longer than 259 units"));
    EXPECT_TRUE(logged("after the rotation"));
    // Beside the log only its backup, whole.
    std::vector<fs::path> others;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        if (entry.path() != fs::path(path))
            others.push_back(entry.path());
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(others[0].string(), std::regex(R"(.*[/\\]n+_\d{4}_\d\d_\d\d__\d{1,2}_\d{1,2})")))
        << others[0];
    // The old content, then the refusal said when archiving was set up.
    const std::string backup = ReadBytes(others[0]);
    EXPECT_EQ(backup.substr(0, content.size()), content);
    const LogText after = ParseLog(backup.substr(content.size()));
    ASSERT_EQ(after.lines.size(), 1u);
    EXPECT_NE(after.lines[0].find("Archive file " + path + " cannot be used"), std::string::npos);
}

// hlog hexdump reads and prints a piece at a time: dumping 50 MB takes about the memory that
// dumping 1 MB takes, where holding the file, or all its lines, would take from 50 MB to 1 GB more.
TEST_F(HlogTest, HexdumpMemoryDoesNotGrowWithTheFile) {
    HlogOptions options;
    options.keepOutput = false; // about 260 MB of text: counted, not kept
    // The address sanitizer keeps freed memory in quarantine on purpose, up to 256 MB; without it
    // the peak is the program's own.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment.push_back(std::string("ASAN_OPTIONS=") +
                                  (sanitizer ? std::string(sanitizer) + ":" : "") + "quarantine_size_mb=0");
    long peak[2] = {0, 0};
    const std::size_t sizes[2] = {1 << 20, 50 << 20};
    for (int i = 0; i < 2; ++i) {
        const fs::path file = m_folder / "big.bin";
        {
            // Written a megabyte at a time (26 divides neither): this process stays small.
            std::ofstream out(file, std::ios::binary);
            std::string piece(1 << 20, '\0');
            for (std::size_t at = 0; at < sizes[i]; at += piece.size()) {
                for (std::size_t k = 0; k < piece.size(); ++k)
                    piece[k] = static_cast<char>('A' + (at + k) % 26);
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            }
        }
        const HlogResult result = RunHlog({"hexdump", file.string()}, options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Every line of printable bytes takes 79 bytes: all of them were printed, the last one right.
        const std::size_t last = sizes[i] - 16;
        std::string hex, text;
        for (std::size_t at = last; at < sizes[i]; ++at) {
            char two[4];
            std::snprintf(two, sizeof two, "%02X ", 'A' + static_cast<int>(at % 26));
            hex += two;
            text.push_back(static_cast<char>('A' + at % 26));
        }
        char offset[16];
        std::snprintf(offset, sizeof offset, "%08zX  ", last);
        EXPECT_EQ(result.outBytes, sizes[i] / 16 * 79);
        EXPECT_EQ(result.lastLine, offset + hex + "    " + text);
        peak[i] = result.peakKilobytes;
        fs::remove(file);
    }
    EXPECT_GT(peak[0], 0);
    EXPECT_LT(peak[1] - peak[0], 16 * 1024) << "peaks of " << peak[0] << " and " << peak[1] << " KiB";
}

} // namespace
