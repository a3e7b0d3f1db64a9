/*
 * Carries out Windows-style file calls with Linux system calls: names become UTF-8 paths, and
 * failures go from errno into the last error. CreateFileW works out the open flags and returns a
 * FileObject that owns the descriptor; with FILE_FLAG_DELETE_ON_CLOSE it hands over to
 * CreateDeleteOnCloseFile instead. Calls that take a handle get the descriptor through AsFile and
 * share its file position, so SetFilePointer decides where a following ReadFile or SetEndOfFile
 * acts. RuntimeFileSize differs in returning an errno value.
 */
#include "platform/files/File.h"

#include "platform/files/unix/FileObject.h"

#include "platform/system/LastError.h"
#include "platform/system/unix/Descriptor.h"
#include "platform/text/Utf.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace platform {

namespace detail {

// The name goes before the descriptor is closed: while the file is open its inode number cannot be
// reused, so the comparison holds, and a lock taken by the maker still stands. A file that was
// never named needs no unlink; closing it frees it.
FileObject::~FileObject() {
    if (m_deleteOnClose && m_named) {
        // Only while the name still refers to this file: another may have taken the name since.
        struct stat own {};
        // Taken with lstat, so a symbolic link that now has the name is compared as itself and
        // left alone.
        struct stat named {};
        if (::fstat(m_fd, &own) == 0 && ::lstat(m_path.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
            own.st_ino == named.st_ino)
            ::unlink(m_path.c_str());
    }
    ::close(m_fd);
}

FileObject* AsFile(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A handle may belong to another kind of HandleObject, for which the cast gives null.
    // INVALID_HANDLE_VALUE is ruled out earlier because the cast inspects the object it is given.
    auto* file = dynamic_cast<FileObject*>(handle);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

} // namespace detail

using detail::AsFile;
using detail::FileObject;

namespace {

// A null name becomes an empty path, which the system calls refuse with ENOENT, so callers that do
// not test for null still fail in an orderly way.
std::string PathOf(const char16_t* name) {
    return name ? Utf16ToUtf8(name) : std::string();
}

// Judged by the mode alone, not by what this process may do: 0444 is read-only, 0644 is not, even
// for a user who cannot write to it.
bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Must follow the failed call directly, since another call in between could change errno.
BOOL FailWithErrno() {
    SetLastErrorFromErrno();
    return FALSE;
}

} // namespace

HANDLE CreateFileW(const char16_t* fileName, DWORD desiredAccess, DWORD /*shareMode*/, void* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    if (!fileName || *fileName == 0 || security || templateFile) {
        // An empty name is reported as a missing path; a null name, or a security or template
        // argument, as a bad parameter.
        SetLastError(fileName && *fileName == 0 ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = PathOf(fileName);
    const bool wantRead = (desiredAccess & GENERIC_READ) != 0;
    // With GENERIC_WRITE as well, the append right changes nothing and writes go to the file
    // position.
    const bool appendOnly = (desiredAccess & FILE_APPEND_DATA) != 0 && (desiredAccess & GENERIC_WRITE) == 0;
    const bool wantWrite = (desiredAccess & GENERIC_WRITE) != 0 || appendOnly;
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) {
        // The flag is taken only together with making a new file, so an existing file is never
        // opened here just to be deleted at the close.
        if (!wantWrite || (creationDisposition != CREATE_ALWAYS && creationDisposition != CREATE_NEW)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        return detail::CreateDeleteOnCloseFile(path, creationDisposition, wantRead);
    }
    int flags = O_CLOEXEC;
    flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (appendOnly)
        flags |= O_APPEND; // the kernel puts each write at the end in one step
    // No access asked for: a handle to ask about the file, which needs no permission on it.
    if (desiredAccess == 0 && creationDisposition == OPEN_EXISTING)
        flags = O_PATH | O_CLOEXEC;
    switch (creationDisposition) {
    case CREATE_NEW:
        // O_EXCL lets the kernel refuse an existing name in the same step as it creates the file,
        // including a dangling symbolic link, which the stat below reports as not existing.
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // Needed because unix would let a folder be opened for reading.
    if (exists && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (exists && creationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    // The read-only attribute refuses writing to everybody, as it does on Windows.
    if (exists && wantWrite && IsReadOnly(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Never waiting at the open: a FIFO without a reader fails at once (ENXIO) instead of holding
    // the process forever. Reads and writes then wait as they always do.
    const int fd = unix_fd::RetryOnInterrupt([&] { return ::open(path.c_str(), flags | O_NONBLOCK, 0666); });
    // O_NONBLOCK was meant for the open alone. An O_PATH descriptor does not accept F_SETFL and is
    // left out.
    if (fd >= 0 && (flags & O_PATH) == 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (fd < 0) {
        DWORD code = ErrorFromErrno(errno);
        if (errno == ENOENT && creationDisposition != OPEN_EXISTING &&
            creationDisposition != TRUNCATE_EXISTING)
            code = ERROR_PATH_NOT_FOUND; // the file may be made, so it is its folder that is missing
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    // Like Windows, opening an existing file with OPEN_ALWAYS / CREATE_ALWAYS succeeds with this code.
    SetLastError(exists && (creationDisposition == OPEN_ALWAYS || creationDisposition == CREATE_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    // The object owns the descriptor from here; with the default arguments its destructor closes
    // it and leaves the name in place.
    return new FileObject(fd, path);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               void* /*overlapped*/) {
    if (bytesWritten)
        *bytesWritten = 0;
    FileObject* f = AsFile(file);
    if (!f)
        return FALSE;
    std::size_t done = 0;
    if (unix_fd::WriteAll(f->Fd(), buffer, bytesToWrite, &done)) {
        if (bytesWritten)
            *bytesWritten = bytesToWrite;
        return TRUE;
    }
    // Kept because the calls that take back a partial append may overwrite errno, and the caller
    // must learn why the write failed.
    const int error = errno;
    // An append that went out in part (the disk filled up) would leave a cut piece that every later
    // append follows: the part is taken back while it is still the end of the file. So such a write
    // lands whole or not at all, as on Windows.
    if (done > 0 && (::fcntl(f->Fd(), F_GETFL) & O_APPEND) != 0) {
        // Example: 40 of 100 bytes reach a file of 1000. Position and size are both 1040, so the
        // file is cut back to 1000 and 0 bytes are reported. Had another writer appended
        // meanwhile, the size would be larger than the position, and the 40 bytes would stay and
        // be reported.
        struct stat st {};
        const off_t end = ::lseek(f->Fd(), 0, SEEK_CUR);
        if (end >= static_cast<off_t>(done) && ::fstat(f->Fd(), &st) == 0 && st.st_size == end &&
            ::ftruncate(f->Fd(), end - static_cast<off_t>(done)) == 0)
            done = 0;
    }
    if (bytesWritten)
        *bytesWritten = static_cast<DWORD>(done);
    errno = error;
    return FailWithErrno();
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* /*overlapped*/) {
    if (bytesRead)
        *bytesRead = 0;
    FileObject* f = AsFile(file);
    if (!f)
        return FALSE;
    const long done = unix_fd::ReadFull(f->Fd(), buffer, bytesToRead);
    if (done < 0)
        return FailWithErrno();
    // A count below the one asked for is still success, so the caller has to look at it; 0 bytes
    // with TRUE means the end of the file.
    if (bytesRead)
        *bytesRead = static_cast<DWORD>(done);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    FileObject* f = AsFile(file);
    if (!f)
        return INVALID_SET_FILE_POINTER;
    // Without a high part the distance is a signed 32-bit number. With one, both halves are joined
    // as raw bits: high -1 and low -10 give the 64-bit value -10, which the low half alone must
    // not sign-extend.
    off_t offset = distance;
    if (distanceHigh)
        offset =
            static_cast<off_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                               static_cast<std::uint32_t>(distance));
    const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    if (moveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t position = ::lseek(f->Fd(), offset, whence);
    if (position < 0) {
        SetLastErrorFromErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(position) >> 32);
    // A valid position can have the same low half as INVALID_SET_FILE_POINTER; the cleared last
    // error is how a caller tells it from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    FileObject* f = AsFile(file);
    if (!f)
        return INVALID_FILE_SIZE;
    struct stat st {};
    if (::fstat(f->Fd(), &st) != 0) {
        SetLastErrorFromErrno();
        return INVALID_FILE_SIZE;
    }
    // A size of 5368709120 bytes (5 GiB) gives 1 here and 1073741824 as the result. Without
    // `sizeHigh` the upper half is lost to the caller.
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(st.st_size);
}

BOOL FlushFileBuffers(HANDLE file) {
    FileObject* f = AsFile(file);
    if (!f)
        return FALSE;
    return ::fsync(f->Fd()) == 0 ? TRUE : FailWithErrno();
}

BOOL SetEndOfFile(HANDLE file) {
    FileObject* f = AsFile(file);
    if (!f)
        return FALSE;
    // The position becomes the size: at 10 in a file of 100 bytes the last 90 go, while a position
    // past the end extends the file with zeros. The position itself does not move.
    const off_t position = ::lseek(f->Fd(), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(f->Fd(), position) != 0)
        return FailWithErrno();
    return TRUE;
}

BOOL DeleteFileW(const char16_t* fileName) {
    const std::string path = PathOf(fileName);
    struct stat st {};
    // With lstat a symbolic link to a folder does not count as a folder, so the link itself is
    // removed.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ::unlink(path.c_str()) == 0 ? TRUE : FailWithErrno();
}

BOOL MoveFileExW(const char16_t* existingName, const char16_t* newName, DWORD flags) {
    const std::string from = PathOf(existingName);
    const std::string to = PathOf(newName);
    if (from.empty() || to.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // rename replaces the target in one step. Nothing is ever copied, so a move to another file
    // system fails.
    if (flags & MOVEFILE_REPLACE_EXISTING)
        return ::rename(from.c_str(), to.c_str()) == 0 ? TRUE : FailWithErrno();
    // renameat2 with RENAME_NOREPLACE refuses an existing target in the same step as the rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    // These two codes mean that the flag or the call is not supported; others, such as EEXIST for
    // a taken name, are the real answer.
    if (errno != EINVAL && errno != ENOSYS)
        return FailWithErrno();
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing target, then unlink.
    if (::link(from.c_str(), to.c_str()) != 0)
        return FailWithErrno();
    ::unlink(from.c_str());
    return TRUE;
}

BOOL MoveFileW(const char16_t* existingName, const char16_t* newName) {
    // Without flags an existing target is refused.
    return MoveFileExW(existingName, newName, 0);
}

BOOL CreateDirectoryW(const char16_t* pathName, void* security) {
    if (security) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ::mkdir(PathOf(pathName).c_str(), 0777) == 0 ? TRUE : FailWithErrno();
}

BOOL RemoveDirectoryW(const char16_t* pathName) {
    return ::rmdir(PathOf(pathName).c_str()) == 0 ? TRUE : FailWithErrno();
}

DWORD GetFileAttributesW(const char16_t* fileName) {
    struct stat st {};
    if (::stat(PathOf(fileName).c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    // stat follows symbolic links, so the attributes are those of the file led to, and a dangling
    // link fails.
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnly(st))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

BOOL SetFileAttributesW(const char16_t* fileName, DWORD attributes) {
    const std::string path = PathOf(fileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return FailWithErrno();
    // Setting read-only turns 0664 into 0444; clearing it gives write permission back to the owner
    // alone, 0644. A file that somebody may write keeps its mode when the attribute is cleared.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (IsReadOnly(st))
        mode |= S_IWUSR;
    return ::chmod(path.c_str(), mode) == 0 ? TRUE : FailWithErrno();
}

bool GetFileWriteTime(const char16_t* fileName, std::int64_t& secondsSince1970) {
    struct stat st {};
    if (::stat(PathOf(fileName).c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    secondsSince1970 = static_cast<std::int64_t>(st.st_mtime);
    return true;
}

int RuntimeFileSize(const char16_t* fileName, std::uint64_t& size) {
    if (!fileName || *fileName == 0)
        return ENOENT;
    // Never waiting: a FIFO at the name is measured (as empty), not read.
    const int fd = ::open(PathOf(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOTDIR ? ENOENT : errno; // a missing folder, as the runtime reports one
    struct stat st {};
    // A folder opens for reading without error, so it is refused here. errno is read before the
    // close can change it, and `size` stays untouched on failure.
    const int result = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EACCES : 0;
    ::close(fd);
    if (result == 0)
        size = static_cast<std::uint64_t>(st.st_size);
    return result;
}

std::u16string GetCurrentDirectoryText() {
    std::string buffer(PATH_MAX, '\0');
    if (!::getcwd(buffer.data(), buffer.size())) {
        SetLastErrorFromErrno();
        return {};
    }
    // Cuts the buffer at the terminator getcwd wrote; otherwise the zeros after it would become
    // part of the text.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return Utf8ToUtf16(buffer);
}

} // namespace platform
