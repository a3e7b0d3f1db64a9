#include "general/logging/Logger.h"

#include "general/logging/LogHold.h"
#include "general/logging/LoggerState.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Wait.h"
#include "platform/system/Clock.h"
#include "platform/system/Console.h"
#include "platform/system/Debug.h"
#include "platform/system/LastError.h"
#include "platform/text/ControlCharacters.h"
#include "platform/text/Hex.h"

#include <algorithm>
#include <mutex>

namespace logging_detail {

constinit std::atomic<DWORD> g_fileThreshold{LogLevelTrace};
constinit std::atomic<DWORD> g_consoleThreshold{LogLevelVerbose};
constinit std::atomic<DWORD> g_callbackThreshold{0};
constinit LoggerState g_logger;

namespace {

// Off at first: passing the console threshold is not enough until this is set or the message
// carries LogFlagForceConsole.
constinit std::atomic<int> g_consoleOutput{0};

} // namespace

// Recursive because messages are logged while it is held, as when a rotation reports its rename.
// Being a local static, it is constructed on first use, even during static initialization.
std::recursive_mutex& ProcessLock() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Not recursive: logging while holding it would deadlock, since WriteMessage takes it in
// PassesFilter. Where LoggerLock is needed too, that one comes first.
std::mutex& SideChannelMutex() {
    static std::mutex mutex;
    return mutex;
}

LoggerLock::LoggerLock() : m_named(nullptr) {
    ProcessLock().lock();
    // The named lock exists once a file is attached. It is remembered here, so that the destructor
    // releases what this constructor took even when AttachLogFile runs in between.
    platform::HANDLE named = g_logger.lock.load(std::memory_order_acquire);
    if (named) {
        // WAIT_ABANDONED: a process died holding it; the lock is ours and consistent again.
        const DWORD result = platform::WaitForSingleObjectEx(named, platform::INFINITE, platform::TRUE);
        // After any other result m_named stays null, so the destructor does not release a mutex
        // this thread failed to get.
        if (result == platform::WAIT_OBJECT_0 || result == platform::WAIT_ABANDONED)
            m_named = named;
    }
}

// Releases in reverse order. It must run on the constructing thread, since both locks belong to
// the thread that took them.
LoggerLock::~LoggerLock() {
    if (m_named)
        platform::ReleaseMutex(m_named);
    ProcessLock().unlock();
}

// `units` counts the terminator: with 4 units, "abcdef" becomes "abc". The result is terminated
// whenever there is room for at least one unit.
void CopyCut(char16_t* buffer, std::size_t units, std::u16string_view text) {
    if (units == 0)
        return;
    const std::size_t n = std::min(text.size(), units - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

char16_t LevelLetter(DWORD level) {
    static constexpr char16_t kLetters[] = u"CEWIDTT";
    return level <= LogLevelVerbose ? kLetters[level] : u'X';
}

void TrimTrailingSpace(std::u16string& text) {
    auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (!text.empty() && isSpace(text.back()))
        text.pop_back();
}

DWORD CurrentLastError() {
    return platform::GetLastError();
}

namespace {

// Step 5 of a message: a check of the file size at most every 300 seconds while lines go to it.
void PeriodicSizeCheck(DWORD flags, DWORD level) {
    // With a last check at 1000, a message at 1300 does nothing and one at 1301 checks. The first
    // message, and any not bound for the file, only restarts the interval. The sum is made in 64
    // bits so that it cannot wrap.
    const auto now = static_cast<std::uint32_t>(platform::CurrentTimeSeconds());
    const bool boundForFile = (flags & LogFlagCallbackOnly) == 0 && level <= g_fileThreshold.load();
    std::uint32_t last = g_logger.lastSizeCheck.load();
    if (!boundForFile || last == 0) {
        g_logger.lastSizeCheck.store(now);
    } else if (static_cast<std::uint64_t>(last) + 300 < now) {
        // A line logged from inside may come back here while the old time still stands; the
        // rotation guard in CheckLogSize then returns at once.
        CheckLogSize();
        g_logger.lastSizeCheck.store(now);
    }
}

void AppendHexDigits(std::u16string& line, DWORD value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        line += platform::HexDigit<char16_t>(value >> shift, platform::HexCase::Upper);
}

} // namespace

int WriteMessage(DWORD flags, DWORD category, DWORD messageId, std::u16string_view format, Args args) {
    const DWORD level = flags & LogLevelMask;
    PLATFORM_ASSERT(level <= LogLevelVerbose);
    MadeLine made;
    made.flags = flags;
    made.messageId = messageId;
    made.fileThreshold = g_fileThreshold.load();
    made.consoleThreshold = g_consoleThreshold.load();
    if (level > made.fileThreshold && level > made.consoleThreshold && level > g_callbackThreshold.load())
        return 0;

    made.category = category & 0xFF;
    const std::u16string timeText = platform::LocalTimeText();
    // "[%c %02X/%08X/T%08X] %s - ", or "%s - " with the time alone; made by hand, since every line
    // has one.
    if (made.category != LogCategoryTimeOnly) {
        made.line += u'[';
        made.line += LevelLetter(level);
        made.line += u' ';
        AppendHexDigits(made.line, made.category, 2);
        made.line += u'/';
        AppendHexDigits(made.line, messageId, 8);
        made.line += u"/T";
        AppendHexDigits(made.line, platform::GetCurrentThreadId(), 8);
        made.line += u"] ";
    }
    made.line += timeText;
    made.line += u" - ";
    made.prefixLength = made.line.size();
    platform::format_detail::FormatInto<char16_t>(made.line, format, args);

    if (!PassesFilter(made.line))
        return 0;
    const int length = static_cast<int>(made.line.size());
    if (HeldLogLines* held = HoldingLines()) {
        held->Add(std::move(made));
        return length;
    }
    DeliverLine(made);
    return length;
}

void DeliverLine(const MadeLine& made) {
    const DWORD flags = made.flags;
    const DWORD level = flags & LogLevelMask;
    const std::u16string_view line = made.line;
    const std::u16string_view messagePart = line.substr(made.prefixLength);

    PeriodicSizeCheck(flags, level);

    LogCallback callback;
    DWORD callbackThreshold;
    DWORD userValue;
    {
        LoggerLock lock;
        if ((flags & LogFlagCallbackOnly) == 0) {
            if (level <= made.fileThreshold) {
                AppendLineToLogFile(g_logger.logFilePath, line);
                if (flags & LogFlagEventLog)
                    ReportToEventLog(level, messagePart);
                if (level == LogLevelError || level == LogLevelWarning) {
                    if (g_logger.notifyView.load(std::memory_order_acquire))
                        NotifyMonitor(flags, made.messageId, messagePart);
                    else
                        SayNotifyBlockMissing();
                }
            }
            // Printer and paper names come from outside: on a terminal their control characters
            // would recolour it or forge lines. The file keeps the line as it was made.
            if (level <= made.consoleThreshold &&
                (g_consoleOutput.load() != 0 || (flags & LogFlagForceConsole)))
                platform::WriteConsoleText(
                    platform::EscapeControlCharacters(level == LogLevelVerbose ? messagePart : line, true));
        }
        std::lock_guard<std::mutex> guard(SideChannelMutex());
        callback = g_logger.callback;
        callbackThreshold = g_callbackThreshold.load();
        userValue = g_logger.callbackUserValue;
    }

    if (level <= callbackThreshold && callback && !messagePart.empty()) {
        const std::u16string text = MakeCallbackText(level, made.category, made.messageId, messagePart);
        callback(flags, text.c_str(), userValue);
    }
}

// Error code 5 turns "Open failed\n" into "Open failed (<system text> [0x00000005])\n"; code 0
// gives "Open failed.\n". Line breaks in the system text become spaces to keep the message on one
// line.
int WriteErrorMessage(DWORD flags, DWORD category, DWORD messageId, DWORD errorCode,
                      std::u16string_view format, Args args) {
    std::u16string text;
    platform::format_detail::FormatInto<char16_t>(text, format, args);
    TrimTrailingSpace(text);
    if (errorCode == 0) {
        text += u".\n";
    } else {
        std::u16string systemText;
        platform::FormatSystemMessage(errorCode, systemText);
        std::replace_if(
            systemText.begin(), systemText.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }, u' ');
        platform::AppendFormatW(text, u" (%s [0x%08x])\n", systemText, errorCode);
    }
    const platform::format_detail::FormatArg arg = platform::format_detail::MakeArg(text);
    // Passed as an argument, not as the format, because the finished text may contain '%'.
    return WriteMessage(flags, category, messageId, u"%s", Args(&arg, 1));
}

} // namespace logging_detail

using namespace logging_detail;

// Applies from the next message on; one already in WriteMessage keeps the threshold it read at its
// start for choosing its outputs.
void SetFileLogLevel(DWORD level) {
    PLATFORM_ASSERT(level <= LogLevelVerbose);
    g_fileThreshold.store(level);
}

void SetConsoleLogLevel(DWORD level) {
    PLATFORM_ASSERT(level <= LogLevelVerbose);
    g_consoleThreshold.store(level);
}

DWORD GetFileLogLevel() {
    return g_fileThreshold.load();
}
DWORD GetConsoleLogLevel() {
    return g_consoleThreshold.load();
}

void SetConsoleOutput(int on) {
    g_consoleOutput.store(on);
}
int GetConsoleOutput() {
    return g_consoleOutput.load();
}
void EnableConsoleOutput() {
    g_consoleOutput.store(1);
}
