// Owners for handles: one template for every kind of handle, each kind described by a traits type
// that says what an empty handle is, which values hold something, and how one is released. The
// aliases stand beside their kinds: ScopedHandle (Handle.h), ScopedKey (registry/Registry.h),
// ScopedView (kernel/Section.h), ScopedDC and ScopedPrinter (spooler/), and the libcups objects
// (spooler/cups/CupsHandles.h).
//
//   ScopedKey key;
//   if (RegOpenKeyExW(root, path, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return;
//   ... key.Get() ...                                  // closed however the scope is left
#pragma once

#include <utility>

namespace platform {

// Traits: `Handle` (the handle's type), `static Handle Empty()`, `static bool Holds(Handle)` (false
// for every value that needs no release) and `static void Close(Handle)`.
template <class Traits> class Scoped {
public:
    using Handle = typename Traits::Handle;

    Scoped() noexcept = default;
    explicit Scoped(Handle handle) noexcept : m_handle(handle) {}
    ~Scoped() { Reset(); }
    Scoped(Scoped&& other) noexcept : m_handle(other.Release()) {}
    Scoped& operator=(Scoped&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

    Handle Get() const noexcept { return m_handle; }
    // Whether it holds a handle that it will release.
    explicit operator bool() const noexcept { return Traits::Holds(m_handle); }

    // Gives the handle up without releasing it.
    Handle Release() noexcept { return std::exchange(m_handle, Traits::Empty()); }
    // Releases the handle it holds, if any, and holds `handle` instead.
    void Reset(Handle handle = Traits::Empty()) noexcept {
        const Handle old = std::exchange(m_handle, handle);
        if (Traits::Holds(old))
            Traits::Close(old);
    }
    // For a call that hands a new handle out through a pointer: the handle held is released first.
    Handle* Receive() noexcept {
        Reset();
        return &m_handle;
    }

private:
    Handle m_handle = Traits::Empty();
};

} // namespace platform
