#include "general/logging/LogAttachments.h"
#include "general/logging/LoggerState.h"

#include "platform/eventlog/EventLog.h"
#include "platform/system/Debug.h"

#include <mutex>

namespace logging_detail {
namespace {

constinit char16_t g_eventLogSource[kPathUnits] = u"Vexa Application";
std::mutex g_eventSourceMutex;

} // namespace

bool PassesFilter(std::u16string_view fullLine) {
    if (!g_logger.filterSet.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> guard(SideChannelMutex());
    if (g_logger.filterCount == 0)
        return true;
    for (std::size_t i = 0; i < g_logger.filterCount; ++i)
        if (fullLine.find(g_logger.filterEntries[i]) != std::u16string_view::npos)
            return true;
    return false;
}

// Level 3, category 2 and message id 100 give "[I 02/00000064] " before the text, unless the
// category is the time-only one. The line's closing "\n" is trimmed away.
std::u16string MakeCallbackText(DWORD level, DWORD category, DWORD messageId,
                                std::u16string_view messagePart) {
    std::u16string text;
    if ((category & 0xFF) == LogCategoryTimeOnly)
        text.assign(messagePart);
    else
        platform::AppendFormatW(text, u"[%c %02X/%08X] %s", LevelLetter(level), category & 0xFF, messageId,
                                messagePart);
    TrimTrailingSpace(text);
    return text;
}

void ReportToEventLog(DWORD level, std::u16string_view messagePart) {
    std::u16string source;
    {
        // Copied out so that the mutex is not held during the system calls below.
        std::lock_guard<std::mutex> guard(g_eventSourceMutex);
        source = g_eventLogSource;
    }
    platform::HANDLE handle = platform::RegisterEventSourceW(nullptr, source.c_str());
    if (!handle)
        return;
    const platform::WORD type = level <= LogLevelError     ? platform::EVENTLOG_ERROR_TYPE
                                : level == LogLevelWarning ? platform::EVENTLOG_WARNING_TYPE
                                                           : platform::EVENTLOG_INFORMATION_TYPE;
    const std::u16string text(messagePart);
    const char16_t* strings[] = {text.c_str()};
    platform::ReportEventW(handle, type, 0, 5000, nullptr, 1, 0, strings, nullptr);
    platform::DeregisterEventSource(handle);
}

} // namespace logging_detail

using namespace logging_detail;

// The logger lock waits for a message being written, but WriteMessage calls the callback after
// releasing its locks.
void SetLogCallback(LogCallback callback, DWORD threshold, DWORD userValue) {
    LoggerLock lock;
    std::lock_guard<std::mutex> guard(SideChannelMutex());
    PLATFORM_ASSERT(g_logger.callback == nullptr);
    g_logger.callback = callback;
    g_callbackThreshold.store(threshold);
    g_logger.callbackUserValue = userValue;
}

void SetLogCallbackLevel(DWORD threshold) {
    LoggerLock lock;
    std::lock_guard<std::mutex> guard(SideChannelMutex());
    PLATFORM_ASSERT(g_logger.callback != nullptr);
    PLATFORM_ASSERT(threshold <= LogLevelVerbose);
    if (g_logger.callback)
        g_callbackThreshold.store(threshold);
}

void SetEventLogSource(const char16_t* name) {
    std::lock_guard<std::mutex> guard(g_eventSourceMutex);
    CopyCut(g_eventLogSource, kPathUnits, name ? std::u16string_view(name) : std::u16string_view());
}

bool SetLogFilter(const char16_t* text) {
    LoggerLock lock;
    std::lock_guard<std::mutex> guard(SideChannelMutex());
    g_logger.filterCount = 0;
    g_logger.filterSet.store(false, std::memory_order_release);
    if (!text || !*text)
        return false;
    CopyCut(g_logger.filterText, kFilterUnits, text);
    char16_t* buffer = g_logger.filterText;
    g_logger.filterEntries[g_logger.filterCount++] = buffer;
    // A ';' ends an entry; the unit right after it starts the next entry and is not itself examined,
    // so ";;" gives an entry beginning with ';'. The tenth entry keeps the rest of the text.
    for (std::size_t i = 1; buffer[i] != 0 && g_logger.filterCount < kMaxFilterEntries; ++i) {
        if (buffer[i] == u';') {
            buffer[i] = 0;
            g_logger.filterEntries[g_logger.filterCount++] = buffer + i + 1;
            if (buffer[i + 1] == 0)
                break;
            ++i;
        }
    }
    g_logger.filterSet.store(true, std::memory_order_release);
    return true;
}
