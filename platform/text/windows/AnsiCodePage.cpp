/*
 * Converts between UTF-16 and the system's ANSI code page with two Win32 calls per direction: the
 * first measures, the second fills a string of exactly that size. Text too long for the API's int
 * lengths goes through the UTF-8 converters instead.
 */
#include "platform/text/Utf.h"

#include "platform/system/windows/Win32.h"

#include <climits>

namespace platform {

std::string WideToAnsi(std::u16string_view text) {
    std::string narrow;
    // Empty text returns early because the API reports a zero length as an error.
    if (text.empty() || text.size() > INT_MAX / 4)
        return text.empty() ? narrow : Utf16ToUtf8(text);
    const int length = static_cast<int>(text.size());
    const int needed = win32::WideCharToMultiByte(win32::kCodePageAnsi, 0, win32::Wide(text.data()), length,
                                                  nullptr, 0, nullptr, nullptr);
    // A failed measurement gives an empty string, the same result as empty input.
    if (needed <= 0)
        return narrow;
    narrow.resize(static_cast<std::size_t>(needed));
    win32::WideCharToMultiByte(win32::kCodePageAnsi, 0, win32::Wide(text.data()), length, narrow.data(),
                               needed, nullptr, nullptr);
    return narrow;
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string wide;
    if (text.empty() || text.size() > INT_MAX / 2)
        return text.empty() ? wide : Utf8ToUtf16(text);
    const int length = static_cast<int>(text.size());
    const int needed = win32::MultiByteToWideChar(win32::kCodePageAnsi, 0, text.data(), length, nullptr, 0);
    if (needed <= 0)
        return wide;
    wide.resize(static_cast<std::size_t>(needed));
    win32::MultiByteToWideChar(win32::kCodePageAnsi, 0, text.data(), length, win32::Wide(wide.data()),
                               needed);
    return wide;
}

} // namespace platform
