// Helpers of the logging tests: temporary folders, log files as lines, zip archives as entries, and
// the hlog tool run as a separate process.
#pragma once

#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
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

struct ZipEntry {
    std::string name;
    std::string bytes;
    int method = 0;
    unsigned long externalAttributes = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0; // month 1 to 12
};
// Every entry of an archive, read with minizip's unzip interface; `readable` is false when the
// archive or an entry could not be read.
std::vector<ZipEntry> ReadZip(const fs::path& path, bool* readable = nullptr);

// Runs hlog with `args` and waits for it: its exit code, standard output and standard error.
struct HlogResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
HlogResult RunHlog(const std::vector<std::string>& args);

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
