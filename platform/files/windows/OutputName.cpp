// What a name stands for before a file is written at it.
#include "platform/files/File.h"

#include "platform/system/LastError.h"
#include "platform/system/windows/Win32.h"

namespace platform {
namespace {

constexpr DWORD kShareAll = 0x7;               // FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
constexpr DWORD kOpenExisting = 3;             // OPEN_EXISTING
constexpr DWORD kBackupSemantics = 0x02000000; // FILE_FLAG_BACKUP_SEMANTICS: folders open too
constexpr DWORD kFileTypeDisk = 0x0001;        // FILE_TYPE_DISK

} // namespace

DWORD CheckOutputName(const char16_t* fileName) {
    if (!fileName || *fileName == 0)
        return ERROR_PATH_NOT_FOUND;
    const DWORD attributes = win32::GetFileAttributesW(win32::Wide(fileName));
    if (attributes == win32::kInvalidFileAttributes)
        return ERROR_SUCCESS; // nothing there: what the write finds on its way tells the rest
    if (attributes & win32::kFileAttributeDirectory)
        return ERROR_DIRECTORY;
    // A device (CON, NUL, a pipe ...) is no file of the folder.
    const win32::HANDLE probe = win32::CreateFileW(win32::Wide(fileName), 0, kShareAll, nullptr,
                                                   kOpenExisting, kBackupSemantics, nullptr);
    if (probe == win32::kInvalidHandle)
        return ERROR_SUCCESS;
    const DWORD type = win32::GetFileType(probe);
    win32::CloseHandle(probe);
    return type == kFileTypeDisk ? ERROR_SUCCESS : ERROR_BAD_FILE_TYPE;
}

} // namespace platform
