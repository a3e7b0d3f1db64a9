/*
 * Builds the access rules given to new named objects. The constructor reads the SID of the
 * process's user, writes the rules as SDDL text and has the system turn that into a binary
 * descriptor, which the destructor frees. If either step fails there is no descriptor and creation
 * goes on with the system's default.
 */
#include "platform/kernel/windows/ObjectSecurity.h"

#include <vector>

namespace platform::kernel_windows {
namespace {

constexpr DWORD kTokenQuery = 0x0008;
constexpr int kTokenUserClass = 1; // TokenUser: the user's SID and its attributes
constexpr DWORD kSddlRevision = 1;

// Read straight out of the buffer the system fills, so the field order and types must match its
// layout.
struct TokenUser {
    win32::PSID sid;
    DWORD attributes;
};

} // namespace

// For an event and the user S-1-5-21-7 the text is
// "D:P(A;;GA;;;SY)(A;;GA;;;S-1-5-21-7)(A;;0x00100000;;;WD)".
std::u16string ObjectSecurityText(ObjectKind kind, std::u16string_view userSid) {
    // Protected DACL ("P"): nothing is inherited. GA: all access. SY: the system account.
    std::u16string text = u"D:P(A;;GA;;;SY)(A;;GA;;;";
    text += userSid;
    text += u")";
    switch (kind) {
    case ObjectKind::Mutex:
        break;
    case ObjectKind::Event:
        text += u"(A;;0x00100000;;;WD)"; // everyone: SYNCHRONIZE, to wait on it
        break;
    case ObjectKind::Section:
        text += u"(A;;0x00000004;;;WD)"; // everyone: SECTION_MAP_READ, to read the block
        break;
    }
    return text;
}

std::u16string CurrentUserSid() {
    win32::HANDLE token = nullptr;
    if (!win32::OpenProcessToken(win32::GetCurrentProcess(), kTokenQuery, &token))
        return {};
    DWORD needed = 0;
    // This call is expected to fail: it only reports the size needed.
    win32::GetTokenInformation(token, kTokenUserClass, nullptr, 0, &needed);
    // Eight-byte elements align the pointer inside the record. The size is rounded up with one
    // element to spare: 44 bytes give 51 / 8 + 1 = 7 elements, and 0 still gives one.
    std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t) + 1);
    std::u16string result;
    if (needed > 0 &&
        win32::GetTokenInformation(token, kTokenUserClass, buffer.data(),
                                   static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &needed)) {
        wchar_t* text = nullptr;
        if (win32::ConvertSidToStringSidW(reinterpret_cast<const TokenUser*>(buffer.data())->sid, &text) &&
            text) {
            result = win32::Units(text);
            win32::LocalFree(text);
        }
    }
    win32::CloseHandle(token);
    return result;
}

ObjectSecurity::ObjectSecurity(ObjectKind kind) {
    // The calls below may overwrite the thread's last error, so it is restored at the end and
    // building a descriptor stays invisible to the caller.
    const DWORD saved = win32::GetLastError();
    const std::u16string sid = CurrentUserSid();
    if (!sid.empty()) {
        const std::u16string text = ObjectSecurityText(kind, sid);
        ULONG size = 0;
        if (!win32::ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::Wide(text.c_str()),
                                                                         kSddlRevision, &m_descriptor, &size))
            m_descriptor = nullptr;
    }
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = m_descriptor;
    m_attributes.bInheritHandle = FALSE;
    win32::SetLastError(saved);
}

ObjectSecurity::~ObjectSecurity() {
    if (m_descriptor)
        win32::LocalFree(m_descriptor);
}

} // namespace platform::kernel_windows
