/*
 * Joins a process to a component's log file and to the named objects that processes logging for
 * that component share. AttachLogFile derives the names, creates the two locks, maps the
 * notification block and publishes all of it in g_logger. It runs under a mutex of its own, and
 * its release stores pair with the acquire loads in the other functions. NotifyMonitor then passes
 * a message through the block and signals the event, while a mapping failure is kept as text until
 * SayNotifyBlockMissing reports it.
 */
#include "general/logging/LogAttachments.h"
#include "general/logging/LoggerState.h"

#include "platform/files/File.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Section.h"
#include "platform/system/Debug.h"
#include "platform/system/LastError.h"
#include "platform/text/Format.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace logging_detail {
namespace {

// The lock GUID: the same constant in every process that shares a component's lock.
constexpr std::u16string_view kLockGuid = u"{3F9A1C72-58E4-4B0D-A6C3-9E21D7B45F80}";
// The archive lock's: another GUID, so that no component name can make one name the other.
constexpr std::u16string_view kArchiveLockGuid = u"{B71E0D94-3C6A-4F25-9D08-52A4E1C7F36B}";

// Turns null into an empty view; building a string_view straight from a null pointer would be
// undefined.
std::u16string_view View(const char16_t* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Serialises attaching, which does not take the logger lock.
std::mutex& AttachMutex() {
    static std::mutex mutex;
    return mutex;
}

// Says once per process on the debugger output what the logger goes on without.
void SayOnce(std::atomic<bool>& said, const std::u16string& text) {
    // The exchange sets the flag and returns its old value in one step, so of several threads
    // arriving together just one prints.
    if (!said.exchange(true))
        platform::OutputDebugStringW(text.c_str());
}

std::u16string ErrorText(DWORD code) {
    std::u16string text;
    platform::FormatSystemMessage(code, text);
    // System messages usually end in a line break, which would part the text from its code; for
    // error 5 the line ends in "[0x00000005]".
    TrimTrailingSpace(text);
    return platform::FormatW(u"%s [0x%08x]", text, code);
}

// Maps the component's notification block: a new block is zero-filled; an existing one is opened
// again for writing. Null, with the last error, when it cannot be mapped.
LogNotifyBlock* MapNotifyBlock(const char16_t* name, platform::HANDLE& section) {
    using namespace platform;
    ScopedHandle made(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LogNotifyBlock), name));
    if (!made)
        return nullptr;
    void* view = nullptr;
    // An existing section still gives a valid handle and only the last error tells the two cases
    // apart, so it is read before another call can change it. Zeroing an existing block would wipe
    // what another process put there.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        view = MapViewOfFile(made.Get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LogNotifyBlock));
        if (view)
            std::memset(view, 0, sizeof(LogNotifyBlock));
    } else {
        // The second handle is opened before Reset gives up the first, so the section cannot
        // vanish in between.
        made.Reset(OpenFileMappingW(FILE_MAP_WRITE, FALSE, name));
        if (made)
            view = MapViewOfFile(made.Get(), FILE_MAP_WRITE, 0, 0, sizeof(LogNotifyBlock));
    }
    if (!view) {
        // Closing the handle may change the last error, which AttachLogFile puts into its message,
        // so it is saved first.
        const DWORD error = GetLastError();
        made.Reset();
        SetLastError(error);
        return nullptr;
    }
    section = made.Release();
    return static_cast<LogNotifyBlock*>(view);
}

// Why the block could not be mapped, said at the first message that needed it.
std::mutex& MissingBlockMutex() {
    static std::mutex mutex;
    return mutex;
}
std::u16string g_missingBlockText;

} // namespace

void SayNotifyBlockMissing() {
    std::u16string text;
    {
        // The swap empties the stored text under the mutex, so one caller takes it and later ones
        // find nothing to say.
        std::lock_guard<std::mutex> guard(MissingBlockMutex());
        text.swap(g_missingBlockText);
    }
    if (!text.empty())
        platform::OutputDebugStringW(text.c_str());
}

void NotifyMonitor(DWORD flags, DWORD messageId, std::u16string_view messagePart) {
    LogNotifyBlock* block = g_logger.notifyView.load(std::memory_order_acquire);
    if (!block)
        return;
    // The event exists only while a monitor holds it; without it nothing is stored.
    const platform::ScopedHandle event(
        platform::OpenEventW(platform::EVENT_MODIFY_STATE, platform::FALSE, g_logger.triggerEventName));
    if (!event)
        return;
    // One unit is kept for the terminator; a longer message is cut, not refused.
    const std::size_t units = std::min(messagePart.size(), kNotifyTextUnits - 1);
    std::copy_n(messagePart.data(), units, block->text);
    block->text[units] = 0;
    block->flags = flags;
    block->messageId = messageId;
    // Signalled last, so that a monitor that wakes finds the text, flags and identifier already
    // stored.
    platform::SetEvent(event.Get());
}

} // namespace logging_detail

using namespace logging_detail;

std::u16string LogLockName(std::u16string_view component) {
    std::u16string name = u"VexaLogging ";
    name += kLockGuid;
    name += component;
    return name;
}

// Component ABC gives "Global\VexaLogging {GUID}ABCtrigger"; the Global prefix puts the event in
// the namespace that all sessions share.
std::u16string LogTriggerEventName(std::u16string_view component) {
    return u"Global\\" + LogLockName(component) + u"trigger";
}

std::u16string LogNotifyBlockName(std::u16string_view component) {
    return LogTriggerEventName(component) + u"_MEM";
}

std::u16string LogArchiveLockName(std::u16string_view component) {
    std::u16string name = u"VexaLogging ";
    name += kArchiveLockGuid;
    name += component;
    return name;
}

bool AttachLogFile(const char16_t* path, const char16_t* component) {
    std::lock_guard<std::mutex> attaching(AttachMutex());
    {
        std::lock_guard<std::recursive_mutex> guard(ProcessLock());
        CopyCut(g_logger.logFilePath, kPathUnits, View(path));
    }
    const std::u16string_view name = View(component);
    // A published lock means that an earlier call got through, so only the path changes. After a
    // failed CreateMutexW the lock is still null, and the next call tries again.
    if (g_logger.lock.load(std::memory_order_acquire)) {
        PLATFORM_ASSERT(name == std::u16string_view(g_logger.componentName));
        return true;
    }
    const std::u16string lockName = LogLockName(name);
    const std::u16string eventName = LogTriggerEventName(name);
    // This is the longest of the names, so testing it covers the others too. It adds 68 units to
    // the component: 191 units give 259 and fit, 192 do not.
    const std::u16string blockName = LogNotifyBlockName(name);
    static std::atomic<bool> saidNames{false}, saidLock{false}, keptBlockText{false};
    // The names must fit whole: cut ones could meet another component's.
    if (blockName.size() >= kPathUnits) {
        SayOnce(saidNames, platform::FormatW(u"Logger: the names of component %s do not fit in %u units: it "
                                             u"has no lock and no notification block (lines are still "
                                             u"appended whole)\n",
                                             name, static_cast<DWORD>(kPathUnits - 1)));
        return true;
    }

    platform::HANDLE lock = platform::CreateMutexW(nullptr, platform::FALSE, lockName.c_str());
    // Each error is read right after its own call, since the next call may overwrite it.
    const DWORD lockError = lock ? 0 : platform::GetLastError();
    platform::ScopedHandle archiveLock(
        platform::CreateMutexW(nullptr, platform::FALSE, LogArchiveLockName(name).c_str()));
    const DWORD archiveLockError = archiveLock ? 0 : platform::GetLastError();
    if (!lock || !archiveLock)
        SayOnce(saidLock, platform::FormatW(u"Logger: no %s for component %s: %s (lines are still appended "
                                            u"whole)\n",
                                            lock ? u"archive lock" : u"lock", name,
                                            ErrorText(lock ? archiveLockError : lockError)));
    CopyCut(g_logger.componentName, kPathUnits, name);
    CopyCut(g_logger.triggerEventName, kPathUnits, eventName);
    CopyCut(g_logger.notifyBlockName, kPathUnits, blockName);
    LogNotifyBlock* view = nullptr;
    // A section kept from an earlier call whose lock failed is not mapped a second time.
    if (!g_logger.notifySection) {
        view = MapNotifyBlock(g_logger.notifyBlockName, g_logger.notifySection);
        if (!view && !keptBlockText.exchange(true)) {
            const std::u16string text = platform::FormatW(u"Logger: no notification block for component %s: "
                                                          u"%s (monitors are not told of its errors and "
                                                          u"warnings)\n",
                                                          name, ErrorText(platform::GetLastError()));
            std::lock_guard<std::mutex> guard(MissingBlockMutex());
            g_missingBlockText = text;
        }
    }

    // The lock first: a message that sees the block also finds the lock that guards it.
    if (archiveLock && !g_logger.archiveLock.load())
        g_logger.archiveLock.store(archiveLock.Release(), std::memory_order_release);
    g_logger.lock.store(lock, std::memory_order_release);
    if (view)
        g_logger.notifyView.store(view, std::memory_order_release);
    return true;
}

bool ClearLogFile() {
    using namespace platform;
    LoggerLock lock;
    // CREATE_ALWAYS empties an existing file or makes a new one. The handle is declared after the
    // lock, so it closes before the lock is released.
    const ScopedHandle file(CreateFileW(g_logger.logFilePath, GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

const char16_t* GetLogTriggerEventName() {
    return g_logger.triggerEventName;
}

LogNotifyBlock* GetLogNotifyBlock() {
    return g_logger.notifyView.load(std::memory_order_acquire);
}

platform::HANDLE GetLogMutex() {
    // The logger goes on using this handle, so a caller must not close it.
    return g_logger.lock.load(std::memory_order_acquire);
}
