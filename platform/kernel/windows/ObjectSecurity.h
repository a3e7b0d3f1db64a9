// The security descriptors of named objects on Windows.
//
// The objects of this program are shared with a monitor that may run under another account: it
// waits on an event and reads a block, and nothing more. So every object gets full access for the
// user who made it (and for the system), and everyone else exactly what such a monitor needs: to
// wait on an event, to map a block for reading, nothing on a mutex.
#pragma once

#include "platform/system/windows/Win32.h"

namespace platform::kernel_windows {

enum class ObjectKind { Mutex, Event, Section };

// Security attributes for a new object of `kind`; they hold the descriptor as long as they live.
class ObjectSecurity {
public:
    explicit ObjectSecurity(ObjectKind kind);
    ~ObjectSecurity();
    ObjectSecurity(const ObjectSecurity&) = delete;
    ObjectSecurity& operator=(const ObjectSecurity&) = delete;

    // Null when the descriptor could not be made; the object then gets the system's default one,
    // which lets nobody but its maker and administrators in.
    win32::SECURITY_ATTRIBUTES* Attributes() { return m_descriptor ? &m_attributes : nullptr; }

private:
    void* m_descriptor = nullptr;
    win32::SECURITY_ATTRIBUTES m_attributes{};
};

// The descriptor's text (SDDL) for an object of `kind` made by the user whose SID is `userSid`.
std::u16string ObjectSecurityText(ObjectKind kind, std::u16string_view userSid);

// The SID of the process's user as text ("S-1-5-21-..."); empty when it cannot be read.
std::u16string CurrentUserSid();

} // namespace platform::kernel_windows
