// Helpers of the logging tests: temporary folders, log files as lines, zip archives as entries, and
// the hlog tool run as a separate process.
#pragma once

#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace logtest {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
using testsupport::TempFolder;

// A name for a component or object that no other test run uses.
using testsupport::UniqueName;

std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, std::string_view bytes);

// UTF-16 little-endian bytes of an ASCII text, and back (units above 0xFF become '?').
std::string Utf16Le(std::string_view ascii);
std::string AsciiOfUtf16Le(std::string_view bytes);

// A log file's content: whether it starts with the byte-order mark, its lines without their
// "\r\n", and whatever follows the last line end.
struct LogText {
    bool byteOrderMark = false;
    int byteOrderMarks = 0; // how many marks the text holds anywhere
    std::vector<std::string> lines;
    std::string unterminated;
};
LogText ParseLog(std::string_view bytes);

// A regular expression for the 24-character local time of a line prefix.
extern const std::string kTimePattern;

// A regular expression that matches `text` as it stands (a path with backslashes, dots ...).
std::string RegexLiteral(std::string_view text);

// The arguments of `writers` hlog processes that each log `lines` lines "writer P line NNNN end"
// at level 3 into `log`, writer p as component `component(p)`.
std::vector<std::vector<std::string>> WriterArgs(int writers, int lines, const fs::path& log,
                                                 const std::function<std::string(int)>& component);

// How the lines of such writers came out in a log file: lines that are not one whole line of a
// writer, and writer lines that are not there or there more than once.
struct WriterLines {
    int torn = 0;
    int missing = 0;
    int repeated = 0;
};
WriterLines CountWriterLines(const LogText& text, int writers, int lines);

struct ZipEntry {
    std::string name;
    std::string bytes;
    int method = 0;
    unsigned long flag = 0; // general purpose bits of the central directory
    unsigned long externalAttributes = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0; // month 1 to 12
};
// Every entry of an archive, read with minizip's unzip interface; `readable` is false when the
// archive or an entry could not be read.
std::vector<ZipEntry> ReadZip(const fs::path& path, bool* readable = nullptr);

// Runs hlog with `args` and waits for it: its exit code, standard output and standard error, and
// the most memory it held.
struct HlogResult {
    int exitCode = -1;    // -1 also when it did not exit normally or was stopped at the time limit
    bool stopped = false; // still running at the time limit
    std::string out;
    std::string err;
    std::uint64_t outBytes = 0; // how much it printed on standard output (also when not kept)
    std::string lastLine;       // its last line of standard output, without "\n"
    // Its peak resident memory. The system counts the memory this process held before starting
    // it as the new process's too: a test that measures keeps its own peak low.
    long peakKilobytes = 0;
};
struct HlogOptions {
    std::vector<std::string> environment; // "NAME=value" entries added to this process's
    bool keepOutput = true;               // false: standard output is only counted (outBytes, lastLine)
    // A process still running after this long is killed: a safety limit, so that a hanging hlog
    // fails the test instead of stopping it, not a measure of speed.
    int timeLimitSeconds = 120;
};
HlogResult RunHlog(const std::vector<std::string>& args, const HlogOptions& options = {});

// Runs several hlog processes at the same time and waits for all of them.
std::vector<HlogResult> RunHlogTogether(const std::vector<std::vector<std::string>>& argLists,
                                        const HlogOptions& options = {});

// A running hlog whose standard output is read line by line.
class HlogProcess {
public:
    explicit HlogProcess(const std::vector<std::string>& args);
    ~HlogProcess();
    HlogProcess(const HlogProcess&) = delete;
    HlogProcess& operator=(const HlogProcess&) = delete;
    // The next line (without "\n"), or false when the process closed its output or printed nothing
    // for a minute (a safety limit, so that a broken monitor fails the test instead of hanging it).
    bool ReadLine(std::string& line);
    // Waits for the process to end and gives its exit code.
    int Wait();

private:
    testsupport::ChildProcess m_process;
};

} // namespace logtest
