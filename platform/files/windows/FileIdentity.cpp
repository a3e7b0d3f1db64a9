// Putting a file in the place of another, keeping what the other was, the resolved path of a file,
// and a file's disposition: the system's own calls.
#include "platform/files/File.h"

#include "platform/system/LastError.h"
#include "platform/system/windows/Win32.h"

namespace platform {

// Sets or takes back the pending deletion of an open file. CreateFileW asks for the delete right
// itself when a file is to be deleted on close; for other files the caller must have asked for it.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* information,
                                DWORD size) {
    win32::HANDLE system = win32::SystemHandleOf(file);
    if (!system)
        return FALSE;
    // The disposition is the one class passed on. A size above that of the structure is accepted,
    // a smaller one is not.
    if (infoClass != FileDispositionInfo || !information || size < sizeof(FILE_DISPOSITION_INFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return win32::SetFileInformationByHandle(system, infoClass, information, size);
}

// A return of 0 means failure, including a handle with no system handle behind it.
DWORD GetFinalPathNameByHandleW(HANDLE file, char16_t* filePath, DWORD length, DWORD flags) {
    win32::HANDLE system = win32::SystemHandleOf(file);
    if (!system)
        return 0;
    return win32::GetFinalPathNameByHandleW(system, win32::Wide(filePath), length, flags);
}

BOOL ReplaceFileW(const char16_t* replacedFileName, const char16_t* replacementFileName,
                  const char16_t* backupFileName, DWORD replaceFlags, void* exclude, void* reserved) {
    // Both names must be non-empty. A backup name is refused rather than ignored, so a caller
    // never believes that a copy of the replaced file was kept.
    if (!replacedFileName || !*replacedFileName || !replacementFileName || !*replacementFileName ||
        backupFileName || exclude || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return win32::ReplaceFileW(win32::Wide(replacedFileName), win32::Wide(replacementFileName), nullptr,
                               replaceFlags, nullptr, nullptr);
}

} // namespace platform
