#include "tests/support/HostProgram.h"

#include "tests/support/Process.h"
#include "tests/support/System.h"
#include "tests/support/TempFolder.h"
#include "tests/support/windows/WideText.h"
#include "tests/support/windows/Win32Calls.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace testsupport {
namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wine's own export that names the Linux file behind a Windows path.
using UnixFileName = char* (*)(const wchar_t*);

} // namespace

std::string HostPath(const std::filesystem::path& path) {
    void* kernel32 = win32::GetModuleHandleW(L"kernel32.dll");
    const auto convert = reinterpret_cast<UnixFileName>(
        kernel32 ? win32::GetProcAddress(kernel32, "wine_get_unix_file_name") : nullptr);
    if (!convert)
        return path.string();
    char* unixPath = convert(std::filesystem::absolute(path).wstring().c_str());
    if (!unixPath)
        return path.string();
    std::string converted = unixPath;
    win32::HeapFree(win32::GetProcessHeap(), 0, unixPath);
    return converted;
}

HostResult RunHostProgram(const std::vector<std::string>& command) {
    HostResult result;
    if (!RunningUnderWine() || command.empty())
        return result;
    TempFolder files("harvestor-host");
    const std::string output = HostPath(files / "output");
    const std::string status = HostPath(files / "status");
    // sh -c SCRIPT sh COMMAND...: the command's words reach it as they are, without a second parse.
    const std::string script = "PATH=/usr/bin:/bin; export PATH; \"$@\" >'" + output + "' 2>&1; echo $? >'" +
                               status + ".part' && mv '" + status + ".part' '" + status + "'";
    std::vector<std::string> args{"-c", script, "sh"};
    args.insert(args.end(), command.begin(), command.end());
    ChildProcess shell;
    if (!shell.Start("Z:\\bin\\sh", args))
        return result;
    // A safety limit only, so that a program that never ends fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!std::filesystem::exists(files / "status")) {
        if (std::chrono::steady_clock::now() > deadline)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.ran = true;
    result.exitCode = std::stoi("0" + ReadText(files / "status"));
    result.output = ReadText(files / "output");
    return result;
}

} // namespace testsupport
