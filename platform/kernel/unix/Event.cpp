/*
 * Provides named, self-resetting events on a process-shared semaphore whose count is kept at 0
 * (clear) or 1 (set). OpenOrCreate acquires a segment, maps its header and wraps both in an
 * EventObject; SetEvent and ResetEvent find that object again through AsEvent. A successful wait
 * takes the count from 1 to 0, which is what lets a single waiter through. Setting and resetting
 * hold the mutex in the same header; waiting does not, so a blocked waiter keeps no setter out.
 */
#include "platform/kernel/Event.h"

#include "platform/kernel/Wait.h"
#include "platform/kernel/unix/SharedSegment.h"
#include "platform/system/LastError.h"
#include "platform/system/unix/Descriptor.h"

#include <cerrno>

namespace platform {
namespace {

using namespace kernel_detail;

class EventObject final : public WaitableObject {
public:
    EventObject(SegmentRef ref, SegmentHeader* header) : m_ref(std::move(ref)), m_header(header) {}
    ~EventObject() override { UnmapHeader(m_header); }

    DWORD Wait(DWORD milliseconds) override {
        sem_t* semaphore = &m_header->semaphore;
        int result;
        if (milliseconds == INFINITE) {
            result = unix_fd::RetryOnInterrupt([semaphore] { return sem_wait(semaphore); });
        } else if (milliseconds == 0) {
            result = sem_trywait(semaphore);
            // An empty semaphore gives EAGAIN here, turned into the error of a timed wait so that
            // a test reports WAIT_TIMEOUT.
            if (result != 0 && errno == EAGAIN)
                errno = ETIMEDOUT;
        } else {
            // The deadline is absolute and fixed once, so a wait resumed after a signal does not
            // run longer than asked.
            const timespec deadline = DeadlineAfter(milliseconds);
            result = unix_fd::RetryOnInterrupt(
                [semaphore, &deadline] { return sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline); });
        }
        if (result == 0)
            return WAIT_OBJECT_0;
        if (errno == ETIMEDOUT)
            return WAIT_TIMEOUT;
        SetLastErrorFromErrno();
        return WAIT_FAILED;
    }

    // The state changes under the event's own lock, so that two setters never count it twice.
    BOOL Set() {
        if (!Lock())
            return FALSE;
        int value = 0;
        sem_getvalue(&m_header->semaphore, &value);
        // POSIX lets a semaphore with waiters report 0 or a negative count; both mean the event is
        // clear.
        if (value <= 0)
            sem_post(&m_header->semaphore);
        pthread_mutex_unlock(&m_header->mutex);
        return TRUE;
    }

    BOOL Reset() {
        if (!Lock())
            return FALSE;
        // Takes the count down until nothing is left; the lock keeps Set from posting meanwhile.
        while (sem_trywait(&m_header->semaphore) == 0) {
        }
        pthread_mutex_unlock(&m_header->mutex);
        return TRUE;
    }

private:
    bool Lock() {
        const int result = LockSharedMutex(m_header->mutex, INFINITE);
        if (result == 0 || result == EOWNERDEAD)
            return true;
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }

    SegmentRef m_ref;
    SegmentHeader* m_header;
};

void InitialiseEvent(SegmentHeader& header, const void* context) {
    InitSharedMutex(header.mutex, false);
    // The first 1 shares the semaphore between processes; the count starts at 1 for an event
    // created set, otherwise at 0.
    sem_init(&header.semaphore, 1, *static_cast<const bool*>(context) ? 1 : 0);
}

HANDLE OpenOrCreate(const char16_t* name, bool create, bool initialState) {
    SegmentRef ref;
    bool existed = false;
    const SegmentRequest request{ObjectKind::Event, create, true, 0, &InitialiseEvent, &initialState};
    if (!AcquireSegment(name, request, ref, existed))
        return nullptr;
    SegmentHeader* header = MapHeader(ref, true);
    if (!header)
        return nullptr;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return new EventObject(std::move(ref), header);
}

EventObject* AsEvent(HANDLE handle) {
    auto* event = handle && handle != INVALID_HANDLE_VALUE ? dynamic_cast<EventObject*>(handle) : nullptr;
    if (!event)
        SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

} // namespace

HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const char16_t* name) {
    if (security) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (manualReset) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return OpenOrCreate(name, true, initialState != FALSE);
}

HANDLE OpenEventW(DWORD /*access*/, BOOL /*inheritHandle*/, const char16_t* name) {
    HANDLE event = OpenOrCreate(name, false, false);
    // OpenOrCreate leaves ERROR_ALREADY_EXISTS for an event it finds, which for an open is plain
    // success.
    if (event)
        SetLastError(ERROR_SUCCESS);
    return event;
}

BOOL SetEvent(HANDLE event) {
    EventObject* object = AsEvent(event);
    return object ? object->Set() : FALSE;
}

BOOL ResetEvent(HANDLE event) {
    EventObject* object = AsEvent(event);
    return object ? object->Reset() : FALSE;
}

} // namespace platform
