#include "general/logging/LogRotation.h"

#include "general/logging/LoggerState.h"
#include "general/logging/Zipper.h"

#include "platform/files/File.h"
#include "platform/files/Path.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Wait.h"
#include "platform/system/Clock.h"
#include "platform/system/Debug.h"
#include "platform/system/LastError.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace logging_detail {

constinit BackupClock g_backupClock = &platform::CurrentTimeSeconds;

namespace {

constexpr DWORD kDefaultSizeLimit = 52428800;
constexpr int kNoRotation = -1;
constexpr int kKeepOnlyLatest = 4;
constexpr int kDateAndTimeKeep = 3;

// What a rotation works on, copied once so that a concurrent SetLogBackup or AttachLogFile cannot
// change it half way.
struct RotationSettings {
    int mode;
    std::u16string logPath;
    std::u16string archivePath;
};

RotationSettings CurrentSettings() {
    std::lock_guard<std::recursive_mutex> guard(ProcessLock());
    return {g_logger.backupMode.load(), g_logger.logFilePath, g_logger.archivePath};
}

// Where the extension of the path's file name starts (its last '.' that is not the name's first
// character), or the path's end.
std::size_t ExtensionStart(std::u16string_view path) {
    const std::size_t slash = platform::FindLastPathSeparator(path);
    const std::size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind(u'.');
    return dot != std::u16string_view::npos && dot > nameStart ? dot : path.size();
}

// Takes the archive lock of the component (when one exists) besides this process's own.
class ArchiveLock {
public:
    ArchiveLock() : m_local(LocalMutex()) {
        platform::HANDLE named = g_logger.archiveLock.load(std::memory_order_acquire);
        if (named) {
            const DWORD result = platform::WaitForSingleObject(named, platform::INFINITE);
            if (result == platform::WAIT_OBJECT_0 || result == platform::WAIT_ABANDONED)
                m_named = named;
        }
    }
    ~ArchiveLock() {
        if (m_named)
            platform::ReleaseMutex(m_named);
    }
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

private:
    // Recursive: a line logged while archiving may run a size check that archives in turn.
    static std::recursive_mutex& LocalMutex() {
        static std::recursive_mutex mutex;
        return mutex;
    }
    std::lock_guard<std::recursive_mutex> m_local;
    platform::HANDLE m_named = nullptr;
};

// Measures the log file. False with `error` set when it cannot be measured.
bool LogFileSize(const std::u16string& path, std::uint64_t& size, DWORD& error) {
    using namespace platform;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    error = GetLastError();
    CloseHandle(file);
    if (low == INVALID_FILE_SIZE && error != ERROR_SUCCESS)
        return false;
    size = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
}

// Under the logger lock: renames the log file to `backupName` and writes the rename line, which
// so becomes the first line of the new file. False (reported) when the rename failed.
bool RenameToBackup(const RotationSettings& settings, const std::u16string& backupName) {
    if (!platform::MoveFileW(settings.logPath.c_str(), backupName.c_str())) {
        const DWORD error = platform::GetLastError();
        LogMessage(LogLevelError, 0, 101, u"Failed renaming log file from %s to %s [%d]\n", settings.logPath,
                   backupName, error);
        return false;
    }
    LogMessage(LogLevelInfo, 0, 100, u"Renaming log file from %s to %s\n", settings.logPath, backupName);
    return true;
}

// Outside the logger lock: puts the backup into the archive and deletes it once it is there.
void ArchiveBackup(const RotationSettings& settings, const std::u16string& backupName) {
    ArchiveLock lock;
    if (settings.mode == kKeepOnlyLatest && !platform::DeleteFileW(settings.archivePath.c_str())) {
        const DWORD error = platform::GetLastError();
        if (error != platform::ERROR_FILE_NOT_FOUND && error != platform::ERROR_PATH_NOT_FOUND) {
            LogMessage(LogLevelError, 0, 100, u"Failed to delete old backup file %s [%d]\n",
                       settings.archivePath, error);
            return; // the backup stays beside the log file
        }
    }
    if (!AddToArchive(settings.archivePath.c_str(), backupName.c_str()))
        return; // the backup stays beside the log file
    if (!platform::DeleteFileW(backupName.c_str())) {
        const DWORD error = platform::GetLastError();
        LogMessage(LogLevelWarning, 0, 100, u"Failed to delete temporary backup file %s [%d]\n", backupName,
                   error);
    }
}

bool DateOnly(int mode) {
    return mode != kDateAndTimeKeep && mode != kKeepOnlyLatest;
}

} // namespace
} // namespace logging_detail

using namespace logging_detail;

void SetLogMaxSize(DWORD bytes) {
    g_logger.sizeLimit.store(bytes);
}

void SetLogBackup(const char16_t* archivePath, int backupMode) {
    {
        std::lock_guard<std::recursive_mutex> guard(ProcessLock());
        CopyCut(g_logger.archivePath, kPathUnits,
                archivePath ? std::u16string_view(archivePath) : std::u16string_view());
    }
    g_logger.backupMode.store(backupMode);
    CheckLogSize();
}

void CheckLogSize() {
    std::int32_t expected = 0;
    if (!g_logger.rotationGuard.compare_exchange_strong(expected, 1))
        return;
    const RotationSettings settings = CurrentSettings();
    if (settings.mode != kNoRotation && !settings.archivePath.empty() && !settings.logPath.empty() &&
        platform::GetFileAttributesW(settings.logPath.c_str()) != platform::INVALID_FILE_ATTRIBUTES) {
        std::u16string backupName;
        {
            // The size test and the rename under one holding of the lock: no other process can
            // rotate the file in between, so a file is renamed only while it is over the limit.
            LoggerLock lock;
            if (g_logger.sizeLimit.load() == 0)
                g_logger.sizeLimit.store(kDefaultSizeLimit);
            std::uint64_t size = 0;
            DWORD error = 0;
            if (!LogFileSize(settings.logPath, size, error)) {
                if (error != platform::ERROR_FILE_NOT_FOUND && error != platform::ERROR_PATH_NOT_FOUND)
                    LogMessage(LogLevelError, 0, 0, u"Failed to open %s [%d]\n", settings.logPath, error);
            } else if (size > g_logger.sizeLimit.load()) {
                const std::u16string candidate = MakeBackupName(DateOnly(settings.mode), settings.logPath);
                if (RenameToBackup(settings, candidate))
                    backupName = candidate;
            }
        }
        if (!backupName.empty())
            ArchiveBackup(settings, backupName);
    }
    g_logger.rotationGuard.store(0);
}

bool RotateLogFile() {
    const RotationSettings settings = CurrentSettings();
    const std::u16string backupName = MakeBackupName(DateOnly(settings.mode), settings.logPath);
    PLATFORM_ASSERT(!backupName.empty());
    {
        LoggerLock lock;
        if (!RenameToBackup(settings, backupName))
            return false;
    }
    ArchiveBackup(settings, backupName);
    return true;
}

std::u16string MakeBackupName(bool dateOnly, std::u16string_view logPath) {
    using namespace std::chrono;
    const sys_seconds now{seconds{g_backupClock()}};
    const sys_days day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{now - day};
    const int y = static_cast<int>(date.year());
    const auto m = static_cast<unsigned>(date.month());
    const auto d = static_cast<unsigned>(date.day());
    const std::u16string stamp = dateOnly ? platform::FormatW(u"_%04d_%02d_%02d", y, m, d)
                                          : platform::FormatW(u"_%04d_%02d_%02d__%d_%d", y, m, d,
                                                              static_cast<int>(time.hours().count()),
                                                              static_cast<int>(time.minutes().count()));
    const std::size_t at = ExtensionStart(logPath);
    std::u16string name(logPath.substr(0, at));
    name += stamp;
    name += logPath.substr(at);
    return name;
}

std::u16string MakeArchivePath(std::u16string_view logPath) {
    return std::u16string(logPath.substr(0, ExtensionStart(logPath))) + u".zip";
}

bool AddToArchive(const char16_t* archivePath, const char16_t* file) {
    Zipper zipper;
    if (!zipper.Open(archivePath, true)) {
        LogMessage(LogLevelError, 0, 0, u"Failed to open archive file %s\n", archivePath);
        return false;
    }
    const bool added = zipper.AddFile(file, true);
    // Only a finished archive holds the entry: its central directory is written on closing.
    const bool finished = zipper.Close();
    if (added && finished)
        LogMessage(LogLevelInfo, 0, 0, u"Added %s to archive file %s\n", file, archivePath);
    else
        LogMessage(LogLevelError, 0, 0, u"Failed to add %s to archive file %s\n", file, archivePath);
    return added && finished;
}
