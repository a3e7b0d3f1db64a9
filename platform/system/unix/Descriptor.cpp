/*
 * Carries out whole transfers on file descriptors: partial reads and writes are continued until
 * done, and calls cut short by a signal are repeated through RetryOnInterrupt. Failures are
 * reported through errno, which callers read afterwards. Temporary files are first tried without a
 * name, and a named file takes over only when errno shows that the file system cannot make unnamed
 * ones.
 */
#include "platform/system/unix/Descriptor.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform::unix_fd {

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0) {
        // A UniqueFd that goes out of scope on a failure path must not replace the errno its
        // caller is about to read.
        const int saved = errno;
        ::close(m_fd); // never retried: the descriptor is gone even when close is interrupted
        errno = saved;
    }
    m_fd = fd;
}

bool WriteAll(int fd, const void* data, std::size_t size, std::size_t* written) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // One write may take only a part: with 10 bytes to go and 4 taken, the next pass offers 6
        // from offset 4.
        const ssize_t n = RetryOnInterrupt([&] { return ::write(fd, bytes + done, size - done); });
        if (n < 0)
            break;
        if (n == 0) { // a write that takes nothing would never end
            errno = EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written)
        *written = done;
    return done == size;
}

long ReadFull(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(fd, bytes + done, size - done); });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool ReadAll(int fd, std::string& bytes) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(fd, chunk, sizeof chunk); });
        // What earlier passes appended stays in the string.
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

int OpenUnnamedFile(const std::string& folder, int access, unsigned mode) {
    // open refuses an empty path, so an empty folder name stands for the current folder.
    const std::string where = folder.empty() ? std::string(".") : folder;
    return RetryOnInterrupt([&] { return ::open(where.c_str(), O_TMPFILE | access | O_CLOEXEC, mode); });
}

bool NoUnnamedFiles(int errorNumber) {
    return errorNumber == EOPNOTSUPP || errorNumber == EISDIR || errorNumber == EINVAL;
}

int OpenTemporaryFile(const char* stem) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder && *folder ? folder : "/tmp";
    const int fd = OpenUnnamedFile(path, O_RDWR, 0600);
    if (fd >= 0 || !NoUnnamedFiles(errno))
        return fd;
    path += "/";
    path += stem;
    path += "-XXXXXX";
    // mkostemp replaces the six X in place, so path then holds the real name for unlink.
    const int named = RetryOnInterrupt([&] { return ::mkostemp(path.data(), O_CLOEXEC); });
    if (named >= 0)
        ::unlink(path.c_str());
    return named;
}

} // namespace platform::unix_fd
