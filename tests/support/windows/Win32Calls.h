// The Windows API calls of the test support, declared here in our own words (only what is used),
// inside testsupport::win32 so that no system header's macros meet the project's names. 64-bit
// Windows only; the system's 32-bit DWORD and BOOL are written as fixed-width types of the same size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport::win32 {

using DWORD = std::uint32_t;
using BOOL = int;
using HANDLE = void*;
using HKEY = void*;

// CreateFileW fails with this value, whereas CreatePipe returns zero and CreateMutexW null, so
// each result needs its own test.
inline HANDLE const kInvalidHandle = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// Field order and sizes in this and the following structures must match the system's, since the
// calls read and write them as raw memory.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};

// The caller sets cb to the structure's size, 104 bytes here with padding. The three handles at
// the end count only when dwFlags holds kStartfUseStdHandles.
struct STARTUPINFOW {
    DWORD cb;
    wchar_t* lpReserved;
    wchar_t* lpDesktop;
    wchar_t* lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    std::uint16_t wShowWindow;
    std::uint16_t cbReserved2;
    std::uint8_t* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};

// CreateProcessW fills this in on success, and the caller must then close both handles; the ids
// need no release.
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// The caller sets cb first. The memory figures are in bytes, so 10485760 is 10240 kilobytes.
struct PROCESS_MEMORY_COUNTERS {
    DWORD cb;
    DWORD PageFaultCount;
    std::size_t PeakWorkingSetSize;
    std::size_t WorkingSetSize;
    std::size_t QuotaPeakPagedPoolUsage;
    std::size_t QuotaPagedPoolUsage;
    std::size_t QuotaPeakNonPagedPoolUsage;
    std::size_t QuotaNonPagedPoolUsage;
    std::size_t PagefileUsage;
    std::size_t PeakPagefileUsage;
};

extern "C" {

// kernel32: processes, pipes, files
BOOL CreateProcessW(const wchar_t* application, wchar_t* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD flags,
                    void* environment, const wchar_t* currentDirectory, STARTUPINFOW* startup,
                    PROCESS_INFORMATION* information);
// A process that still runs yields 259, so wait for its end before trusting the code.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, unsigned exitCode);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, SECURITY_ATTRIBUTES* attributes, DWORD size);
// With a null buffer it just reports how many bytes are waiting and removes none. It fails once
// the write end is closed and the pipe is empty.
BOOL PeekNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD* available,
                   DWORD* leftInMessage);
BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);
HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();
void SetLastError(DWORD code);
void Sleep(DWORD milliseconds);
DWORD GetCurrentProcessId();
HANDLE GetCurrentProcess();
// The K32 name is exported by kernel32 itself, so psapi need not be linked.
BOOL K32GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size);
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* security, BOOL initialOwner, const wchar_t* name);
DWORD GetModuleFileNameW(void* module, wchar_t* buffer, DWORD size);
// Adds no reference to the module, so the result must not be freed.
void* GetModuleHandleW(const wchar_t* name);
void* GetProcAddress(void* module, const char* name);
wchar_t* GetCommandLineW();
// Releases the blocks that CommandLineToArgvW and the security descriptor conversion allocate.
void* LocalFree(void* memory);
HANDLE GetProcessHeap();
BOOL HeapFree(HANDLE heap, DWORD flags, void* memory);
DWORD GetFileAttributesW(const wchar_t* name);
BOOL SetFileAttributesW(const wchar_t* name, DWORD attributes);

// kernel32: the process's environment
wchar_t* GetEnvironmentStringsW();
BOOL FreeEnvironmentStringsW(wchar_t* block);
// A null value removes the variable, while an empty string keeps it with an empty value.
BOOL SetEnvironmentVariableW(const wchar_t* name, const wchar_t* value);
DWORD GetEnvironmentVariableW(const wchar_t* name, wchar_t* buffer, DWORD size);

// shell32
wchar_t** CommandLineToArgvW(const wchar_t* commandLine, int* count);

// The C runtime's copy of the environment.
int _wputenv_s(const wchar_t* name, const wchar_t* value);

// advapi32: the registry and its security
long RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* keyClass, DWORD options,
                     DWORD access, SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
long RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, DWORD access, HKEY* result);
long RegCloseKey(HKEY key);
long RegDeleteTreeW(HKEY key, const wchar_t* subKey);
// Refuses a key that still has subkeys, unlike RegDeleteTreeW.
long RegDeleteKeyW(HKEY key, const wchar_t* subKey);
// nameLength goes in as the buffer's size with the terminator and comes out as the name's length
// without it, so it must be set again before each call.
long RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD* reserved,
                   wchar_t* keyClass, DWORD* classLength, void* lastWrite);
// A null newKey ends the redirection and restores the system's own key.
long RegOverridePredefKey(HKEY key, HKEY newKey);
long RegSetKeySecurity(HKEY key, DWORD information, void* descriptor);
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, DWORD revision,
                                                          void** descriptor, DWORD* size);

} // extern "C"

// The documented values of the constants used with the calls above.
enum : DWORD {
    // The DWORD base keeps values such as 0x80000000 unsigned and of the type the calls take.
    kGenericRead = 0x80000000,
    kGenericWrite = 0x40000000,
    kFileShareRead = 0x1,
    kFileShareWrite = 0x2,
    kFileShareDelete = 0x4,
    kCreateAlways = 2,
    kFileAttributeNormal = 0x80,
    kFileAttributeReadonly = 0x1,
    kInvalidFileAttributes = 0xFFFFFFFF,
    kHandleFlagInherit = 0x1,
    kStartfUseStdHandles = 0x100,
    kCreateUnicodeEnvironment = 0x400,
    kWaitObject0 = 0,
    kWaitTimeout = 258,
    kInfinite = 0xFFFFFFFF,
    kErrorBrokenPipe = 109,
    kErrorNoMoreItems = 259,
    kKeyAllAccess = 0xF003F,
    // The right to change a key's access list, which an owner can get even where kKeyAllAccess is
    // refused.
    kWriteDac = 0x00040000,
    kDaclSecurityInformation = 0x4,
    kSddlRevision1 = 1,
};

// These are predefined handles, valid without opening and in no need of RegCloseKey.
inline HKEY const kClassesRoot = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
inline HKEY const kCurrentUser = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline HKEY const kLocalMachine = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

} // namespace testsupport::win32
