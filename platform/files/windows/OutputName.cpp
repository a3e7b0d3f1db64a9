// What a name stands for before a file is written at it.
#include "platform/files/File.h"

#include "platform/system/LastError.h"
#include "platform/system/windows/Win32.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr DWORD kShareAll = 0x7;                // FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
constexpr DWORD kOpenExisting = 3;              // OPEN_EXISTING
constexpr DWORD kBackupSemantics = 0x02000000;  // FILE_FLAG_BACKUP_SEMANTICS: folders open too
constexpr DWORD kFileTypeDisk = 0x0001;         // FILE_TYPE_DISK
constexpr DWORD kOpenReparsePoint = 0x00200000; // FILE_FLAG_OPEN_REPARSE_POINT: the link itself
constexpr DWORD kReadControl = 0x00020000;      // READ_CONTROL: the right to read the owner
constexpr DWORD kReparsePoint = 0x400;          // FILE_ATTRIBUTE_REPARSE_POINT
constexpr int kFileObject = 1;                  // SE_FILE_OBJECT
constexpr DWORD kOwnerInformation = 0x1;        // OWNER_SECURITY_INFORMATION
constexpr DWORD kTokenQuery = 0x0008;           // TOKEN_QUERY
constexpr int kTokenUserClass = 1;              // TokenUser
constexpr int kLocalSystemSid = 22;             // WinLocalSystemSid
constexpr int kAdministratorsSid = 26;          // WinBuiltinAdministratorsSid

struct TokenUser {
    win32::PSID sid;
    DWORD attributes;
};

// Whether `owner` is the user of this process, the system, or the administrators.
bool TrustedOwner(win32::PSID owner) {
    if (win32::IsWellKnownSid(owner, kLocalSystemSid) || win32::IsWellKnownSid(owner, kAdministratorsSid))
        return true;
    win32::HANDLE token = nullptr;
    if (!win32::OpenProcessToken(win32::GetCurrentProcess(), kTokenQuery, &token))
        return false;
    std::uint64_t buffer[64] = {};
    DWORD needed = 0;
    TokenUser user{};
    const bool known = win32::GetTokenInformation(token, kTokenUserClass, buffer, sizeof buffer, &needed);
    if (known)
        std::memcpy(&user, buffer, sizeof user); // the SID it points to stays in the buffer
    const bool mine = known && user.sid && win32::EqualSid(owner, user.sid);
    win32::CloseHandle(token);
    return mine;
}

// A reparse point (a symbolic link, a junction) at the name is followed only when its owner is
// trusted: one that another user planted in a shared folder could aim the write anywhere.
bool ForeignReparsePoint(const char16_t* fileName) {
    const win32::HANDLE link =
        win32::CreateFileW(win32::Wide(fileName), kReadControl, kShareAll, nullptr, kOpenExisting,
                           kBackupSemantics | kOpenReparsePoint, nullptr);
    if (link == win32::kInvalidHandle)
        return true; // an owner that cannot be read is not trusted
    win32::PSID owner = nullptr;
    void* descriptor = nullptr;
    const bool trusted = win32::GetSecurityInfo(link, kFileObject, kOwnerInformation, &owner, nullptr,
                                                nullptr, nullptr, &descriptor) == 0 &&
                         owner && TrustedOwner(owner);
    if (descriptor)
        win32::LocalFree(descriptor);
    win32::CloseHandle(link);
    return !trusted;
}

} // namespace

DWORD CheckOutputName(const char16_t* fileName) {
    if (!fileName || *fileName == 0)
        return ERROR_PATH_NOT_FOUND;
    const DWORD attributes = win32::GetFileAttributesW(win32::Wide(fileName));
    if (attributes == win32::kInvalidFileAttributes)
        return ERROR_SUCCESS; // nothing there: what the write finds on its way tells the rest
    if ((attributes & kReparsePoint) && ForeignReparsePoint(fileName))
        return ERROR_CANT_ACCESS_FILE;
    if (attributes & win32::kFileAttributeDirectory)
        return ERROR_ACCESS_DENIED;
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
