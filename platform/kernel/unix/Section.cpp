/*
 * Offers shared-memory sections backed by segment files: creating or opening one yields a handle
 * that owns a reference, and mapping it exposes a range of the data behind the header page. Each
 * view is entered by start address in a process-wide table with its own reference, so the section
 * outlives a closed handle while a view remains. Unmapping finds the length and that reference
 * there.
 */
#include "platform/kernel/Section.h"

#include "platform/kernel/unix/SharedSegment.h"
#include "platform/system/LastError.h"

#include <sys/mman.h>

#include <map>
#include <mutex>

namespace platform {
namespace {

using namespace kernel_detail;

class SectionObject final : public HandleObject {
public:
    SectionObject(SegmentRef ref, std::uint64_t size, bool writable)
        : m_ref(std::move(ref)), m_size(size), m_writable(writable) {}

    const SegmentRef& Ref() const { return m_ref; }
    std::uint64_t Size() const { return m_size; }
    bool Writable() const { return m_writable; }

private:
    SegmentRef m_ref;
    std::uint64_t m_size;
    // Checked when mapping, since a section created read-only still has a descriptor open for
    // writing.
    bool m_writable;
};

// Every mapped view with the reference that keeps its section alive.
struct View {
    std::size_t bytes;
    SegmentRef ref;
};

std::mutex& ViewsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch only while holding ViewsMutex().
std::map<const void*, View>& Views() {
    static std::map<const void*, View> views;
    return views;
}

HANDLE OpenOrCreate(const char16_t* name, bool create, bool writable, std::uint64_t size) {
    SegmentRef ref;
    bool existed = false;
    const SegmentRequest request{ObjectKind::Section, create, create || writable, size, nullptr, nullptr};
    if (!AcquireSegment(name, request, ref, existed))
        return nullptr;
    SegmentHeader* header = MapHeader(ref, false);
    if (!header)
        return nullptr;
    // An existing section keeps its own size, whatever the caller asked for.
    const std::uint64_t actualSize = header->dataSize;
    UnmapHeader(header);
    // Set last, because success alone does not tell the caller whether the section was new.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return new SectionObject(std::move(ref), actualSize, writable);
}

} // namespace

HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD maxSizeHigh, DWORD maxSizeLow,
                          const char16_t* name) {
    const std::uint64_t size = (static_cast<std::uint64_t>(maxSizeHigh) << 32) | maxSizeLow;
    // The low byte holds the page protection; section flags such as SEC_COMMIT lie above it and
    // are ignored.
    const DWORD pageProtection = protect & 0xFF;
    if (file != INVALID_HANDLE_VALUE || security || size == 0 ||
        (pageProtection != PAGE_READWRITE && pageProtection != PAGE_READONLY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenOrCreate(name, true, pageProtection == PAGE_READWRITE, size);
}

HANDLE OpenFileMappingW(DWORD access, BOOL /*inheritHandle*/, const char16_t* name) {
    HANDLE section = OpenOrCreate(name, false, (access & FILE_MAP_WRITE) != 0, 0);
    // Clears the ERROR_ALREADY_EXISTS that a successful open leaves behind.
    if (section)
        SetLastError(ERROR_SUCCESS);
    return section;
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, std::size_t bytes) {
    auto* section =
        mapping && mapping != INVALID_HANDLE_VALUE ? dynamic_cast<SectionObject*>(mapping) : nullptr;
    if (!section) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool write = (access & FILE_MAP_WRITE) != 0;
    const std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
    // mmap needs a page-aligned file offset. With 4096-byte pages, offset 4096 maps from file byte
    // 8192, while offset 100 is refused.
    if (offset % HeaderBytes() != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Zero means the rest of the section: size 10000 at offset 8192 gives 1808 bytes.
    if (bytes == 0 && offset < section->Size())
        bytes = static_cast<std::size_t>(section->Size() - offset);
    // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids an
    // overflow in offset + bytes.
    if ((write && !section->Writable()) || bytes == 0 || offset > section->Size() ||
        bytes > section->Size() - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    void* view = ::mmap(nullptr, bytes, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                        section->Ref().Fd(), static_cast<off_t>(HeaderBytes() + offset));
    if (view == MAP_FAILED) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(ViewsMutex());
    Views().emplace(view, View{bytes, section->Ref().Duplicate()});
    return view;
}

BOOL UnmapViewOfFile(const void* view) {
    // Declared outside the lock so that dropping the reference, which may unlink the file, happens
    // after the mutex is free and the view unmapped.
    View released{0, {}};
    {
        std::lock_guard<std::mutex> guard(ViewsMutex());
        const auto found = Views().find(view);
        if (found == Views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        released = std::move(found->second);
        // Erased before munmap: once unmapped, the address may be given to another thread's view,
        // whose emplace would fail against a stale entry.
        Views().erase(found);
    }
    ::munmap(const_cast<void*>(view), released.bytes);
    return TRUE; // the view's reference goes with `released`
}

} // namespace platform
