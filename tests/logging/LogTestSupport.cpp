#include "tests/logging/LogTestSupport.h"

#include <unzip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace logtest {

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
    unzFile zip = unzOpen64(path.string().c_str());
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

HlogResult RunHlog(const std::vector<std::string>& args) {
    const testsupport::ProcessResult run = testsupport::RunProgram(HLOG_PATH, args);
    HlogResult result;
    result.exitCode = run.exited ? run.exitCode : -1;
    result.out = run.out;
    result.err = run.err;
    return result;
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
