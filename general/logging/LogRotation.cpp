#include "general/logging/LoggerState.h"

#include "platform/files/File.h"

namespace logging_detail {
namespace {

constexpr DWORD kDefaultSizeLimit = 52428800;

} // namespace
} // namespace logging_detail

using namespace logging_detail;

void SetLogMaxSize(DWORD bytes) { g_logger.sizeLimit.store(bytes); }

void SetLogBackup(const char16_t* archivePath, int backupMode) {
    CopyCut(g_logger.archivePath, kPathUnits, archivePath ? std::u16string_view(archivePath) : std::u16string_view());
    g_logger.backupMode.store(backupMode);
    CheckLogSize();
}

void CheckLogSize() {
    std::int32_t expected = 0;
    if (!g_logger.rotationGuard.compare_exchange_strong(expected, 1))
        return;
    if (g_logger.backupMode.load() != -1 && g_logger.archivePath[0] != 0 && g_logger.logFilePath[0] != 0) {
        LoggerLock lock;
        if (g_logger.sizeLimit.load() == 0)
            g_logger.sizeLimit.store(kDefaultSizeLimit);
        // Measuring and rotating the file arrive with log rotation.
    }
    g_logger.rotationGuard.store(0);
}
