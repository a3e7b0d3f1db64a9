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
#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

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
    bool archiveCut; // the archive path was longer than its buffer holds
};

RotationSettings CurrentSettings() {
    std::lock_guard<std::recursive_mutex> guard(ProcessLock());
    return {g_logger.backupMode.load(), g_logger.logFilePath, g_logger.archivePath, g_logger.archiveCut};
}

// Where the extension of the path's file name starts (its last '.' that is not the name's first
// character), or the path's end.
std::size_t ExtensionStart(std::u16string_view path) {
    const std::size_t slash = platform::FindLastPathSeparator(path);
    const std::size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind(u'.');
    return dot != std::u16string_view::npos && dot > nameStart ? dot : path.size();
}

// Paths are compared without regard to ASCII case: on a system whose file names ignore it, two
// spellings name one file, and refusing a mere look-alike loses nothing. Nor do the separators
// count where a system has two ('/' and '\\' on Windows).
bool SamePath(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
               return platform::AsciiLower(x) == platform::AsciiLower(y) ||
                      (platform::IsPathSeparator(x) && platform::IsPathSeparator(y));
           });
}

bool IsDigits(std::u16string_view text, std::size_t minimum, std::size_t maximum) {
    return text.size() >= minimum && text.size() <= maximum &&
           std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Whether `path` has the form of a backup name of the log path (MakeBackupName, any time).
bool IsBackupName(std::u16string_view path, std::u16string_view logPath) {
    if (logPath.empty())
        return false;
    const std::size_t at = ExtensionStart(logPath);
    const std::u16string_view stem = logPath.substr(0, at);
    const std::u16string_view extension = logPath.substr(at);
    if (path.size() < stem.size() + extension.size() || !SamePath(path.substr(0, stem.size()), stem) ||
        !SamePath(path.substr(path.size() - extension.size()), extension))
        return false;
    // "_YYYY_MM_DD", then "__H_M" in the modes with a time.
    std::u16string_view stamp = path.substr(stem.size(), path.size() - stem.size() - extension.size());
    std::vector<std::u16string_view> parts;
    for (std::size_t start = 0; start <= stamp.size();) {
        const std::size_t end = std::min(stamp.find(u'_', start), stamp.size());
        parts.push_back(stamp.substr(start, end - start));
        start = end + 1;
    }
    const bool date = parts.size() >= 4 && parts[0].empty() && IsDigits(parts[1], 4, 4) &&
                      IsDigits(parts[2], 2, 2) && IsDigits(parts[3], 2, 2);
    if (parts.size() == 4)
        return date;
    return date && parts.size() == 7 && parts[4].empty() && IsDigits(parts[5], 1, 2) &&
           IsDigits(parts[6], 1, 2);
}

// Why backups cannot go into the archive; null when they can. An archive path that was cut names
// another file than the one meant (and may have lost its ".zip"); one that names the log file or
// one of its backups would have the archive written over them.
const char16_t* ArchiveProblem(const RotationSettings& settings) {
    if (settings.archiveCut)
        return u"it is longer than 259 units";
    if (SamePath(settings.archivePath, settings.logPath))
        return u"it is the log file";
    if (IsBackupName(settings.archivePath, settings.logPath))
        return u"it has the name of a backup of the log file";
    return nullptr;
}

void ReportArchiveProblem(const RotationSettings& settings, const char16_t* problem) {
    LogMessage(LogLevelError, 0, 0, u"Archive file %s cannot be used: %s. Backups of %s stay beside it\n",
               settings.archivePath, problem, settings.logPath);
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
    if (const char16_t* problem = ArchiveProblem(settings)) {
        ReportArchiveProblem(settings, problem);
        return; // the backup stays beside the log file, and nothing is deleted
    }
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
    const std::u16string_view path = archivePath ? std::u16string_view(archivePath) : std::u16string_view();
    {
        std::lock_guard<std::recursive_mutex> guard(ProcessLock());
        CopyCut(g_logger.archivePath, kPathUnits, path);
        g_logger.archiveCut = path.size() >= kPathUnits;
    }
    g_logger.backupMode.store(backupMode);
    const RotationSettings settings = CurrentSettings();
    if (settings.mode != kNoRotation && !settings.archivePath.empty())
        if (const char16_t* problem = ArchiveProblem(settings))
            ReportArchiveProblem(settings, problem);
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
            // Measured as the C runtime does, whose error number the message gives.
            const int error = platform::RuntimeFileSize(settings.logPath.c_str(), size);
            if (error != 0) {
                if (error != ENOENT)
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
