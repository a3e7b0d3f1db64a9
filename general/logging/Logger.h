// The process-wide logger.
//
// A message has a level (the low four bits of its flags word, 0 critical to 6 verbose trace), a
// one-byte category and a 32-bit message identifier, and a printf-style UTF-16 format. It is made
// once into a line "[L CC/IIIIIIII/TTTTTTTT] <local time> - text" and handed to the destinations
// whose threshold admits its level: the attached log file, standard output, the event log, the
// monitor's notification block and the host program's callback.
//
// A message that no destination admits costs one comparison per threshold: nothing is formatted.
#pragma once

#include "platform/Types.h"
#include "platform/text/Format.h"

#include <atomic>
#include <span>
#include <string_view>

using platform::DWORD;

constexpr DWORD LogLevelCritical = 0;
constexpr DWORD LogLevelError = 1;
constexpr DWORD LogLevelWarning = 2;
constexpr DWORD LogLevelInfo = 3;
constexpr DWORD LogLevelDebug = 4;
constexpr DWORD LogLevelTrace = 5;
constexpr DWORD LogLevelVerbose = 6;

constexpr DWORD LogLevelMask = 0xF;
constexpr DWORD LogFlagEventLog =
    0x10000000; // also report to the event log when the file threshold admits it
constexpr DWORD LogFlagForceConsole = 0x20000000; // print even when console output is switched off
constexpr DWORD LogFlagCallbackOnly = 0x40000000; // only the callback receives the message

// Category byte that selects the short prefix "<time> - " without level, category, id and thread.
constexpr DWORD LogCategoryTimeOnly = 0xFF;

// Receives messages at or below the callback threshold: flags word, the line without the time
// prefix (see LogMessage), and the user value given when it was installed.
using LogCallback = void (*)(DWORD flags, const char16_t* text, DWORD userValue);

// The shared-memory record a monitor process reads (1032 bytes, little-endian).
struct LogNotifyBlock {
    char16_t text[512]; // message part, at most 511 units and a terminator
    DWORD flags;        // the caller's whole flags word
    DWORD messageId;
};
static_assert(sizeof(LogNotifyBlock) == 1032, "the notification block layout is shared with monitors");

namespace logging_detail {

extern constinit std::atomic<DWORD> g_fileThreshold;
extern constinit std::atomic<DWORD> g_consoleThreshold;
extern constinit std::atomic<DWORD> g_callbackThreshold;

inline bool AnyDestinationAdmits(DWORD level) {
    return level <= g_fileThreshold.load(std::memory_order_relaxed) ||
           level <= g_consoleThreshold.load(std::memory_order_relaxed) ||
           level <= g_callbackThreshold.load(std::memory_order_relaxed);
}

using Args = std::span<const platform::format_detail::FormatArg>;

int WriteMessage(DWORD flags, DWORD category, DWORD messageId, std::u16string_view format, Args args);
int WriteErrorMessage(DWORD flags, DWORD category, DWORD messageId, DWORD errorCode,
                      std::u16string_view format, Args args);

template <class... A> struct Packed {
    explicit Packed(const A&... args) : values{platform::format_detail::MakeArg(args)..., {}} {}
    Args Span() const { return Args(values, sizeof...(A)); }
    platform::format_detail::FormatArg values[sizeof...(A) + 1];
};

} // namespace logging_detail

// Logs one message. Returns the length of the full line in UTF-16 units, 0 when it was dropped.
template <class... Args>
int LogMessage(DWORD flags, DWORD category, DWORD messageId, platform::WFormatString<Args...> format,
               const Args&... args) {
    if (!logging_detail::AnyDestinationAdmits(flags & LogLevelMask))
        return 0;
    const logging_detail::Packed<Args...> packed(args...);
    return logging_detail::WriteMessage(flags, category, messageId, format.Get(), packed.Span());
}

// As LogLastError with the given error code.
template <class... Args>
int LogErrorCode(DWORD flags, DWORD category, DWORD messageId, DWORD errorCode,
                 platform::WFormatString<Args...> format, const Args&... args) {
    if (!logging_detail::AnyDestinationAdmits(flags & LogLevelMask))
        return 0;
    const logging_detail::Packed<Args...> packed(args...);
    return logging_detail::WriteErrorMessage(flags, category, messageId, errorCode, format.Get(),
                                             packed.Span());
}

namespace logging_detail {
DWORD CurrentLastError();
}

// As LogMessage, followed by the system's text for the calling thread's last error, read before
// anything else can change it: "text (system text [0x00000005])\n", or "text.\n" when it is 0.
template <class... Args>
int LogLastError(DWORD flags, DWORD category, DWORD messageId, platform::WFormatString<Args...> format,
                 const Args&... args) {
    const DWORD errorCode = logging_detail::CurrentLastError();
    return LogErrorCode<Args...>(flags, category, messageId, errorCode, format, args...);
}

// Level 5, category 0, id 0, when the file threshold is at least 5.
template <class... Args> int LogTrace(platform::WFormatString<Args...> format, const Args&... args) {
    if (logging_detail::g_fileThreshold.load(std::memory_order_relaxed) < LogLevelTrace)
        return 0;
    const logging_detail::Packed<Args...> packed(args...);
    return logging_detail::WriteMessage(LogLevelTrace, 0, 0, format.Get(), packed.Span());
}

// Level 6, category 0, id 0, when the console threshold is at least 6.
template <class... Args> int LogVerbose(platform::WFormatString<Args...> format, const Args&... args) {
    if (logging_detail::g_consoleThreshold.load(std::memory_order_relaxed) < LogLevelVerbose)
        return 0;
    const logging_detail::Packed<Args...> packed(args...);
    return logging_detail::WriteMessage(LogLevelVerbose, 0, 0, format.Get(), packed.Span());
}

// Thresholds 0 to 6; a larger value is reported by a debug assertion and stored as given.
void SetFileLogLevel(DWORD level);
void SetConsoleLogLevel(DWORD level);
DWORD GetFileLogLevel();
DWORD GetConsoleLogLevel();

// The process-wide console switch (0 off, otherwise on); off at start.
void SetConsoleOutput(int on);
int GetConsoleOutput();
void EnableConsoleOutput();

// Size limit in bytes of the attached file (0 stands for 52,428,800 at the next check).
void SetLogMaxSize(DWORD bytes);

// Archive for rotated files and the backup mode (-1: no rotation); runs CheckLogSize at once. An
// archive path that must be cut to 259 units, or that names the log file or one of its backups,
// leaves archiving off with a message (see LogRotation.h).
void SetLogBackup(const char16_t* archivePath, int backupMode);

// Rotates the attached file into its archive when it has grown beyond the size limit.
void CheckLogSize();
