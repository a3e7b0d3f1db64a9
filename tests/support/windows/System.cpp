/*
 * Answers the tests' questions about the running process, its account and the system under it, and
 * prepares files for removal. Nothing is cached, so answers reflect the moment of the call. Text
 * and paths come from the wide API calls and leave as UTF-8 or filesystem paths.
 */
#include "tests/support/System.h"

#include "tests/support/windows/WideText.h"
#include "tests/support/windows/Win32Calls.h"

namespace testsupport {

bool IsWindows() {
    return true;
}

unsigned long ProcessId() {
    return win32::GetCurrentProcessId();
}

std::filesystem::path SelfPath() {
    // Room for the longest path Windows allows, 32767 characters and a terminator, so no retry is
    // needed.
    std::wstring path(32768, L'\0');
    const win32::DWORD length =
        win32::GetModuleFileNameW(nullptr, path.data(), static_cast<win32::DWORD>(path.size()));
    path.resize(length);
    return std::filesystem::path(path);
}

bool RunningUnderWine() {
    void* ntdll = win32::GetModuleHandleW(L"ntdll.dll");
    return ntdll && win32::GetProcAddress(ntdll, "wine_get_version");
}

// Windows keeps all 32 bits: 256 stays 256, where POSIX would report 0.
int ExitCodeSeenByParent(int returned) {
    return returned;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = win32::CommandLineToArgvW(win32::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // argv is in the narrow code page, so the wide command line is preferred unless its count
    // disagrees.
    if (wide && count == argc) {
        for (int i = 0; i < count; ++i)
            arguments.push_back(Utf8Text(wide[i]));
    } else {
        arguments.assign(argv, argv + argc);
    }
    if (wide)
        win32::LocalFree(wide);
    return arguments;
}

bool MayMakeMachineWideObjects() {
    // Tried: the right is the account's, and only the system knows it.
    const std::wstring name = L"Global\\harvestor-test-probe-" + std::to_wstring(ProcessId());
    win32::HANDLE probe = win32::CreateMutexW(nullptr, 0, name.c_str());
    if (!probe)
        return false;
    win32::CloseHandle(probe);
    return true;
}

long PeakMemoryKilobytes() {
    win32::PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!win32::K32GetProcessMemoryInfo(win32::GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

std::filesystem::path NullDevice() {
    return "NUL";
}

void MakeRemovable(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const win32::DWORD attributes = win32::GetFileAttributesW(path.c_str());
    // The invalid value has every bit set, so without the first test a missing path would look
    // read-only.
    if (attributes != win32::kInvalidFileAttributes && (attributes & win32::kFileAttributeReadonly))
        win32::SetFileAttributesW(path.c_str(), attributes & ~win32::DWORD{win32::kFileAttributeReadonly});
    if (fs::is_directory(path, ignored))
        for (const auto& entry : fs::directory_iterator(path, ignored))
            MakeRemovable(entry.path());
}

} // namespace testsupport
