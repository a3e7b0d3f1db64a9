#include "general/logging/LogAttachments.h"
#include "general/logging/LoggerState.h"

#include "platform/files/File.h"
#include "platform/system/LastError.h"
#include "platform/system/Process.h"

#include <atomic>
#include <string>

namespace logging_detail {
namespace {

using namespace platform;

constexpr char16_t kByteOrderMark = 0xFEFF;

// Why the latest lines bound for the file were left out (0 when none was since the last look).
std::atomic<DWORD> g_writeError{0};

void NoteWriteError(DWORD error) {
    g_writeError.store(error != 0 ? error : ERROR_WRITE_FAULT);
}
constexpr std::size_t kFlushBytes = 64 * 1024;

HANDLE OpenToAppend(const char16_t* path) {
    return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Makes a missing log file already holding its byte-order mark: the mark is written under a name
// of this process's own and the file then takes the log file's name, unless another writer made it
// first. So no writer ever finds the file without its mark, and no second mark is written. The
// error that kept it from being made, or 0.
DWORD CreateWithMark(const char16_t* path) {
    static std::atomic<unsigned> counter{0};
    const std::u16string temporary = FormatW(u"%s.%u.%u.new", path, GetCurrentProcessId(), counter++);
    ScopedHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        // No name of our own beside it (too long, say): the file is made empty and the first line
        // written to it brings the mark.
        file.Reset(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file ? 0 : GetLastError();
    }
    const unsigned char mark[2] = {kByteOrderMark & 0xFF, kByteOrderMark >> 8};
    DWORD written = 0;
    const bool marked = WriteFile(file.Get(), mark, sizeof mark, &written, nullptr) != FALSE;
    file.Reset(); // closed before it takes the log file's name
    if (!marked || !MoveFileW(temporary.c_str(), path))
        DeleteFileW(temporary.c_str());
    return 0;
}

} // namespace

LogFileAppender::LogFileAppender(const char16_t* path) {
    if (!path || path[0] == 0)
        return;
    m_file.Reset(OpenToAppend(path));
    if (!m_file && GetLastError() == ERROR_FILE_NOT_FOUND) {
        const DWORD notMade = CreateWithMark(path);
        m_file.Reset(OpenToAppend(path));
        if (!m_file && notMade != 0)
            SetLastError(notMade); // why it is missing tells more than that it is
    }
    if (!m_file) {
        NoteWriteError(GetLastError());
        return;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(m_file.Get(), &high);
    m_needsMark = low == 0 && high == 0;
}

LogFileAppender::~LogFileAppender() {
    Flush();
}

void LogFileAppender::Add(std::u16string_view line) {
    if (!IsOpen() || m_failed)
        return;
    auto put = [this](char16_t unit) {
        m_bytes.push_back(static_cast<char>(unit & 0xFF));
        m_bytes.push_back(static_cast<char>(unit >> 8));
    };
    if (m_needsMark) {
        put(kByteOrderMark);
        m_needsMark = false;
    }
    const bool endsLine = !line.empty() && line.back() == u'\n';
    for (char16_t unit : endsLine ? line.substr(0, line.size() - 1) : line)
        put(unit);
    if (endsLine) {
        put(u'\r');
        put(u'\n');
    }
    if (m_bytes.size() >= kFlushBytes)
        Flush();
}

bool LogFileAppender::Flush() {
    if (!IsOpen() || m_failed)
        return false;
    if (m_bytes.empty())
        return true;
    DWORD written = 0;
    // One write for whole lines: with the file opened for appending, nothing lands inside them.
    // A write that does not fit is left out whole (WriteFile takes back the part of an append).
    if (!WriteFile(m_file.Get(), m_bytes.data(), static_cast<DWORD>(m_bytes.size()), &written, nullptr)) {
        m_failed = true; // the rest is abandoned with these lines
        NoteWriteError(GetLastError());
    }
    m_bytes.clear();
    return !m_failed;
}

void AppendLineToLogFile(const char16_t* path, std::u16string_view line) {
    LogFileAppender file(path);
    file.Add(line);
}

} // namespace logging_detail

platform::DWORD TakeLogFileWriteError() {
    return logging_detail::g_writeError.exchange(0);
}

bool CanAppendToLogFile(const char16_t* path) {
    if (!path || path[0] == 0) {
        platform::SetLastError(platform::ERROR_PATH_NOT_FOUND);
        return false;
    }
    return logging_detail::LogFileAppender(path).IsOpen();
}
