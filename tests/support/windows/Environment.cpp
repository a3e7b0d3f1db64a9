/*
 * Reads and changes this process's environment variables as UTF-8 text. Writes go to the C
 * runtime's copy and then to the system's, while reads ask the system's.
 */
#include "tests/support/Environment.h"

#include "tests/support/windows/WideText.h"
#include "tests/support/windows/Win32Calls.h"

namespace testsupport {

std::optional<std::string> GetVariable(const std::string& name) {
    const std::wstring wideName = WideText(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // A length of 0 means an empty value or a missing variable, and only a freshly cleared
        // error code tells them apart.
        win32::SetLastError(0);
        const win32::DWORD length = win32::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                                   static_cast<win32::DWORD>(value.size()));
        if (length == 0)
            return win32::GetLastError() == 0 ? std::optional<std::string>("") : std::nullopt;
        // A value of 256 characters returns 257, terminator included, so the buffer grows and the
        // second call returns 256.
        if (length < value.size()) {
            value.resize(length);
            return Utf8Text(value.c_str());
        }
        value.resize(length);
    }
}

void SetVariable(const std::string& name, const std::string& value) {
    const std::wstring wideName = WideText(name);
    const std::wstring wideValue = WideText(value);
    // The C runtime's copy cannot hold an empty value (putting one removes the variable).
    win32::_wputenv_s(wideName.c_str(), wideValue.c_str());
    // Must come second: putting an empty value above also removes the system's variable, and this
    // call restores it as empty.
    win32::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
}

void UnsetVariable(const std::string& name) {
    const std::wstring wideName = WideText(name);
    win32::_wputenv_s(wideName.c_str(), L"");
    win32::SetEnvironmentVariableW(wideName.c_str(), nullptr);
}

} // namespace testsupport
