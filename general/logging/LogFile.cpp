#include "general/logging/LoggerState.h"

#include "platform/files/File.h"
#include "platform/system/LastError.h"

#include <string>

namespace logging_detail {

bool AppendLinesToLogFile(const char16_t* path, std::span<const std::u16string_view> lines) {
    if (!path || path[0] == 0)
        return false;
    using namespace platform;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LONG high = 0;
    const DWORD low = SetFilePointer(file, 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        CloseHandle(file);
        return true;
    }
    // One write per line: mark (when the file is empty), text, and the line end.
    bool empty = low == 0 && high == 0;
    std::string bytes;
    for (const std::u16string_view text : lines) {
        bytes.clear();
        bytes.reserve(2 * text.size() + 4);
        auto put = [&bytes](char16_t unit) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        };
        if (empty)
            put(0xFEFF);
        const bool endsLine = !text.empty() && text.back() == u'\n';
        for (char16_t unit : endsLine ? text.substr(0, text.size() - 1) : text)
            put(unit);
        if (endsLine) {
            put(u'\r');
            put(u'\n');
        }
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            break; // the rest is abandoned with this line
        empty = false;
    }
    CloseHandle(file);
    return true;
}

void AppendLineToLogFile(const char16_t* path, std::u16string_view line) {
    AppendLinesToLogFile(path, std::span<const std::u16string_view>(&line, 1));
}

} // namespace logging_detail
