// File descriptors on unix: an owner that closes them, system calls retried when a signal cuts
// them short, whole writes and reads, and unnamed files. Everything below platform/ that works
// with descriptors uses these, so each rule is written once.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

namespace platform::unix_fd {

// Owns one descriptor and closes it when it goes; -1 holds none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    explicit operator bool() const { return Valid(); }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (keeping errno) and takes `fd`.
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// Calls `call` again for as long as it fails with EINTR; its last result.
template <class Call> auto RetryOnInterrupt(Call&& call) {
    for (;;) {
        auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

// Writes all `size` bytes; false with errno set when a write fails. `written` (when given) tells
// how many went out before that.
bool WriteAll(int fd, const void* data, std::size_t size, std::size_t* written = nullptr);

// Reads until the end of the file, appending to `bytes`; false with errno set on failure.
bool ReadAll(int fd, std::string& bytes);

// Reads up to `size` bytes, fewer only at the end of the file; -1 with errno set on failure.
long ReadFull(int fd, void* data, std::size_t size);

// A new file of the folder that has no name there (O_TMPFILE, close-on-exec), opened with `access`
// (O_WRONLY or O_RDWR) and made with `mode`: it goes however the process ends, unless it is linked
// under a name. -1 with errno set; EOPNOTSUPP, EISDIR or EINVAL where the file system cannot make
// such files (NoUnnamedFiles), and the caller names its file another way.
int OpenUnnamedFile(const std::string& folder, int access, unsigned mode);
bool NoUnnamedFiles(int errorNumber);

// A file of the user's temporary folder (TMPDIR, else /tmp) that nobody else can open, read and
// written by this process only, gone however the process ends: unnamed where the file system can
// make such files, else made under a unique name (`stem` and six letters) that is removed at once.
// Mode 0600. -1 with errno set.
int OpenTemporaryFile(const char* stem);

} // namespace platform::unix_fd
