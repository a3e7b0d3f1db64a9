// The storage behind named kernel objects (internal to platform/kernel).
//
// An object is a file in its namespace's folder (ObjectNames.h): one header page, then (for a
// section) its data.
// A file is made complete under no name (O_TMPFILE, or a private temporary name) and only then
// linked under its object name, so no process ever opens a half-made object.
//
// Lifetime as on the original platform: an object lives while some handle (or mapped view) refers
// to it. Each reference is an open descriptor holding a shared flock on the file. Whoever drops a
// reference tries an exclusive flock on a fresh descriptor; when that succeeds nobody else refers
// to the object and its name is removed. The kernel drops the flocks of a process that dies, so an
// opener that finds a file nobody holds removes it as left over and starts again.
#pragma once

#include "platform/Types.h"
#include "platform/system/Handle.h"

#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform::kernel_detail {

enum class ObjectKind : std::uint32_t { Mutex = 1, Event = 2, Section = 3 };

// The first page of every object's file.
struct SegmentHeader {
    std::uint32_t magic;    // kSegmentMagic once the object is complete
    std::uint32_t kind;     // ObjectKind
    std::uint64_t dataSize; // bytes of section data after the header page
    pthread_mutex_t mutex;  // the mutex itself; for an event, the guard of its state
    sem_t semaphore;        // an event's state: 1 signaled, 0 not
};

// Bytes of the header page (the system's page size, so that section data can be mapped apart).
std::size_t HeaderBytes();

// One reference to an object's file. Moving keeps it; Reset drops it (see above).
class SegmentRef {
public:
    SegmentRef() = default;
    SegmentRef(SegmentRef&& other) noexcept;
    SegmentRef& operator=(SegmentRef&& other) noexcept;
    SegmentRef(const SegmentRef&) = delete;
    SegmentRef& operator=(const SegmentRef&) = delete;
    ~SegmentRef() { Reset(); }

    int Fd() const { return m_fd; }
    // A second reference to the same object (it shares this one's lock).
    SegmentRef Duplicate() const;
    void Reset();

private:
    friend class SegmentOpener;
    int m_fd = -1;
    std::string m_path; // empty for an unnamed object
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

struct SegmentRequest {
    ObjectKind kind;
    bool create;            // create the object when it does not exist
    bool writable;          // open its file for writing
    std::uint64_t dataSize; // section bytes of a new object
    // Fills in the kind-specific part of a new object's header.
    void (*initialise)(SegmentHeader& header, const void* context);
    const void* context;
};

// Opens the object called `name` (null or empty: a new unnamed object). `existed` tells whether it
// was there before. False, with the thread's last error, on failure: ERROR_FILE_NOT_FOUND when it
// does not exist and may not be created, ERROR_INVALID_HANDLE when the name belongs to an object of
// another kind, ERROR_ACCESS_DENIED when its file or folder is not what its namespace requires
// (anything but a regular file at the name included) or may not be opened as asked.
bool AcquireSegment(const char16_t* name, const SegmentRequest& request, SegmentRef& ref, bool& existed);

// Maps the header page of an object; null with a last error on failure.
SegmentHeader* MapHeader(const SegmentRef& ref, bool writable);
void UnmapHeader(SegmentHeader* header);

// A robust, process-shared mutex: when its holder dies, the next locker gets it back.
void InitSharedMutex(pthread_mutex_t& mutex, bool recursive);

// Locks it, waiting at most `milliseconds` (0xFFFFFFFF: without limit). Returns 0, EOWNERDEAD (the
// previous holder died; the lock is now held and made consistent), ETIMEDOUT, or another errno.
int LockSharedMutex(pthread_mutex_t& mutex, DWORD milliseconds);

// The moment `milliseconds` from now on the monotonic clock.
timespec DeadlineAfter(DWORD milliseconds);

// A handle that WaitForSingleObject accepts.
class WaitableObject : public HandleObject {
public:
    // WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED with a last error.
    virtual DWORD Wait(DWORD milliseconds) = 0;
};

} // namespace platform::kernel_detail
