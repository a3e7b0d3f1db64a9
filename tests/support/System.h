// Facts about the running test program and the system it runs on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// True in the Windows build (for the few tests that hold only on one system and skip on the other).
bool IsWindows();

unsigned long ProcessId();

// The running executable.
std::filesystem::path SelfPath();

// True on Windows when the system is Wine (which tells programs through an export of its ntdll).
bool RunningUnderWine();

// The exit code that a parent sees for a program whose main returned `returned` (POSIX keeps its
// low eight bits: -1 becomes 255; Windows keeps all 32).
int ExitCodeSeenByParent(int returned);

// The program's command-line arguments as UTF-8 (Windows hands main the ANSI code page's form).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Whether this process may make objects of the machine's namespace ("Global\NAME"): on unix only
// root may, on Windows accounts with the right to make global objects.
bool MayMakeMachineWideObjects();

// The most memory this process has held so far, in KiB (resident set; working set on Windows).
long PeakMemoryKilobytes();

// The device that takes every byte written to it and keeps none.
std::filesystem::path NullDevice();

// Gives the owner the right to change and remove everything below `path` (tests take rights away to
// provoke failures; the folder must still go at the end).
void MakeRemovable(const std::filesystem::path& path);

} // namespace testsupport
