/*
 * Starts a child process with redirected standard streams, and lets the caller feed, read, await,
 * measure and kill it. Spawn builds the command line and environment block, opens the streams, and
 * stores the parent's ends in Handles, which the other methods work on. Output arrives through a
 * pipe or goes straight to a file, while errors go to a file. A caller closes the input to let the
 * child see its end, then reads and waits; the destructor closes whatever is still open.
 */
#include "tests/support/SystemProcess.h"

#include "tests/support/windows/WideText.h"
#include "tests/support/windows/Win32Calls.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <mutex>

namespace testsupport::detail {
namespace {

// One argument in the form that the C runtime's command-line parsing (and CommandLineToArgvW) takes
// apart again: quoted when it holds blanks or quotes, with the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three
        // backslashes and a quote, while the one in C:\a b stays single.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // These stand before the closing quote, so they are doubled; otherwise the last one would
    // escape it.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::towupper(static_cast<unsigned char>(c)));
    return text;
}

// Handles a child inherits are made inheritable only while it is created, one child at a time, so
// that no other child started meanwhile gets them (it would keep a pipe open).
std::mutex g_spawning;

} // namespace

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> entries;
    wchar_t* block = win32::GetEnvironmentStringsW();
    // The block is a run of null-terminated strings, and an empty string marks its end.
    for (const wchar_t* entry = block; entry && *entry; entry += std::wcslen(entry) + 1)
        entries.push_back(Utf8Text(entry));
    if (block)
        win32::FreeEnvironmentStringsW(block);
    return entries;
}

bool SameVariableName(const std::string& a, const std::string& b) {
    return Upper(a) == Upper(b);
}

bool IsEssentialVariable(const std::string& name) {
    const std::string upper = Upper(name);
    // Names that start with '=' are Windows' own hidden entries, such as =C: for the current
    // folder on a drive.
    return upper == "SYSTEMROOT" || upper == "WINDIR" || upper == "SYSTEMDRIVE" || upper == "TEMP" ||
           upper == "TMP" || upper == "WINEPREFIX" || upper == "WINEDEBUG" || upper == "WINEDLLOVERRIDES" ||
           upper == "WINELOADER" || upper == "WINESERVER" || (!upper.empty() && upper[0] == '=');
}

// Owns the process handle and the parent's pipe ends. A null handle means not started, closed or,
// for output, sent to a file.
struct SystemProcess::Handles {
    win32::HANDLE process = nullptr;
    win32::DWORD id = 0;
    win32::HANDLE input = nullptr;
    win32::HANDLE output = nullptr;
    long peakKilobytes = 0;
    std::string failure;
};

SystemProcess::SystemProcess() : m_handles(new Handles) {}

// Closing the process handle does not end the child; one still running goes on without its parent.
SystemProcess::~SystemProcess() {
    CloseInput();
    if (m_handles->output)
        win32::CloseHandle(m_handles->output);
    if (m_handles->process)
        win32::CloseHandle(m_handles->process);
    delete m_handles;
}

bool SystemProcess::Spawn(const SpawnRequest& request) {
    std::wstring commandLine = Quoted(request.program.wstring());
    for (const std::string& argument : request.args)
        commandLine += L" " + Quoted(WideText(argument));
    std::vector<std::wstring> entries;
    for (const std::string& entry : request.environment)
        entries.push_back(WideText(entry));
    // Windows expects the environment block sorted by name without regard to case.
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return Upper(Utf8Text(a.c_str())) < Upper(Utf8Text(b.c_str()));
    });
    std::wstring environment;
    for (const std::wstring& entry : entries)
        environment += entry + L'\0';
    // The second null in a row ends the block.
    environment += L'\0';

    m_handles->failure.clear();
    const auto fail = [this](const char* step) {
        // The error code is read at once, because a later system call may replace it.
        m_handles->failure = std::string(step) + ": error " + std::to_string(win32::GetLastError());
    };
    win32::HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
    if (!win32::CreatePipe(&inputRead, &inputWrite, nullptr, 0)) {
        fail("CreatePipe");
        return false;
    }
    // Sharing everything lets a test read, or even delete, the files while the child still has
    // them open.
    const win32::DWORD share = win32::kFileShareRead | win32::kFileShareWrite | win32::kFileShareDelete;
    if (request.outFile.empty()) {
        // A megabyte of room: a program that prints much does not wait for the reader every page.
        if (!win32::CreatePipe(&outputRead, &outputWrite, nullptr, 1 << 20)) {
            fail("CreatePipe");
            outputWrite = nullptr;
        }
    } else {
        outputWrite = win32::CreateFileW(request.outFile.c_str(), win32::kGenericWrite, share, nullptr,
                                         win32::kCreateAlways, win32::kFileAttributeNormal, nullptr);
        if (outputWrite == win32::kInvalidHandle)
            fail("CreateFileW (output)");
    }
    win32::HANDLE errorWrite =
        win32::CreateFileW(request.errFile.c_str(), win32::kGenericWrite, share, nullptr,
                           win32::kCreateAlways, win32::kFileAttributeNormal, nullptr);
    if (errorWrite == win32::kInvalidHandle)
        fail("CreateFileW (error)");
    bool created = false;
    win32::PROCESS_INFORMATION information{};
    // A failed pipe leaves null and a failed file open leaves kInvalidHandle, so output is tested
    // for both.
    if (outputWrite && outputWrite != win32::kInvalidHandle && errorWrite != win32::kInvalidHandle) {
        std::lock_guard<std::mutex> one(g_spawning);
        // Only the child's three ends become inheritable. If it also got inputWrite, it would hold
        // its own input open and never see the end of it.
        for (win32::HANDLE handle : {inputRead, outputWrite, errorWrite})
            win32::SetHandleInformation(handle, win32::kHandleFlagInherit, win32::kHandleFlagInherit);
        win32::STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = win32::kStartfUseStdHandles;
        startup.hStdInput = inputRead;
        startup.hStdOutput = outputWrite;
        startup.hStdError = errorWrite;
        // CreateProcessW may write into the command line, so it gets the string's own modifiable
        // buffer.
        created = win32::CreateProcessW(
            request.program.c_str(), commandLine.data(), nullptr, nullptr, 1,
            win32::kCreateUnicodeEnvironment, environment.data(),
            request.workingFolder.empty() ? nullptr : request.workingFolder.c_str(), &startup, &information);
        if (!created)
            fail("CreateProcessW");
        for (win32::HANDLE handle : {inputRead, outputWrite, errorWrite})
            win32::SetHandleInformation(handle, win32::kHandleFlagInherit, 0);
    }
    // The child's ends belong to the child now.
    for (win32::HANDLE handle : {inputRead, outputWrite, errorWrite})
        if (handle && handle != win32::kInvalidHandle)
            win32::CloseHandle(handle);
    // The child's ends are closed by now, so a failure leaves just the parent's ends to release.
    if (!created) {
        win32::CloseHandle(inputWrite);
        if (outputRead)
            win32::CloseHandle(outputRead);
        return false;
    }
    // Nothing uses the main thread's handle, and closing it does not affect the thread.
    win32::CloseHandle(information.hThread);
    m_handles->process = information.hProcess;
    m_handles->id = information.dwProcessId;
    m_handles->input = inputWrite;
    m_handles->output = outputRead;
    return true;
}

const std::string& SystemProcess::Failure() const {
    return m_handles->failure;
}

unsigned long SystemProcess::Id() const {
    return m_handles->id;
}

// Returns the number of bytes read, 0 when the output has ended or has no pipe, and -1 when the
// limit passes first.
long SystemProcess::Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) {
    if (!m_handles->output)
        return 0;
    // Anonymous pipes cannot be waited on: look for bytes until some come or the limit passes.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        win32::DWORD available = 0;
        if (!win32::PeekNamedPipe(m_handles->output, nullptr, 0, nullptr, &available, nullptr))
            return 0; // the child's end is closed: its output has ended
        if (available > 0)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        win32::Sleep(2);
    }
    // Bytes are known to be waiting, so this returns with what is there, up to a megabyte, instead
    // of blocking past the limit.
    win32::DWORD read = 0;
    if (!win32::ReadFile(m_handles->output, buffer,
                         static_cast<win32::DWORD>(std::min<std::size_t>(size, 1 << 20)), &read, nullptr))
        return 0;
    return static_cast<long>(read);
}

bool SystemProcess::Write(const char* bytes, std::size_t size) {
    // A write may take fewer bytes than asked, so the rest is sent in further rounds. It can block
    // while the pipe is full and the child does not read.
    while (m_handles->input && size > 0) {
        win32::DWORD written = 0;
        if (!win32::WriteFile(m_handles->input, bytes, static_cast<win32::DWORD>(size), &written, nullptr) ||
            written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return m_handles->input != nullptr;
}

void SystemProcess::CloseInput() {
    if (m_handles->input)
        win32::CloseHandle(m_handles->input);
    // Null makes a second call harmless, such as the destructor's after an explicit close.
    m_handles->input = nullptr;
}

// False means the process was not seen to end within the limit. With no process it returns true
// but leaves exited and exitCode untouched.
bool SystemProcess::WaitFor(std::chrono::milliseconds limit, bool& exited, int& exitCode) {
    if (!m_handles->process)
        return true;
    if (win32::WaitForSingleObject(m_handles->process, static_cast<win32::DWORD>(limit.count())) !=
        win32::kWaitObject0)
        return false;
    win32::DWORD code = 0;
    win32::GetExitCodeProcess(m_handles->process, &code);
    exited = true;
    // Codes above the int range turn negative: 0xC0000005, an access violation, becomes
    // -1073741819.
    exitCode = static_cast<int>(code);
    return true;
}

long SystemProcess::PeakMemoryKilobytes() {
    win32::PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // The open handle allows asking even after the child has exited. If the query fails, the
    // highest figure seen so far is returned.
    if (m_handles->process && win32::K32GetProcessMemoryInfo(m_handles->process, &counters, sizeof counters))
        m_handles->peakKilobytes =
            std::max(m_handles->peakKilobytes, static_cast<long>(counters.PeakWorkingSetSize / 1024));
    return m_handles->peakKilobytes;
}

void SystemProcess::Kill() {
    // Termination is only requested here; WaitFor tells when it is complete, and then reports
    // 57005 (0xDEAD) if this call ended the process.
    if (m_handles->process)
        win32::TerminateProcess(m_handles->process, 0xDEAD);
}

} // namespace testsupport::detail
