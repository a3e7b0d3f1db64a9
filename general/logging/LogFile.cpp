#include "general/logging/LoggerState.h"

#include "platform/files/File.h"
#include "platform/system/LastError.h"

#include <string>

namespace logging_detail {

void AppendLineToLogFile(const char16_t* path, std::u16string_view line) {
    if (!path || path[0] == 0)
        return;
    using namespace platform;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LONG high = 0;
    const DWORD low = SetFilePointer(file, 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        CloseHandle(file);
        return;
    }
    // One write per line: mark (when the file is empty), text, and the line end.
    std::string bytes;
    bytes.reserve(2 * line.size() + 4);
    auto put = [&bytes](char16_t unit) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    };
    if (low == 0 && high == 0)
        put(0xFEFF);
    const bool endsLine = !line.empty() && line.back() == u'\n';
    for (char16_t unit : endsLine ? line.substr(0, line.size() - 1) : line)
        put(unit);
    if (endsLine) {
        put(u'\r');
        put(u'\n');
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace logging_detail
