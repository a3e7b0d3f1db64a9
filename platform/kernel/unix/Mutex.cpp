#include "platform/kernel/Mutex.h"

#include "platform/kernel/Wait.h"
#include "platform/kernel/unix/SharedSegment.h"
#include "platform/system/LastError.h"

#include <cerrno>

namespace platform {
namespace {

using namespace kernel_detail;

class MutexObject final : public WaitableObject {
public:
    MutexObject(SegmentRef ref, SegmentHeader* header) : m_ref(std::move(ref)), m_header(header) {}
    // The header is unmapped before m_ref is destroyed, since members go after this body.
    ~MutexObject() override { UnmapHeader(m_header); }

    DWORD Wait(DWORD milliseconds) override {
        const int result = LockSharedMutex(m_header->mutex, milliseconds);
        switch (result) {
        case 0:
            return WAIT_OBJECT_0;
        // The caller does own the mutex now and must release it, but what it protects may have
        // been left half changed.
        case EOWNERDEAD:
            return WAIT_ABANDONED;
        case ETIMEDOUT:
            return WAIT_TIMEOUT;
        case EAGAIN: // the owner's recursion count is exhausted
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return WAIT_FAILED;
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }

    BOOL Release() {
        // Gives back one level: after two successful waits the first Release still leaves the
        // mutex owned. The unlock fails for a thread that is not the owner.
        if (pthread_mutex_unlock(&m_header->mutex) != 0) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        return TRUE;
    }

private:
    SegmentRef m_ref;
    SegmentHeader* m_header;
};

void InitialiseMutex(SegmentHeader& header, const void*) {
    InitSharedMutex(header.mutex, true);
}

HANDLE OpenOrCreate(const char16_t* name, bool create, bool initialOwner) {
    SegmentRef ref;
    bool existed = false;
    const SegmentRequest request{ObjectKind::Mutex, create, true, 0, &InitialiseMutex, nullptr};
    if (!AcquireSegment(name, request, ref, existed))
        return nullptr;
    SegmentHeader* header = MapHeader(ref, true);
    if (!header)
        return nullptr;
    auto* mutex = new MutexObject(std::move(ref), header);
    // A mutex that already existed is not taken, whatever initialOwner says; the caller learns
    // this from ERROR_ALREADY_EXISTS and has to wait for it.
    if (initialOwner && !existed)
        mutex->Wait(INFINITE);
    // Set last, because Wait can set an error of its own.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return mutex;
}

} // namespace

HANDLE CreateMutexW(void* security, BOOL initialOwner, const char16_t* name) {
    if (security) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenOrCreate(name, true, initialOwner != FALSE);
}

HANDLE OpenMutexW(DWORD /*access*/, BOOL /*inheritHandle*/, const char16_t* name) {
    HANDLE mutex = OpenOrCreate(name, false, false);
    if (mutex)
        SetLastError(ERROR_SUCCESS);
    return mutex;
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto* object = mutex && mutex != INVALID_HANDLE_VALUE ? dynamic_cast<MutexObject*>(mutex) : nullptr;
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->Release();
}

} // namespace platform
