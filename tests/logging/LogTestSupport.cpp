#include "tests/logging/LogTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <thread>

extern char** environ;

namespace logtest {

TempFolder::TempFolder(std::string_view stem) : m_path(fs::temp_directory_path() / UniqueName(stem)) {
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string UniqueName(std::string_view stem) {
    static std::atomic<int> counter{0};
    return std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

std::string ReadBytes(const fs::path& path) {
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
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    return text;
}

LogText ParseLog(std::string_view bytes) {
    LogText log;
    const std::string_view mark("\xFF\xFE", 2);
    log.byteOrderMark = bytes.substr(0, 2) == mark;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes.substr(i, 2) == mark)
            ++log.byteOrderMarks;
    const std::string text = AsciiOfUtf16Le(bytes.substr(log.byteOrderMark ? 2 : 0));
    std::size_t start = 0;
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
        if (std::regex_match(found, match, line))
            ++seen[{std::stoi(match[match.size() - 2]), std::stoi(match[match.size() - 1])}];
        else
            ++counts.torn;
    }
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
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) {
        if (readable)
            *readable = false;
        return entries;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[65536];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        ZipEntry entry;
        entry.name = name;
        entry.method = static_cast<int>(info.compression_method);
        entry.flag = info.flag;
        entry.externalAttributes = info.external_fa;
        entry.year = static_cast<int>(info.tmu_date.tm_year);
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

pid_t SpawnHlog(const std::vector<std::string>& args, int outFd, int errFd,
                const std::vector<std::string>& environment = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    std::vector<std::string> all{HLOG_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The entries given replace this process's entries of the same names.
    std::vector<std::string> variables = environment;
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry)
        if (std::none_of(variables.begin(), variables.end(),
                         [&](const std::string& variable) { return nameOf(variable) == nameOf(*entry); }))
            envp.push_back(*entry);
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, HLOG_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

// The last complete line of `text`, without its "\n" ("" when there is none).
std::string LastLine(std::string_view text) {
    const std::size_t end = text.rfind('\n');
    if (end == std::string_view::npos)
        return {};
    const std::size_t before = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    return std::string(text.substr(start, end - start));
}

// One hlog being run: standard error to a temporary file; standard output to one too, or through a
// pipe that is only counted.
struct Run {
    pid_t pid = -1;
    bool done = false;
    FILE* out = nullptr;
    FILE* err = nullptr;
    int pipe = -1;
    std::string tail; // standard output after its last complete line
    HlogResult result;

    void Take(const char* bytes, std::size_t n) {
        result.outBytes += n;
        tail.append(bytes, n);
        const std::size_t end = tail.rfind('\n');
        if (end != std::string::npos) {
            result.lastLine = LastLine(tail);
            tail.erase(0, end + 1);
        }
    }
    bool Drain() {
        bool any = false;
        char chunk[65536];
        for (ssize_t n; pipe >= 0 && (n = ::read(pipe, chunk, sizeof chunk)) > 0;) {
            Take(chunk, static_cast<std::size_t>(n));
            any = true;
        }
        return any;
    }
};

} // namespace

std::vector<HlogResult> RunHlogTogether(const std::vector<std::vector<std::string>>& argLists,
                                        const HlogOptions& options) {
    std::vector<Run> runs(argLists.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run& run = runs[i];
        run.err = std::tmpfile();
        int outFd = -1;
        if (options.keepOutput) {
            run.out = std::tmpfile();
            outFd = fileno(run.out);
        } else {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) {
                run.done = true;
                continue;
            }
            ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
            run.pipe = fds[0];
            outFd = fds[1];
        }
        run.pid = SpawnHlog(argLists[i], outFd, fileno(run.err), options.environment);
        if (!options.keepOutput)
            ::close(outFd);
        run.done = run.pid <= 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeLimitSeconds);
    for (bool waiting = true; waiting;) {
        waiting = false;
        bool progress = false;
        for (Run& run : runs) {
            if (run.done)
                continue;
            progress = run.Drain() || progress;
            int status = 0;
            rusage usage{};
            const pid_t ended = ::wait4(run.pid, &status, WNOHANG, &usage);
            if (ended == run.pid || (ended < 0 && errno != EINTR)) {
                run.done = true;
                run.result.exitCode = ended == run.pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                run.result.peakKilobytes = usage.ru_maxrss;
                run.Drain();
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(run.pid, SIGKILL);
                ExitCodeOf(run.pid);
                run.done = true;
                run.result.stopped = true;
                continue;
            }
            waiting = true;
        }
        if (waiting && !progress) {
            // Until output arrives or a little while has passed.
            std::vector<pollfd> pipes;
            for (const Run& run : runs)
                if (!run.done && run.pipe >= 0)
                    pipes.push_back({run.pipe, POLLIN, 0});
            if (pipes.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            else
                ::poll(pipes.data(), pipes.size(), 2);
        }
    }
    std::vector<HlogResult> results;
    for (Run& run : runs) {
        for (auto [file, text] : {std::pair{run.out, &run.result.out}, std::pair{run.err, &run.result.err}}) {
            if (!file)
                continue;
            std::rewind(file);
            *text = ReadAll(fileno(file));
            std::fclose(file);
        }
        if (run.out) {
            run.result.outBytes = run.result.out.size();
            run.result.lastLine = LastLine(run.result.out);
        }
        if (run.pipe >= 0)
            ::close(run.pipe);
        results.push_back(std::move(run.result));
    }
    return results;
}

HlogResult RunHlog(const std::vector<std::string>& args, const HlogOptions& options) {
    return RunHlogTogether({args}, options)[0];
}

int RunInChildWithin(int seconds, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    if (pid < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ExitCodeOf(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

HlogProcess::HlogProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_pid = SpawnHlog(args, fds[1], -1);
    ::close(fds[1]);
    m_out = fds[0];
}

HlogProcess::~HlogProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ExitCodeOf(m_pid);
    }
    if (m_out >= 0)
        ::close(m_out);
}

bool HlogProcess::ReadLine(std::string& line) {
    constexpr int kSafetyLimitMs = 60000;
    for (;;) {
        const std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        pollfd ready{m_out, POLLIN, 0};
        if (m_out < 0 || ::poll(&ready, 1, kSafetyLimitMs) <= 0)
            return false;
        char chunk[1024];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

int HlogProcess::Wait() {
    const int code = m_pid > 0 ? ExitCodeOf(m_pid) : -1;
    m_pid = -1;
    return code;
}

} // namespace logtest
