// The system event log, on syslog. An event source is the name events are reported under.
#pragma once

#include "platform/Types.h"
#include "platform/system/Handle.h"

namespace platform {

enum : WORD {
    EVENTLOG_ERROR_TYPE = 0x1,
    EVENTLOG_WARNING_TYPE = 0x2,
    EVENTLOG_INFORMATION_TYPE = 0x4,
};

// Only the local machine (serverName null) is supported. Null with a last error on failure.
HANDLE RegisterEventSourceW(const char16_t* serverName, const char16_t* sourceName);

// Reports one event: its insertion strings joined by spaces, at the syslog priority of its type
// (error LOG_ERR, warning LOG_WARNING, others LOG_INFO), with the event id in front.
BOOL ReportEventW(HANDLE eventSource, WORD type, WORD category, DWORD eventId, const void* userSid,
                  WORD numStrings, DWORD dataSize, const char16_t** strings, const void* rawData);

BOOL DeregisterEventSource(HANDLE eventSource);

} // namespace platform
