#include "platform/system/windows/Win32.h"

#include "platform/system/LastError.h"

namespace platform::win32 {

HANDLE SystemHandleOf(::platform::HANDLE handle) {
    auto* system = handle && handle != INVALID_HANDLE_VALUE ? dynamic_cast<SystemHandle*>(handle) : nullptr;
    if (!system) {
        ::platform::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return system->Get();
}

bool SystemMessageText(DWORD code, std::u16string& text) {
    constexpr DWORD kAllocateBuffer = 0x00000100;
    constexpr DWORD kIgnoreInserts = 0x00000200;
    constexpr DWORD kFromSystem = 0x00001000;
    constexpr DWORD kEnglishUs = 0x0409; // the texts other systems show, and the ones tests compare
    text.clear();
    const DWORD saved = GetLastError();
    wchar_t* buffer = nullptr;
    for (DWORD language : {kEnglishUs, DWORD{0}}) {
        const DWORD length = FormatMessageW(kAllocateBuffer | kIgnoreInserts | kFromSystem, nullptr, code,
                                            language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (length > 0 && buffer) {
            text.assign(Units(buffer), length);
            LocalFree(buffer);
            break;
        }
    }
    SetLastError(saved);
    if (text.empty())
        return false;
    // Every system text ends in one line end, as the table of the unix build does.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
        text.pop_back();
    text += u"\r\n";
    return true;
}

} // namespace platform::win32
