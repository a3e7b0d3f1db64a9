// The logger's instance and the helpers its source files share. Not for use outside the logger.
#pragma once

#include "general/logging/Logger.h"
#include "platform/system/Handle.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace logging_detail {

constexpr std::size_t kPathUnits = 260; // every name buffer, terminator included
constexpr std::size_t kFilterUnits = 256;
constexpr std::size_t kMaxFilterEntries = 10;
constexpr std::size_t kNotifyTextUnits = 512;

struct LoggerState {
    char16_t logFilePath[kPathUnits] = {};
    char16_t archivePath[kPathUnits] = {};
    bool archiveCut = false; // the archive path given was cut to fit: it cannot be used
    std::atomic<std::int32_t> backupMode{-1};
    std::atomic<platform::HANDLE> lock{nullptr}; // named cross-process lock, created when a file is attached
    char16_t triggerEventName[kPathUnits] = {};
    char16_t notifyBlockName[kPathUnits] = {};
    platform::HANDLE notifySection = nullptr;
    std::atomic<LogNotifyBlock*> notifyView{nullptr};
    char16_t componentName[kPathUnits] = {};
    std::atomic<std::uint32_t> lastSizeCheck{0};
    char16_t filterText[kFilterUnits] = {};
    const char16_t* filterEntries[kMaxFilterEntries] = {};
    std::size_t filterCount = 0;
    std::atomic<bool> filterSet{false}; // filterCount > 0: read by every message without a lock
    LogCallback callback = nullptr;
    DWORD callbackUserValue = 0;
    std::atomic<DWORD> sizeLimit{0};
    std::atomic<std::int32_t> rotationGuard{0};
    // Serialises the archive steps of a rotation among the processes attached to the component
    // (created with the lock); they run outside the lock so that logging goes on meanwhile.
    std::atomic<platform::HANDLE> archiveLock{nullptr};
    // The thresholds live in g_fileThreshold, g_consoleThreshold and g_callbackThreshold so that
    // the inline threshold test of every logging call can read them.
};

// The one instance; constant-initialised, so it exists before any static constructor runs.
extern constinit LoggerState g_logger;

// The lock of this process's threads, taken first by LoggerLock; recursive. It also guards the
// path fields that AttachLogFile and SetLogBackup change without the named lock.
std::recursive_mutex& ProcessLock();

// Serialises the threads of this process; the named lock, when one exists, serialises processes.
// Both are recursive for their owner.
class LoggerLock {
public:
    LoggerLock();
    ~LoggerLock();
    LoggerLock(const LoggerLock&) = delete;
    LoggerLock& operator=(const LoggerLock&) = delete;

private:
    platform::HANDLE m_named;
};

// Guards the filter and callback fields, which are read by every message outside the logger lock.
std::mutex& SideChannelMutex();

// Copies `text` into a fixed buffer of `units` units, cut to units - 1 and terminated.
void CopyCut(char16_t* buffer, std::size_t units, std::u16string_view text);

// Level letter of the line prefix: C E W I D T T, and X for levels 7 to 15.
char16_t LevelLetter(DWORD level);

// Lines appended to the log file, which is opened once for appending only and shared with every
// other writer: whatever happens to the lock, each write lands whole at the end of the file. A
// missing file is made with its byte-order mark in place; an empty one gets the mark before its
// first line. Lines are UTF-16 little-endian, a final "\n" written as "\r\n". Added lines are
// written when they reach 64 KiB, at Flush, and on destruction, each time as one write of whole
// lines; after a failed write the rest is dropped. A file that cannot be opened, and a failed
// write, are noted for TakeLogFileWriteError.
class LogFileAppender {
public:
    explicit LogFileAppender(const char16_t* path);
    ~LogFileAppender();
    LogFileAppender(const LogFileAppender&) = delete;
    LogFileAppender& operator=(const LogFileAppender&) = delete;

    bool IsOpen() const { return static_cast<bool>(m_file); }
    void Add(std::u16string_view line);
    // False when the file is not open or a write failed.
    bool Flush();

private:
    platform::ScopedHandle m_file;
    bool m_needsMark = false;
    bool m_failed = false;
    std::string m_bytes;
};

// One line, in one write.
void AppendLineToLogFile(const char16_t* path, std::u16string_view line);

// The filter test of a full line (true when no filter is set).
bool PassesFilter(std::u16string_view fullLine);

// The callback's form of a message: the message part behind "[L CC/IIIIIIII] " (nothing for the
// time-only category), trailing white space removed.
std::u16string MakeCallbackText(DWORD level, DWORD category, DWORD messageId,
                                std::u16string_view messagePart);

// Side channels of one message bound for the file (filled in with the attachments).
void ReportToEventLog(DWORD level, std::u16string_view messagePart);
void NotifyMonitor(DWORD flags, DWORD messageId, std::u16string_view messagePart);
// Says once on the debugger output why there is no notification block, when attaching could not
// map it: only an error or warning would have gone there, so a process that logs none hears nothing.
void SayNotifyBlockMissing();

// The clock of backup names (seconds since 1970, UTC); tests replace it to fix the time.
using BackupClock = std::int64_t (*)();
extern BackupClock g_backupClock;

// Removes trailing white space (space, tab, CR, LF, VT, FF).
void TrimTrailingSpace(std::u16string& text);

} // namespace logging_detail
