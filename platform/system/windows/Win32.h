// The Windows API calls the windows/ implementations of platform/ make, declared here in our own
// words (only what we use) inside platform::win32, so that no system header's macros (TRUE,
// ERROR_*, CreateFile ...) ever meet this project's names.
//
// Conventions of these declarations: 64-bit Windows only (one calling convention); the system's
// 32-bit DWORD, LONG and BOOL are written as our fixed-width types, which have the same size and
// are passed the same way; text is wchar_t, which is UTF-16 on Windows, and meets our char16_t
// only through Wide()/Narrow() below.
#pragma once

#include "platform/Types.h"
#include "platform/system/Handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::win32 {

using HANDLE = void*;
using HMODULE = void*;
using HKEY = void*;
using PSID = void*;
using ULONG_PTR = std::uintptr_t;

inline HANDLE const kInvalidHandle = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};

struct SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

struct FILE_ATTRIBUTE_DATA { // WIN32_FILE_ATTRIBUTE_DATA
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    ULONG_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    wchar_t szCSDVersion[128];
};

// The part of a console's screen buffer information that we read: the window's place in the buffer.
struct CONSOLE_COORD {
    std::int16_t x, y;
};
struct CONSOLE_RECT {
    std::int16_t left, top, right, bottom;
};
struct CONSOLE_SCREEN_BUFFER_INFO {
    CONSOLE_COORD size;
    CONSOLE_COORD cursorPosition;
    std::uint16_t attributes;
    CONSOLE_RECT window;
    CONSOLE_COORD maximumWindowSize;
};

extern "C" {

// kernel32: errors, handles, memory
DWORD GetLastError();
void SetLastError(DWORD code);
BOOL CloseHandle(HANDLE handle);
void* LocalFree(void* memory);
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, wchar_t* buffer,
                     DWORD size, void* arguments);

// kernel32: files
HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition, DWORD method);
BOOL GetFileSizeEx(HANDLE file, std::int64_t* size);
BOOL FlushFileBuffers(HANDLE file);
BOOL SetEndOfFile(HANDLE file);
BOOL DeleteFileW(const wchar_t* name);
BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags);
BOOL CreateDirectoryW(const wchar_t* path, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectoryW(const wchar_t* path);
DWORD GetFileAttributesW(const wchar_t* name);
BOOL SetFileAttributesW(const wchar_t* name, DWORD attributes);
BOOL GetFileAttributesExW(const wchar_t* name, int infoLevel, void* info);
DWORD GetCurrentDirectoryW(DWORD size, wchar_t* buffer);
DWORD GetFileType(HANDLE file);
BOOL SetFileInformationByHandle(HANDLE file, int infoClass, void* info, DWORD size);
BOOL ReplaceFileW(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup, DWORD flags,
                  void* exclude, void* reserved);
DWORD GetFinalPathNameByHandleW(HANDLE file, wchar_t* path, DWORD length, DWORD flags);

// kernel32: console and debugger
HANDLE GetStdHandle(DWORD which);
BOOL GetConsoleMode(HANDLE console, DWORD* mode);
BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info);
BOOL WriteConsoleW(HANDLE console, const void* text, DWORD length, DWORD* written, void* reserved);
void OutputDebugStringA(const char* text);

// kernel32: time, process, thread
DWORD GetTickCount();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
HANDLE GetCurrentProcess();
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);

// kernel32: modules, for calls that not every system has
using ProcAddress = void (*)(); // what GetProcAddress finds, cast to the call's own type before use
HMODULE LoadLibraryW(const wchar_t* name);
ProcAddress GetProcAddress(HMODULE module, const char* name);

// kernel32: named objects and waits
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* security, BOOL initialOwner, const wchar_t* name);
HANDLE OpenMutexW(DWORD access, BOOL inherit, const wchar_t* name);
BOOL ReleaseMutex(HANDLE mutex);
HANDLE CreateEventW(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, const wchar_t* name);
HANDLE OpenEventW(DWORD access, BOOL inherit, const wchar_t* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, const wchar_t* name);
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, const wchar_t* name);
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, std::size_t bytes);
BOOL UnmapViewOfFile(const void* view);
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);

// kernel32: system information and text
DWORD ExpandEnvironmentStringsW(const wchar_t* source, wchar_t* destination, DWORD size);
BOOL GetVersionExW(OSVERSIONINFOW* info);
void GetNativeSystemInfo(SYSTEM_INFO* info);
UINT GetACP();
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* wide, int wideLength, char* narrow,
                        int narrowLength, const char* defaultChar, BOOL* usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* narrow, int narrowLength, wchar_t* wide,
                        int wideLength);

// advapi32: security of named objects and files
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
DWORD GetSecurityInfo(HANDLE handle, int objectType, DWORD securityInfo, PSID* owner, PSID* group,
                      void** dacl, void** sacl, void** descriptor);
BOOL EqualSid(PSID first, PSID second);
BOOL IsWellKnownSid(PSID sid, int wellKnownType);
BOOL GetTokenInformation(HANDLE token, int infoClass, void* info, DWORD size, DWORD* needed);
BOOL ConvertSidToStringSidW(PSID sid, wchar_t** text);
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, DWORD revision,
                                                          void** descriptor, ULONG* size);

// advapi32: event log
HANDLE RegisterEventSourceW(const wchar_t* server, const wchar_t* source);
BOOL ReportEventW(HANDLE source, WORD type, WORD category, DWORD eventId, PSID user, WORD numStrings,
                  DWORD dataSize, const wchar_t** strings, void* data);
BOOL DeregisterEventSource(HANDLE source);

} // extern "C"

// Common constants of the calls above (the documented values).
enum : DWORD {
    kGenericRead = 0x80000000,
    kGenericWrite = 0x40000000,
    kSynchronize = 0x00100000,
    kFileAttributeDirectory = 0x10,
    kInvalidFileAttributes = 0xFFFFFFFF,
    kFileTypeChar = 0x0002,
    kStdOutputHandle = static_cast<DWORD>(-11),
    kStdErrorHandle = static_cast<DWORD>(-12),
    kCodePageAnsi = 0, // CP_ACP
    kCodePageUtf8 = 65001,
};

// UTF-16 text seen as the system's wchar_t text, and back: the same units, another type.
inline const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* Wide(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}
inline const char16_t* Units(const wchar_t* text) {
    return reinterpret_cast<const char16_t*>(text);
}
inline char16_t* Units(wchar_t* text) {
    return reinterpret_cast<char16_t*>(text);
}
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

// A handle of the system kept behind one of ours; the system handle is closed with it.
class SystemHandle : public HandleObject {
public:
    explicit SystemHandle(HANDLE handle) : m_handle(handle) {}
    ~SystemHandle() override { CloseHandle(m_handle); }
    SystemHandle(const SystemHandle&) = delete;
    SystemHandle& operator=(const SystemHandle&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The system handle behind one of ours, or null (with ERROR_INVALID_HANDLE set) when `handle` is not
// one of them.
HANDLE SystemHandleOf(::platform::HANDLE handle);

// The system's text of an error code (FormatMessageW from the system's table), with its line end.
bool SystemMessageText(DWORD code, std::u16string& text);

} // namespace platform::win32
