// The running process.
#pragma once

#include "platform/Types.h"

#include <string>
#include <vector>

namespace platform {

DWORD GetCurrentProcessId();

// Full path of the running executable (empty when it cannot be read).
std::u16string GetModuleFileNameText();

// Ends the process at once, as a kill from outside would: nothing is flushed, no destructor runs.
// On unix by SIGKILL; on Windows by TerminateProcess with the exit code kKilledExitCode.
[[noreturn]] void KillCurrentProcess();
constexpr UINT kKilledExitCode = 0xDEAD;

} // namespace platform

namespace platform {

// Hands memory that the process has freed back to the system, so that a large structure released
// before the next large allocation does not keep its pages resident.
void ReleaseFreedMemory();

} // namespace platform

namespace platform {

// The program's command-line arguments as UTF-8, whatever form the system hands them to main in
// (the ANSI code page on Windows, where they are read again from the UTF-16 command line). Values()
// has argc entries and a null after them; it lives as long as this object.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    char** Values() { return m_pointers.data(); }

private:
    std::vector<std::string> m_values;
    std::vector<char*> m_pointers;
};

} // namespace platform
