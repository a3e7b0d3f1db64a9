#include "tests/logging/LogTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unzip.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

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

pid_t SpawnHlog(const std::vector<std::string>& args, int outFd, int errFd) {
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
    pid_t pid = -1;
    if (posix_spawn(&pid, HLOG_PATH, &actions, nullptr, argv.data(), environ) != 0)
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

} // namespace

HlogResult RunHlog(const std::vector<std::string>& args) {
    HlogResult result;
    // Output goes to temporary files: nothing can block on a full pipe.
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    const pid_t pid = SpawnHlog(args, fileno(out), fileno(err));
    if (pid > 0)
        result.exitCode = ExitCodeOf(pid);
    for (auto [file, text] : {std::pair{out, &result.out}, std::pair{err, &result.err}}) {
        std::rewind(file);
        *text = ReadAll(fileno(file));
        std::fclose(file);
    }
    return result;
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
