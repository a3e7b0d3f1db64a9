// Smart pointer that holds one reference to an intrusively counted object.
//
// The pointer calls the free functions AddRef(T*) and Release(T*) that belong to T; they are found
// by argument-dependent lookup in T's namespace, so any counted type can be held without this
// header knowing about it.
#pragma once

#include <cstddef>
#include <utility>

template <class T> class DfPtr {
public:
    DfPtr() noexcept = default;
    DfPtr(std::nullptr_t) noexcept {}

    explicit DfPtr(T* object) : m_object(object) {
        if (m_object)
            AddRef(m_object);
    }

    DfPtr(const DfPtr& other) : m_object(other.m_object) {
        if (m_object)
            AddRef(m_object);
    }

    DfPtr(DfPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}

    ~DfPtr() {
        if (m_object)
            Release(m_object);
    }

    // Copy-and-swap: the new object is referenced before the old one is released, which keeps
    // self-assignment and assignment from an object that only the old one keeps alive harmless.
    DfPtr& operator=(const DfPtr& other) {
        DfPtr temporary(other);
        Swap(temporary);
        return *this;
    }

    DfPtr& operator=(DfPtr&& other) noexcept {
        DfPtr temporary(std::move(other));
        Swap(temporary);
        return *this;
    }

    DfPtr& operator=(std::nullptr_t) {
        DfPtr temporary;
        Swap(temporary);
        return *this;
    }

    void Swap(DfPtr& other) noexcept { std::swap(m_object, other.m_object); }

    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    friend bool operator==(const DfPtr& left, const DfPtr& right) noexcept {
        return left.m_object == right.m_object;
    }
    friend bool operator==(const DfPtr& left, std::nullptr_t) noexcept { return left.m_object == nullptr; }

private:
    T* m_object = nullptr;
};
