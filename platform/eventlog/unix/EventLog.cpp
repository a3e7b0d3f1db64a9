#include "platform/eventlog/EventLog.h"

#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <syslog.h>

#include <mutex>
#include <string>

namespace platform {
namespace {

class EventSource final : public HandleObject {
public:
    explicit EventSource(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

// openlog keeps its identity pointer and is process-wide: one report at a time.
std::mutex g_syslogMutex;

} // namespace

HANDLE RegisterEventSourceW(const char16_t* serverName, const char16_t* sourceName) {
    // An empty server name counts as the local machine, just like null.
    if ((serverName && *serverName) || !sourceName || !*sourceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new EventSource(Utf16ToUtf8(sourceName));
}

BOOL ReportEventW(HANDLE eventSource, WORD type, WORD /*category*/, DWORD eventId, const void* /*userSid*/,
                  WORD numStrings, DWORD /*dataSize*/, const char16_t** strings, const void* /*rawData*/) {
    auto* source = dynamic_cast<EventSource*>(eventSource);
    if (!source || (numStrings > 0 && !strings)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string text;
    for (WORD i = 0; i < numStrings; ++i) {
        if (i)
            text.push_back(' ');
        if (strings[i])
            text += Utf16ToUtf8(strings[i]);
    }
    const int priority = type == EVENTLOG_ERROR_TYPE     ? LOG_ERR
                         : type == EVENTLOG_WARNING_TYPE ? LOG_WARNING
                                                         : LOG_INFO;
    std::lock_guard<std::mutex> guard(g_syslogMutex);
    openlog(source->Name().c_str(), LOG_PID, LOG_USER);
    syslog(priority, "[%u] %s", static_cast<unsigned>(eventId), text.c_str());
    closelog();
    return TRUE;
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
