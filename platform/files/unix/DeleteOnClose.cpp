// Files that are deleted when their handle is closed, and their keeping.
//
// Such a file is made as an unnamed file of its folder (O_TMPFILE): when the process ends, however
// it ends, the system frees it and nothing is left. Keeping it links it under its name. Where the
// file system cannot make unnamed files, the file is named at once and removed when its handle is
// closed; a process that is killed first leaves it behind, and the next maker of that name takes
// the name over. Which such files are still in use is told by an exclusive lock that their maker
// holds as long as the handle is open: a lock that the system releases when the maker ends.
#include "platform/files/File.h"

#include "platform/files/unix/FileObject.h"
#include "platform/system/LastError.h"
#include "platform/system/unix/Descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace detail {
namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether another open handle of this kind holds the file at `path`.
bool HeldByAMaker(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES; // what cannot be looked at is not taken
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // releases the lock, if it was taken
    return held;
}

// Makes way for a file at `path`: a file there is replaced (CREATE_ALWAYS) unless a live maker
// holds it, or refused (CREATE_NEW).
bool MakeWay(const std::string& path, unsigned long creationDisposition) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? true : (SetLastErrorFromErrno(), false);
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (creationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    if (S_ISREG(st.st_mode) && HeldByAMaker(path)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool LockForLife(int fd) {
    return unix_fd::RetryOnInterrupt([fd] { return ::flock(fd, LOCK_EX); }) == 0;
}

// The file named at once, for file systems without unnamed files.
HANDLE CreateNamedAtOnce(const std::string& path, int access) {
    const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_SHARING_VIOLATION : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    LockForLife(fd);
    SetLastError(ERROR_SUCCESS);
    return new FileObject(fd, path, true, true);
}

// Links an unnamed file under `path`; false with errno set.
bool LinkUnder(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return false;
    // Without /proc, the file itself (which needs the privilege to link by descriptor).
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

} // namespace

HANDLE CreateDeleteOnCloseFile(const std::string& path, unsigned long creationDisposition, bool read) {
    if (!MakeWay(path, creationDisposition))
        return INVALID_HANDLE_VALUE;
    const int access = read ? O_RDWR : O_WRONLY;
    const int fd = unix_fd::OpenUnnamedFile(FolderOf(path), access, 0666);
    if (fd < 0) {
        if (unix_fd::NoUnnamedFiles(errno))
            return CreateNamedAtOnce(path, access);
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Held from the start: once kept, the name tells others that its maker is alive.
    LockForLife(fd);
    SetLastError(ERROR_SUCCESS);
    return new FileObject(fd, path, false, true, creationDisposition == CREATE_ALWAYS);
}

} // namespace detail

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* information,
                                DWORD size) {
    detail::FileObject* object = detail::AsFile(file);
    if (!object)
        return FALSE;
    if (infoClass != FileDispositionInfo || !information || size < sizeof(FILE_DISPOSITION_INFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool deleteFile = static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile != 0;
    if (!deleteFile && !object->Named()) {
        bool linked = detail::LinkUnder(object->Fd(), object->Path());
        // A file of that name whose maker has ended (or that nobody holds) makes way, once; never
        // for a file made to take a new name only (CREATE_NEW).
        if (!linked && errno == EEXIST && !object->ReplacesOnKeep()) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (!linked && errno == EEXIST) {
            if (!detail::MakeWay(object->Path(), CREATE_ALWAYS))
                return FALSE;
            linked = detail::LinkUnder(object->Fd(), object->Path());
        }
        if (!linked) {
            SetLastError(errno == EEXIST ? ERROR_SHARING_VIOLATION : ErrorFromErrno(errno));
            return FALSE;
        }
        object->SetNamed();
    }
    object->SetDeleteOnClose(deleteFile);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace platform
