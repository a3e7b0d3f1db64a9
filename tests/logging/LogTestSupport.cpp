/*
 * Turns what the logger and hlog leave behind into values a test can compare. Log bytes go through
 * ReadBytes and ParseLog into lines, which CountWriterLines checks against the texts that
 * WriterArgs gave the writers, so those two must keep one text format. RunHlogTogether starts its
 * processes, polls them from one thread until they end or a shared deadline passes, and then
 * collects the results; RunHlog is the case of a single process. HlogProcess instead leaves the
 * child running while the test reads its lines.
 */
#include "tests/logging/LogTestSupport.h"

#include "tests/support/Process.h"

#include <unzip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <thread>

namespace logtest {

std::string RegexLiteral(std::string_view text) {
    std::string pattern;
    for (char c : text) {
        // strchr also finds the terminating zero of its list, so '\0' has to be ruled out first or
        // it would get a backslash.
        if (c != '\0' && std::strchr("\\^$.|?*+()[]{}", c))
            pattern.push_back('\\');
        pattern.push_back(c);
    }
    return pattern;
}

std::string ReadBytes(const fs::path& path) {
    // Binary mode keeps "\r\n" and UTF-16 bytes as they are on disk. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Utf16Le(std::string_view ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

std::string AsciiOfUtf16Le(std::string_view bytes) {
    std::string text;
    // An odd last byte is left out, so a text cut in the middle of a unit can still be read.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    return text;
}

LogText ParseLog(std::string_view bytes) {
    LogText log;
    const std::string_view mark("\xFF\xFE", 2);
    log.byteOrderMark = bytes.substr(0, 2) == mark;
    // Looks at unit boundaries, so an FF ending one unit and an FE starting the next are no mark.
    // The leading mark counts too.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes.substr(i, 2) == mark)
            ++log.byteOrderMarks;
    const std::string text = AsciiOfUtf16Le(bytes.substr(log.byteOrderMark ? 2 : 0));
    std::size_t start = 0;
    // "a\r\nb" gives the line "a" and leaves "b" as unterminated. A lone "\n" does not end a line,
    // it stays inside it.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        log.lines.push_back(text.substr(start, end - start));
    log.unterminated = text.substr(start);
    return log;
}

const std::string kTimePattern =
    R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
    R"(\d\d \d\d:\d\d:\d\d \d{4})";

std::vector<std::vector<std::string>> WriterArgs(int writers, int lines, const fs::path& log,
                                                 const std::function<std::string(int)>& component) {
    std::vector<std::vector<std::string>> all;
    for (int p = 0; p < writers; ++p) {
        std::vector<std::string> args{"write", "--component", component(p), "--file", log.string()};
        // CountWriterLines reads this text back and expects four digits, so `lines` can go up to
        // 10000 (0000 to 9999).
        for (int i = 0; i < lines; ++i) {
            char text[40];
            std::snprintf(text, sizeof text, "writer %d line %04d end", p, i);
            args.emplace_back(text);
        }
        all.push_back(std::move(args));
    }
    return all;
}

WriterLines CountWriterLines(const LogText& text, int writers, int lines) {
    static const std::regex line(R"(\[I 00/00000000/T[0-9A-F]{8}\] )" + kTimePattern +
                                 R"( - writer (\d+) line (\d{4}) end)");
    std::map<std::pair<int, int>, int> seen;
    WriterLines counts;
    for (const std::string& found : text.lines) {
        std::smatch match;
        // kTimePattern brings two groups of its own, so the numbers are taken from the end: with
        // five entries, the whole match included, they are 3 and 4.
        if (std::regex_match(found, match, line))
            ++seen[{std::stoi(match[match.size() - 2]), std::stoi(match[match.size() - 1])}];
        else
            ++counts.torn;
    }
    // Goes through the expected pairs, not the found ones, so that absent lines are noticed. A
    // line found three times adds one to `repeated`, not two.
    for (int p = 0; p < writers; ++p)
        for (int i = 0; i < lines; ++i) {
            const auto found = seen.find({p, i});
            counts.missing += found == seen.end() ? 1 : 0;
            counts.repeated += found != seen.end() && found->second > 1 ? 1 : 0;
        }
    return counts;
}

std::vector<ZipEntry> ReadZip(const fs::path& path, bool* readable) {
    std::vector<ZipEntry> entries;
    bool ok = true;
    unzFile zip = unzOpen64(path.string().c_str());
    if (!zip) {
        if (readable)
            *readable = false;
        return entries;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // A zip archive stores the name length in 16 bits, so the longest name, 65535 bytes, fits
        // with its terminator.
        char name[65536];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            // An entry that cannot be opened ends the walk; one that fails while being unpacked is
            // kept with the bytes read so far, and the walk goes on.
            ok = false;
            break;
        }
        ZipEntry entry;
        entry.name = name;
        entry.method = static_cast<int>(info.compression_method);
        entry.flag = info.flag;
        entry.externalAttributes = info.external_fa;
        entry.year = static_cast<int>(info.tmu_date.tm_year);
        // minizip counts months from 0.
        entry.month = static_cast<int>(info.tmu_date.tm_mon) + 1;
        entry.day = static_cast<int>(info.tmu_date.tm_mday);
        entry.hour = static_cast<int>(info.tmu_date.tm_hour);
        entry.minute = static_cast<int>(info.tmu_date.tm_min);
        entry.second = static_cast<int>(info.tmu_date.tm_sec);
        char chunk[8192];
        int read;
        while ((read = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0)
            entry.bytes.append(chunk, static_cast<std::size_t>(read));
        // Closing checks the entry's CRC.
        if (read < 0 || unzCloseCurrentFile(zip) != UNZ_OK)
            ok = false;
        entries.push_back(std::move(entry));
    }
    unzClose(zip);
    if (readable)
        *readable = ok;
    return entries;
}

namespace {

// The last complete line of `text`, without its "\n" ("" when there is none).
std::string LastLine(std::string_view text) {
    const std::size_t end = text.rfind('\n');
    if (end == std::string_view::npos)
        return {};
    // With end at 0, end - 1 would wrap round and the search would find the same line end again.
    // For "a\nb\nc", end is 3, before is 1 and the result is "b".
    const std::size_t before = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    return std::string(text.substr(start, end - start));
}

// One hlog being run: standard output kept whole, or read as it comes and only counted. Either way
// its line ends count as "\n" (a Windows program writes text with "\r\n").
struct Run {
    testsupport::ChildProcess process;
    bool done = false;
    bool outputEnded = false;
    bool carriageReturn = false; // the bytes taken so far end with '\r'
    std::string tail;            // counted output after its last complete line
    HlogResult result;

    // A '\r' at the end of a chunk is held back until the next chunk, or a "\r\n" split between
    // two reads would not be converted. "ab\r" and then "\ncd" count 2 and 3 bytes, set lastLine
    // to "ab" and leave "cd" in tail.
    void Take(const char* bytes, std::size_t n) {
        std::string text(bytes, n);
        if (carriageReturn)
            text.insert(text.begin(), '\r');
        carriageReturn = !text.empty() && text.back() == '\r';
        if (carriageReturn)
            text.pop_back();
        text = testsupport::UnixLineEnds(std::move(text));
        result.outBytes += text.size();
        tail.append(text);
        const std::size_t end = tail.rfind('\n');
        if (end != std::string::npos) {
            result.lastLine = LastLine(tail);
            tail.erase(0, end + 1);
        }
    }
    // Reads what has come; true when there was something.
    bool Drain(std::chrono::milliseconds limit) {
        bool any = false;
        char chunk[65536];
        // -1 means that nothing has come for now, 0 that the output is closed.
        for (long n; !outputEnded && (n = process.ReadSome(chunk, sizeof chunk, limit)) != -1;) {
            if (n == 0) {
                outputEnded = true;
                break;
            }
            Take(chunk, static_cast<std::size_t>(n));
            any = true;
            // The caller's limit is for the first chunk; what follows is taken without waiting.
            limit = std::chrono::milliseconds(0);
        }
        return any;
    }
};

} // namespace

std::vector<HlogResult> RunHlogTogether(const std::vector<std::vector<std::string>>& argLists,
                                        const HlogOptions& options) {
    std::vector<std::unique_ptr<Run>> runs;
    testsupport::ProcessOptions processOptions;
    processOptions.environment = options.environment;
    processOptions.outputAsPipe = !options.keepOutput;
    for (const std::vector<std::string>& args : argLists) {
        runs.push_back(std::make_unique<Run>());
        // A process that did not start is done at once and keeps its place in the results, with
        // exit code -1.
        runs.back()->done = !runs.back()->process.Start(HLOG_PATH, args, processOptions);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeLimitSeconds);
    for (bool waiting = true; waiting;) {
        waiting = false;
        bool progress = false;
        for (auto& run : runs) {
            if (run->done)
                continue;
            // Drain stands first in the || so that it runs even when another process has made
            // progress. Left unread, a full pipe would block the child.
            if (!options.keepOutput)
                progress = run->Drain(std::chrono::milliseconds(0)) || progress;
            run->process.PeakMemoryKilobytes(); // seen while it runs, where that is how it is told
            // Asked before the deadline is looked at, so a process that has ended in time is not
            // reported as stopped.
            if (!run->process.Running()) {
                run->done = true;
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                run->process.Kill();
                run->done = true;
                run->result.stopped = true;
                continue;
            }
            waiting = true;
        }
        if (waiting && !progress)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<HlogResult> results;
    for (auto& run : runs) {
        if (run->process.Started()) {
            if (!options.keepOutput)
                run->Drain(std::chrono::seconds(10)); // what it wrote just before its end
            const testsupport::ProcessResult ended = run->process.Wait();
            run->result.exitCode = ended.exited && !run->result.stopped ? ended.exitCode : -1;
            run->result.err = testsupport::UnixLineEnds(ended.err);
            run->result.peakKilobytes = ended.peakKilobytes;
            if (options.keepOutput) {
                run->result.out = testsupport::UnixLineEnds(ended.out);
                run->result.outBytes = run->result.out.size();
                run->result.lastLine = LastLine(run->result.out);
            }
        }
        results.push_back(std::move(run->result));
    }
    return results;
}

HlogResult RunHlog(const std::vector<std::string>& args, const HlogOptions& options) {
    // There is one result per argument list, even after a failed start, so [0] exists.
    return RunHlogTogether({args}, options)[0];
}

HlogProcess::HlogProcess(const std::vector<std::string>& args) {
    testsupport::ProcessOptions options;
    options.outputAsPipe = true;
    m_process.Start(HLOG_PATH, args, options);
}

HlogProcess::~HlogProcess() = default; // a process still running is killed

bool HlogProcess::ReadLine(std::string& line) {
    return m_process.ReadLine(line, std::chrono::minutes(1));
}

int HlogProcess::Wait() {
    const testsupport::ProcessResult result = m_process.Wait();
    return result.exited ? result.exitCode : -1;
}

} // namespace logtest
