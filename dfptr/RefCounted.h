// Base of every object whose lifetime is governed by an intrusive reference count.
//
// The count is a plain int (no atomics, no locks): a tree of counted objects belongs to one thread
// at a time. Each counted type supplies its own free AddRef and Release, found by DfPtr through
// argument-dependent lookup; they usually forward to AddRefCounted and ReleaseCounted below, which
// delete through the concrete type, so RefCounted needs no virtual destructor.
#pragma once

#include "platform/system/Debug.h"

#include <climits>
#include <cstdint>

class RefCounted {
public:
    // The value the last Release leaves behind before deleting the object. It sits far from zero so
    // that a reference taken and dropped while the object is being destroyed never reaches zero
    // again and cannot start a second deletion.
    static constexpr std::int32_t kReleasedMarker = -(INT_MAX / 2);

    RefCounted() = default;

    // A copy is a new object: it starts unreferenced, and assigning never transfers the count.
    RefCounted(const RefCounted&) {}
    RefCounted& operator=(const RefCounted&) { return *this; }

    // An object may die only unreferenced (never handed to a DfPtr) or through its last Release.
    // The condition is spelled out literally because the assertion reports its text.
    // clang-format off
    ~RefCounted() { PLATFORM_ASSERT(m_refCount == 0 || m_refCount == -(INT_MAX/2)); }
    // clang-format on

    std::int32_t m_refCount = 0;
};

// Shared bodies of the per-type AddRef and Release functions.
template <class T> void AddRefCounted(T* object) {
    ++object->m_refCount;
}

template <class T> void ReleaseCounted(T* object) {
    if (--object->m_refCount == 0) {
        object->m_refCount = RefCounted::kReleasedMarker;
        delete object;
    }
}
