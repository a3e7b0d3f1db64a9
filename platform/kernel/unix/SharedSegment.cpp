#include "platform/kernel/unix/SharedSegment.h"

#include "platform/kernel/unix/ObjectNames.h"
#include "platform/system/LastError.h"
#include "platform/system/unix/Descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string_view>
#include <utility>

namespace platform::kernel_detail {
namespace {

constexpr std::uint32_t kSegmentMagic = 0x4B4F4248; // "HBOK"
constexpr mode_t kOwnerOnly = 0600;
// Files being made under a private name start with '#', which escaped object names never hold.
constexpr char kTemporaryMark = '#';
// Openers retry while other processes create or remove the same name; each round makes progress
// for somebody, so a small bound only guards against a file system that misbehaves.
constexpr int kMaxAttempts = 64;

bool FailWith(DWORD code) {
    SetLastError(code);
    return false;
}

bool FailWithErrno() {
    SetLastErrorFromErrno();
    return false;
}

void CloseKeepingErrno(int fd) {
    unix_fd::UniqueFd closing(fd); // closed here, errno kept
}

int FlockRetrying(int fd, int operation) {
    return unix_fd::RetryOnInterrupt([fd, operation] { return ::flock(fd, operation); });
}

// Takes a reference (a shared lock) on an object's file that other openers may hold exclusively for
// a moment, while they check whether anybody refers to it. The wait is bounded: an account that may
// read a machine-wide object can lock its file too, and keep it locked.
// The bound is a second on the clock, not a count of tries: on a busy machine each millisecond's
// pause can last far longer than asked.
bool TakeReference(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        if (FlockRetrying(fd, LOCK_SH | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            return FailWithErrno();
        if (std::chrono::steady_clock::now() >= deadline)
            return FailWith(ERROR_BUSY);
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// True when `path` still names the file `st` describes.
bool PathNames(const std::string& path, const struct stat& st) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// A new, nameless file in an object folder. `tempPath` is set when the file system cannot make
// nameless files and a private temporary name had to be used.
int MakeNamelessFile(const std::string& folder, std::string& tempPath) {
    tempPath.clear();
    int fd = unix_fd::OpenUnnamedFile(folder, O_RDWR, kOwnerOnly);
    if (fd >= 0 && ::access("/proc/self/fd", X_OK) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        tempPath = folder + "/" + kTemporaryMark + "tmp." + std::to_string(::getpid()) + "." +
                   std::to_string(counter++);
        fd = ::open(tempPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, kOwnerOnly);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

enum class Created { Yes, NameTaken, Failed };

// Makes a complete object in `folder` and links it under `path` (nothing for an unnamed one), with
// the rights of its namespace.
Created CreateSegment(const std::string& folder, const std::string& path, bool global,
                      const SegmentRequest& request, int& outFd, struct stat& outStat) {
    std::string tempPath;
    const int fd = MakeNamelessFile(folder, tempPath);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return Created::Failed;
    }
    auto fail = [&](bool fromErrno) {
        if (fromErrno)
            SetLastErrorFromErrno();
        if (!tempPath.empty())
            ::unlink(tempPath.c_str());
        CloseKeepingErrno(fd);
        return Created::Failed;
    };
    // The umask may have taken bits away; the namespace's rights are what the object must have.
    const std::size_t total = HeaderBytes() + request.dataSize;
    if (::fchmod(fd, ObjectFileMode(global)) != 0 || ::ftruncate(fd, static_cast<off_t>(total)) != 0)
        return fail(true);
    void* map = ::mmap(nullptr, HeaderBytes(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return fail(true);
    auto* header = static_cast<SegmentHeader*>(map);
    header->kind = static_cast<std::uint32_t>(request.kind);
    header->dataSize = request.dataSize;
    if (request.initialise)
        request.initialise(*header, request.context);
    std::atomic_ref<std::uint32_t>(header->magic).store(kSegmentMagic, std::memory_order_release);
    ::munmap(map, HeaderBytes());
    if (FlockRetrying(fd, LOCK_SH) != 0 || ::fstat(fd, &outStat) != 0)
        return fail(true);

    if (path.empty()) {
        if (!tempPath.empty())
            ::unlink(tempPath.c_str());
        outFd = fd;
        return Created::Yes;
    }
    int linked;
    if (tempPath.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    } else {
        linked = ::link(tempPath.c_str(), path.c_str());
    }
    if (linked != 0) {
        if (errno == EEXIST) {
            fail(false);
            return Created::NameTaken;
        }
        return fail(true);
    }
    if (!tempPath.empty())
        ::unlink(tempPath.c_str());
    outFd = fd;
    return Created::Yes;
}

// Checks that an opened object is complete and of the kind asked for.
bool CheckHeader(int fd, const struct stat& st, ObjectKind kind) {
    if (static_cast<std::size_t>(st.st_size) < HeaderBytes())
        return FailWith(ERROR_INVALID_HANDLE);
    void* map = ::mmap(nullptr, HeaderBytes(), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return FailWithErrno();
    const auto* header = static_cast<const SegmentHeader*>(map);
    const bool complete = std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(header->magic))
                              .load(std::memory_order_acquire) == kSegmentMagic;
    const bool sameKind = header->kind == static_cast<std::uint32_t>(kind);
    const bool sized = static_cast<std::uint64_t>(st.st_size) >= HeaderBytes() + header->dataSize;
    ::munmap(map, HeaderBytes());
    return complete && sameKind && sized ? true : FailWith(ERROR_INVALID_HANDLE);
}

// Removes `path` when nobody refers to the object it holds.
void RemoveIfUnreferenced(const std::string& path, bool global) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && IsObjectFile(global, st) && FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0 &&
        PathNames(path, st))
        ::unlink(path.c_str());
    ::close(fd);
}

void SweepFolder(bool global) {
    if (!CheckObjectFolder(global, false))
        return;
    const std::string folder = global ? GlobalObjectFolder() : UserObjectFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && !name.starts_with(kTemporaryMark))
            RemoveIfUnreferenced(folder + "/" + std::string(name), global);
    }
    ::closedir(dir);
}

// Processes that end never close their objects' names; each opener removes the one it meets, and
// the first creation of a process removes every other one left by ended processes in the folders
// it may change, so that objects of names nobody uses again do not pile up.
void SweepLeftoversOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        SweepFolder(false);
        if (::geteuid() == 0)
            SweepFolder(true);
    });
}

} // namespace

std::size_t HeaderBytes() {
    static const std::size_t bytes = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    static_assert(sizeof(SegmentHeader) <= 4096, "the header must fit in one page");
    return bytes;
}

class SegmentOpener {
public:
    static void Fill(SegmentRef& ref, int fd, std::string path, const struct stat& st) {
        ref.Reset();
        ref.m_fd = fd;
        ref.m_path = std::move(path);
        ref.m_device = st.st_dev;
        ref.m_inode = st.st_ino;
    }
};

SegmentRef::SegmentRef(SegmentRef&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_device(other.m_device),
      m_inode(other.m_inode) {}

SegmentRef& SegmentRef::operator=(SegmentRef&& other) noexcept {
    if (this != &other) {
        Reset();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

SegmentRef SegmentRef::Duplicate() const {
    SegmentRef copy;
    if (m_fd >= 0) {
        copy.m_fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        copy.m_path = m_path;
        copy.m_device = m_device;
        copy.m_inode = m_inode;
    }
    return copy;
}

void SegmentRef::Reset() {
    if (m_fd < 0)
        return;
    const int saved = errno;
    ::close(m_fd);
    m_fd = -1;
    if (!m_path.empty()) {
        // A fresh descriptor competes with every other reference, this process's included.
        const int probe = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (probe >= 0) {
            struct stat st {};
            if (::fstat(probe, &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode &&
                FlockRetrying(probe, LOCK_EX | LOCK_NB) == 0 && PathNames(m_path, st))
                ::unlink(m_path.c_str());
            ::close(probe);
        }
    }
    m_path.clear();
    errno = saved;
}

bool AcquireSegment(const char16_t* name, const SegmentRequest& request, SegmentRef& ref, bool& existed) {
    existed = false;
    struct stat st {};
    if (!name || !*name) {
        if (!request.create)
            return FailWith(ERROR_INVALID_PARAMETER);
        int fd = -1;
        if (!CheckObjectFolder(false, true) ||
            CreateSegment(UserObjectFolder(), std::string(), false, request, fd, st) != Created::Yes)
            return false;
        SegmentOpener::Fill(ref, fd, std::string(), st);
        return true;
    }
    KernelObjectLocation location;
    if (!LocateKernelObject(name, location) || !CheckObjectFolder(location.global, request.create))
        return false;
    const std::string path = location.Path();
    if (request.create)
        SweepLeftoversOnce();
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // Never blocking: whatever sits at the name (a FIFO that waits for a writer, say) is
        // looked at before anything is done with it.
        const int fd = ::open(path.c_str(),
                              (request.writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ELOOP || errno == EISDIR)
                return FailWith(ERROR_ACCESS_DENIED); // a symbolic link or a folder is nobody's object
            if (errno != ENOENT)
                return FailWithErrno();
            if (!request.create)
                return FailWith(ERROR_FILE_NOT_FOUND);
            int newFd = -1;
            const Created created = CreateSegment(location.folder, path, location.global, request, newFd, st);
            if (created == Created::Failed)
                return false;
            if (created == Created::NameTaken)
                continue;
            SegmentOpener::Fill(ref, newFd, path, st);
            return true;
        }
        if (::fstat(fd, &st) != 0) {
            SetLastErrorFromErrno();
            ::close(fd);
            return false;
        }
        if (!IsObjectFile(location.global, st)) {
            ::close(fd);
            return FailWith(ERROR_ACCESS_DENIED);
        }
        if (FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody refers to it: a process ended without closing it. Remove it and start again;
            // who may not remove it (another account's machine-wide object) finds no object.
            const bool removed = !PathNames(path, st) || ::unlink(path.c_str()) == 0;
            ::close(fd);
            if (!removed)
                return FailWith(request.create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
            continue;
        }
        if (errno != EWOULDBLOCK || !TakeReference(fd) || ::fstat(fd, &st) != 0) {
            if (errno != EWOULDBLOCK)
                SetLastErrorFromErrno();
            ::close(fd);
            return false;
        }
        if (st.st_nlink == 0 || !PathNames(path, st)) {
            ::close(fd); // removed while this opener waited: the name may hold a new object now
            continue;
        }
        if (!CheckHeader(fd, st, request.kind)) {
            CloseKeepingErrno(fd);
            return false;
        }
        SegmentOpener::Fill(ref, fd, path, st);
        existed = true;
        return true;
    }
    return FailWith(ERROR_BUSY);
}

SegmentHeader* MapHeader(const SegmentRef& ref, bool writable) {
    void* map = ::mmap(nullptr, HeaderBytes(), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                       ref.Fd(), 0);
    if (map == MAP_FAILED) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    return static_cast<SegmentHeader*>(map);
}

void UnmapHeader(SegmentHeader* header) {
    if (header)
        ::munmap(header, HeaderBytes());
}

void InitSharedMutex(pthread_mutex_t& mutex, bool recursive) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (recursive)
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

timespec DeadlineAfter(DWORD milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

int LockSharedMutex(pthread_mutex_t& mutex, DWORD milliseconds) {
    int result;
    if (milliseconds == 0xFFFFFFFF) {
        result = pthread_mutex_lock(&mutex);
    } else if (milliseconds == 0) {
        result = pthread_mutex_trylock(&mutex);
        if (result == EBUSY)
            result = ETIMEDOUT;
    } else {
        const timespec deadline = DeadlineAfter(milliseconds);
        result = pthread_mutex_clocklock(&mutex, CLOCK_MONOTONIC, &deadline);
    }
    if (result == EOWNERDEAD)
        pthread_mutex_consistent(&mutex);
    return result;
}

} // namespace platform::kernel_detail
