/*
 * Reads a file to its end in chunks, without asking its size first, and reports failure as an
 * errno value.
 */
#include "platform/files/FileContents.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool ReadFileContents(const std::string& path, std::string& bytes, int& errorNumber) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errorNumber = errno;
        return false;
    }
    // A failed open leaves the caller's bytes untouched; a failed read leaves what was read so
    // far.
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

} // namespace platform
