// Putting a file in the place of another, keeping what the other was; the resolved path of a file.
#include "platform/files/File.h"

#include "platform/files/unix/FileObject.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string PathOf(const char16_t* name) {
    return name ? Utf16ToUtf8(name) : std::string();
}

// The path with every symbolic link resolved; false with the last error set when it leads nowhere.
bool Resolve(const std::string& path, std::string& resolved) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        SetLastErrorFromErrno();
        return false;
    }
    resolved = real;
    std::free(real);
    return true;
}

// Gives the replacement the replaced file's owner, group and permissions (in that order: a change
// of owner may clear the set-id bits). False when one of them cannot be given.
bool TakeOverIdentity(const std::string& replacement, const struct stat& replaced) {
    int fd = ::open(replacement.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(replacement.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat own {};
    bool complete = ::fstat(fd, &own) == 0;
    if (complete && (own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid))
        complete = ::fchown(fd, own.st_uid == replaced.st_uid ? static_cast<uid_t>(-1) : replaced.st_uid,
                            own.st_gid == replaced.st_gid ? static_cast<gid_t>(-1) : replaced.st_gid) == 0;
    complete = ::fchmod(fd, replaced.st_mode & 07777) == 0 && complete;
    ::close(fd);
    return complete;
}

} // namespace

BOOL ReplaceFileW(const char16_t* replacedFileName, const char16_t* replacementFileName,
                  const char16_t* backupFileName, DWORD replaceFlags, void* exclude, void* reserved) {
    if (!replacedFileName || !*replacedFileName || !replacementFileName || !*replacementFileName ||
        backupFileName || exclude || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Through symbolic links to the file they lead to, which keeps its place and its links.
    std::string target;
    if (!Resolve(PathOf(replacedFileName), target))
        return FALSE;
    struct stat replaced {};
    if (::stat(target.c_str(), &replaced) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (!S_ISREG(replaced.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::string replacement = PathOf(replacementFileName);
    struct stat own {};
    if (::lstat(replacement.c_str(), &own) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (!TakeOverIdentity(replacement, replaced) && !(replaceFlags & REPLACEFILE_IGNORE_MERGE_ERRORS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::rename(replacement.c_str(), target.c_str()) != 0) {
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetFinalPathNameByHandleW(HANDLE file, char16_t* filePath, DWORD length, DWORD /*flags*/) {
    detail::FileObject* object = detail::AsFile(file);
    if (!object)
        return 0;
    // The system's own record of where the open file is; the name it was opened by without /proc.
    std::string resolved(PATH_MAX, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(object->Fd());
    const ssize_t size = ::readlink(self.c_str(), resolved.data(), resolved.size());
    if (size > 0 && static_cast<std::size_t>(size) < resolved.size())
        resolved.resize(static_cast<std::size_t>(size));
    else if (!Resolve(object->Path(), resolved))
        return 0;
    const std::u16string wide = Utf8ToUtf16(resolved);
    if (wide.size() + 1 > length)
        return static_cast<DWORD>(wide.size() + 1);
    wide.copy(filePath, wide.size());
    filePath[wide.size()] = u'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}

} // namespace platform
