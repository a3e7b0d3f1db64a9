/*
 * Works out where a process logs, how large the file may grow and which levels it records, then
 * hands the result to the logger. InitComponentLogging takes the settings from the component's
 * registry key, writes defaults for missing values and passes everything to ApplyLogSettings.
 * InitAgentLogging instead finds the hosting agent through a shared memory block, reads that
 * agent's key without changing it, and builds the path from a folder chosen by system version.
 * Both attach the file first and then set rotation and levels.
 */
#include "general/logging/LogConfiguration.h"

#include "general/logging/LogAttachments.h"
#include "general/logging/LogComponents.h"
#include "general/logging/LogRotation.h"

#include "platform/files/File.h"
#include "platform/files/Path.h"
#include "platform/kernel/Section.h"
#include "platform/kernel/SystemInfo.h"
#include "platform/registry/Registry.h"
#include "platform/system/Debug.h"
#include "platform/system/Process.h"

#include <algorithm>

namespace {

using namespace platform;

// This is 50 * 1024 * 1024, used when LogMaxSize is missing or unreadable. A stored 0 is not
// replaced by it: 0 means that no rotation is set up.
constexpr DWORD kDefaultSizeLimit = 52428800;
constexpr std::size_t kPathUnits = 260;
constexpr int kBackupMode = 4;

// Missing lets a caller store its default in the key; Unreadable makes it use the default and
// leave the stored value alone.
enum class ValueState { Present, Missing, Unreadable };

// Changes `value` only when it returns Present, so a default the caller put there survives the
// other outcomes.
ValueState ReadDword(HKEY key, const char16_t* name, DWORD& value) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    const LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (result == ERROR_FILE_NOT_FOUND)
        return ValueState::Missing;
    // A value longer than four bytes already fails the query with ERROR_MORE_DATA; a shorter one
    // is caught by the size test.
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data)
        return ValueState::Unreadable;
    value = data;
    return ValueState::Present;
}

void WriteDword(HKEY key, const char16_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// A REG_SZ of at most 259 units (it may be stored with or without its terminator).
ValueState ReadPath(HKEY key, const char16_t* name, std::u16string& value) {
    char16_t buffer[kPathUnits] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    const LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (result == ERROR_FILE_NOT_FOUND)
        return ValueState::Missing;
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return ValueState::Unreadable;
    // The size comes back in bytes, so it is halved. The search stops at the first terminator, or
    // at the end of data stored without one.
    const std::size_t units = std::min<std::size_t>(size / 2, kPathUnits);
    value.assign(buffer, std::find(buffer, buffer + units, u'\0'));
    // Without a terminator all 260 units can be text, one more than a path may have.
    if (value.size() >= kPathUnits)
        return ValueState::Unreadable;
    // An empty text counts as Missing, so InitComponentLogging replaces it with the default path.
    return value.empty() ? ValueState::Missing : ValueState::Present;
}

void WriteText(HKEY key, const char16_t* name, const std::u16string& text) {
    // The size is in bytes and includes the terminator: "ab" is stored as 6 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// Creates every folder along `path` that ends at a separator after its root (and after its first
// character). False at the first failure other than an existing folder.
bool CreateFoldersAlong(std::u16string_view path) {
    const std::size_t first = std::max<std::size_t>(PathRootLength(path), 1);
    for (std::size_t slash = FindPathSeparator(path, first); slash != std::u16string_view::npos;
         slash = FindPathSeparator(path, slash + 1)) {
        const std::u16string folder(path.substr(0, slash));
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

// A threshold value of the key: the default written when missing, 6 written when above 6.
DWORD ReadLevel(HKEY key, const char16_t* name, DWORD defaultLevel) {
    DWORD level = defaultLevel;
    switch (ReadDword(key, name, level)) {
    case ValueState::Missing:
        WriteDword(key, name, defaultLevel);
        return defaultLevel;
    case ValueState::Unreadable:
        return defaultLevel;
    case ValueState::Present:
        break;
    }
    if (level > LogLevelVerbose) {
        level = LogLevelVerbose;
        WriteDword(key, name, level);
    }
    return level;
}

std::u16string ProgramFolder() {
    const std::u16string program = GetModuleFileNameText();
    const std::size_t slash = FindLastPathSeparator(program);
    return slash == std::u16string::npos ? std::u16string() : program.substr(0, slash);
}

} // namespace

// An imposed file level overrides the key and is written to it together with the verbose console
// level; without one, both levels come from the key. If the key cannot be opened, the path stays
// empty and the limit 0: no file and no rotation are set up, but the levels and the callback still
// apply.
void InitComponentLogging(std::optional<DWORD> imposedFileLevel, DWORD componentId,
                          LogConfigCallback callback) {
    DWORD fileLevel = imposedFileLevel.value_or(LogLevelTrace);
    DWORD consoleLevel = LogLevelVerbose;
    const LogComponent* component = FindLogComponent(componentId);
    if (!component || !component->keyPath)
        return;
    const HKEY root = component->root;

    std::u16string path;
    DWORD sizeLimit = 0;
    ScopedKey opened;
    if (RegCreateKeyExW(root, component->keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, opened.Receive(),
                        nullptr) == ERROR_SUCCESS) {
        const HKEY key = opened.Get();
        const ValueState file = ReadPath(key, u"File", path);
        if (file == ValueState::Present) {
            CreateFoldersAlong(path);
        } else {
            const std::u16string appData = ProgramFolder() + PathSeparator() + u"AppData";
            // The call also fails when the folder already exists, so its result is not tested.
            CreateDirectoryW(appData.c_str(), nullptr);
            if (!component->logFileName)
                return;
            path = appData + PathSeparator() + component->logFileName;
            // A value that is there but cannot be used (too long, not text) is kept as it is:
            // the default then serves in memory only.
            if (file == ValueState::Missing)
                WriteText(key, u"File", path);
            if (path.size() >= kPathUnits)
                path.clear(); // a cut path would name another file
        }
        const ValueState limit = ReadDword(key, u"LogMaxSize", sizeLimit);
        if (limit != ValueState::Present) {
            sizeLimit = kDefaultSizeLimit;
            if (limit == ValueState::Missing)
                WriteDword(key, u"LogMaxSize", sizeLimit);
        }
        if (imposedFileLevel) {
            WriteDword(key, u"LogLevel", fileLevel);
            WriteDword(key, u"ConsoleLogLevel", consoleLevel);
        } else {
            fileLevel = ReadLevel(key, u"LogLevel", LogLevelTrace);
            consoleLevel = ReadLevel(key, u"ConsoleLogLevel", LogLevelVerbose);
        }
        // Closed before ApplyLogSettings, so that the callback does not run with the key still
        // open.
        opened.Reset();
    }
    ApplyLogSettings(componentId, path.c_str(), sizeLimit, fileLevel, consoleLevel, callback);
}

void ApplyLogSettings(DWORD componentId, const char16_t* path, DWORD sizeLimit, DWORD fileLevel,
                      DWORD consoleLevel, LogConfigCallback callback) {
    const LogComponent* component = FindLogComponent(componentId);
    if (!component)
        return;
    AttachLogFile(path, component->name);
    // Without a path, or with a limit of 0, the logger's size limit and archive stay as they were.
    if (path && *path && sizeLimit != 0) {
        const std::u16string archive = MakeArchivePath(path);
        SetLogMaxSize(sizeLimit);
        SetLogBackup(archive.c_str(), kBackupMode);
    }
    SetFileLogLevel(fileLevel);
    SetConsoleLogLevel(consoleLevel);
    // A null path reaches the callback as an empty text.
    if (callback)
        callback(path ? path : u"", sizeLimit, fileLevel, consoleLevel);
}

// The trailing separator is needed: CreateFoldersAlong makes only folders that end at one, and
// InitAgentLogging appends the file name directly.
std::u16string LogFolderTemplate(DWORD majorVersion) {
    std::u16string folder(majorVersion == 5 ? u"%WinDir%/Temp/Corvane/NUVLogs/"
                                            : u"%AllUsersProfile%/Corvane/NUVLogs/");
    for (char16_t& unit : folder)
        if (unit == u'/')
            unit = PathSeparator();
    return folder;
}

bool GetLogFolder(std::u16string& folder) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version))
        return false;
    const std::u16string folderTemplate(LogFolderTemplate(version.dwMajorVersion));
    char16_t buffer[kPathUnits];
    const DWORD needed = ExpandEnvironmentStringsW(folderTemplate.c_str(), buffer, kPathUnits);
    // On success the count includes the terminator, so 260 just fits and 261 means that the buffer
    // was too small.
    if (needed == 0 || needed > kPathUnits)
        return false;
    folder = buffer;
    return true;
}

// Without an agent block the set-up goes on with the Info level and the default limit. With one,
// an unknown agent kind or a key that cannot be opened ends it with false before a file is
// attached.
bool InitAgentLogging(const char16_t* fileName, const char16_t* componentName) {
    DWORD fileLevel = LogLevelInfo;
    // The hosting agent's block and key, released on every way out.
    const ScopedHandle block(OpenFileMappingW(FILE_MAP_READ, FALSE, kAgentBlockName));
    const ScopedView mapped(block ? MapViewOfFile(block.Get(), FILE_MAP_READ, 0, 0, kAgentBlockBytes)
                                  : nullptr);
    const auto* view = static_cast<const BYTE*>(mapped.Get());
    ScopedKey key;
    if (view) {
        const char16_t* keyName = AgentKeyName(view[kAgentKindOffset]);
        if (!keyName)
            return false;
        // GetNativeSystemInfo reports the real processor even to a 32-bit process. On AMD64 the
        // 32-bit registry view is asked for, so that 32-bit and 64-bit processes read the same
        // key.
        SYSTEM_INFO system{};
        GetNativeSystemInfo(&system);
        const REGSAM registryView = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64
                                        ? REGSAM{KEY_WOW64_32KEY}
                                        : REGSAM{0};
        const std::u16string keyPath = std::u16string(u"SOFTWARE\\Corvane\\") + keyName;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | registryView, key.Receive()) !=
            ERROR_SUCCESS) {
            key.Release(); // what a failed call left there is no key
            return false;
        }
        DWORD level = fileLevel;
        if (ReadDword(key.Get(), u"LogLevel", level) == ValueState::Present)
            fileLevel = level;
    }
    PLATFORM_ASSERT(fileName && *fileName);
    if (!fileName || !*fileName)
        return false;
    std::u16string folder;
    if (!GetLogFolder(folder) || !CreateFoldersAlong(folder))
        return false;
    const std::u16string path = folder + fileName;
    if (path.size() >= kPathUnits)
        return false; // a cut path would name another file
    AttachLogFile(path.c_str(), componentName);

    DWORD sizeLimit = kDefaultSizeLimit;
    if (key && ReadDword(key.Get(), u"LogMaxSize", sizeLimit) != ValueState::Present)
        sizeLimit = kDefaultSizeLimit;
    if (sizeLimit != 0) {
        const std::u16string archive = MakeArchivePath(path);
        SetLogMaxSize(sizeLimit);
        SetLogBackup(archive.c_str(), kBackupMode);
    }
    // Only the file level is set here; the console level stays as it was.
    SetFileLogLevel(fileLevel);
    return true;
}
