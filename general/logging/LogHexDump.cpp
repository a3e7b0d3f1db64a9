#include "general/logging/LogAttachments.h"
#include "general/logging/LoggerState.h"

#include "platform/system/Console.h"

#include <algorithm>
#include <vector>

namespace logging_detail {
namespace {

constexpr std::size_t kBytesPerLine = 16;

std::vector<std::u16string> HexDumpLines(const void* bytes, std::size_t count) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::vector<std::u16string> lines;
    if (!data)
        return lines;
    for (std::size_t offset = 0; offset < count; offset += kBytesPerLine) {
        const std::size_t n = std::min(kBytesPerLine, count - offset);
        std::u16string hex;
        std::u16string characters;
        platform::AppendFormatW(hex, u"%08X  ", static_cast<DWORD>(offset));
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char byte = data[offset + i];
            platform::AppendFormatW(hex, u"%02X ", byte);
            characters.push_back(byte < 32 ? u'.' : static_cast<char16_t>(byte));
        }
        hex.append(3 * (kBytesPerLine - n), u' ');
        lines.push_back(platform::FormatW(u"%s    %s\n", hex, characters));
    }
    return lines;
}

} // namespace
} // namespace logging_detail

using namespace logging_detail;

void LogHexDump(const void* bytes, std::size_t count) {
    const std::vector<std::u16string> lines = HexDumpLines(bytes, count);
    if (lines.empty())
        return;
    const std::vector<std::u16string_view> views(lines.begin(), lines.end());
    // Under the logger lock, unlike a bare append: without it the dump and another process's line
    // could be written at the same end of the file and overwrite each other.
    LoggerLock lock;
    AppendLinesToLogFile(g_logger.logFilePath, views);
}

void ConsoleHexDump(const void* bytes, std::size_t count) {
    for (const std::u16string& line : HexDumpLines(bytes, count))
        platform::WriteConsoleText(line);
}
