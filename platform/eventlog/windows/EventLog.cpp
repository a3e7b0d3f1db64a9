/*
 * Passes events to the Windows event log through a wrapper object that owns the system's source
 * handle. Registering opens the system handle and wraps it, reporting unwraps it and forwards the
 * event, and deregistering deletes the wrapper, whose destructor closes the system handle.
 */
#include "platform/eventlog/EventLog.h"

#include "platform/system/LastError.h"
#include "platform/system/windows/Win32.h"

#include <vector>

namespace platform {
namespace {

// The system's event source handle is closed with DeregisterEventSource, not CloseHandle.
class EventSource final : public HandleObject {
public:
    explicit EventSource(win32::HANDLE source) : m_source(source) {}
    ~EventSource() override { win32::DeregisterEventSource(m_source); }
    win32::HANDLE Get() const { return m_source; }

private:
    win32::HANDLE m_source;
};

} // namespace

HANDLE RegisterEventSourceW(const char16_t* serverName, const char16_t* sourceName) {
    if ((serverName && *serverName) || !sourceName || !*sourceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    win32::HANDLE source = win32::RegisterEventSourceW(nullptr, win32::Wide(sourceName));
    // A failed registration gets no wrapper, so the destructor never has a null handle to close.
    return source ? new EventSource(source) : nullptr;
}

BOOL ReportEventW(HANDLE eventSource, WORD type, WORD category, DWORD eventId, const void* userSid,
                  WORD numStrings, DWORD dataSize, const char16_t** strings, const void* rawData) {
    // Handles of other kinds give null here and are refused before anything reaches the system.
    auto* source = dynamic_cast<EventSource*>(eventSource);
    if (!source || (numStrings > 0 && !strings)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The system call wants an array of wchar_t pointers, so one is built element by element. With
    // no strings it is empty, and `strings` may then be null.
    std::vector<const wchar_t*> texts(numStrings);
    for (WORD i = 0; i < numStrings; ++i)
        texts[i] = win32::Wide(strings[i]);
    // The system's signature takes these two pointers without const, hence the casts.
    return win32::ReportEventW(source->Get(), type, category, eventId, const_cast<void*>(userSid), numStrings,
                               dataSize, texts.data(), const_cast<void*>(rawData));
}

BOOL DeregisterEventSource(HANDLE eventSource) {
    if (!dynamic_cast<EventSource*>(eventSource)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete eventSource;
    return TRUE;
}

} // namespace platform
