#include "platform/xml/DocumentFiles.h"

#include "platform/system/LastError.h"
#include "platform/xml/TextConvert.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::xml {
namespace {

std::string NarrowPath(const std::u16string& path) {
    std::string narrow;
    AppendUtf16AsUtf8(path, narrow);
    return narrow;
}

} // namespace

DWORD ReadDocumentFile(const std::u16string& widePath, std::unique_ptr<char[]>& bytes, std::size_t& size) {
    const std::string path = NarrowPath(widePath);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ErrorFromErrno(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ErrorFromErrno(error);
    }
    std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
    bytes.reset(new char[capacity]);
    size = 0;
    for (;;) {
        if (size + 1 >= capacity) {
            // The file grew (or its size was not known): make room and go on reading.
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), bytes.get(), size);
            bytes = std::move(larger);
            capacity *= 2;
        }
        const ssize_t n = ::read(fd, bytes.get() + size, capacity - 1 - size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return ErrorFromErrno(error);
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ERROR_SUCCESS;
}

struct DocumentFile::State {
    std::string path;
    std::string temporary;
    int fd = -1;
};

DocumentFile::DocumentFile() = default;

DocumentFile::~DocumentFile() {
    if (m_state && m_state->fd >= 0) {
        ::close(m_state->fd);
        ::unlink(m_state->temporary.c_str());
    }
}

DWORD DocumentFile::Create(const std::u16string& path) {
    static std::atomic<unsigned> counter{0};
    auto state = std::make_unique<State>();
    state->path = NarrowPath(path);
    for (int attempt = 0; attempt < 100 && state->fd < 0; ++attempt) {
        state->temporary = state->path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        state->fd = ::open(state->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (state->fd < 0 && errno != EEXIST)
            return ErrorFromErrno(errno);
    }
    if (state->fd < 0)
        return ErrorFromErrno(EEXIST);
    struct stat existing {};
    if (::stat(state->path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(state->fd, existing.st_mode & 07777); // keep the permissions of the file being replaced
    m_state = std::move(state);
    return ERROR_SUCCESS;
}

DWORD DocumentFile::Write(const char* data, std::size_t size) {
    if (!m_state || m_state->fd < 0)
        return ERROR_INVALID_HANDLE;
    while (size > 0) {
        const ssize_t n = ::write(m_state->fd, data, size);
        if (n < 0) {
            if (errno != EINTR)
                return ErrorFromErrno(errno);
            continue;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return ERROR_SUCCESS;
}

DWORD DocumentFile::Commit() {
    if (!m_state || m_state->fd < 0)
        return ERROR_INVALID_HANDLE;
    int error = 0;
    if (::fsync(m_state->fd) != 0)
        error = errno;
    if (::close(m_state->fd) != 0 && error == 0)
        error = errno;
    m_state->fd = -1;
    if (error == 0 && ::rename(m_state->temporary.c_str(), m_state->path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(m_state->temporary.c_str());
    return error == 0 ? ERROR_SUCCESS : ErrorFromErrno(error);
}

} // namespace platform::xml
