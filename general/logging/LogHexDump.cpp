#include "general/logging/LogAttachments.h"
#include "general/logging/LoggerState.h"

#include "platform/system/Console.h"
#include "platform/text/Hex.h"

#include <algorithm>
#include <string>

namespace logging_detail {
namespace {

constexpr std::size_t kBytesPerLine = 16;
constexpr std::size_t kConsoleBatchUnits = 32 * 1024;

// Makes the lines of a hex dump one at a time in one reused buffer, so that a dump of any size
// takes the memory of one line.
class HexDumpLineMaker {
public:
    HexDumpLineMaker(const void* bytes, std::size_t count, std::uint64_t firstOffset)
        : m_data(static_cast<const unsigned char*>(bytes)), m_count(bytes ? count : 0),
          m_firstOffset(firstOffset) {}

    // The next line, "\n" included; the view is valid until the next call. False after the last.
    bool Next(std::u16string_view& line) {
        if (m_position >= m_count)
            return false;
        const std::size_t n = std::min(kBytesPerLine, m_count - m_position);
        m_line.clear();
        // "%08X  " of the offset (as a 32-bit value), "%02X " for each byte.
        const auto offset = static_cast<DWORD>(m_firstOffset + m_position);
        for (int shift = 28; shift >= 0; shift -= 4)
            m_line.push_back(platform::HexDigit<char16_t>(offset >> shift));
        m_line.append(u"  ");
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char byte = m_data[m_position + i];
            m_line.push_back(platform::HexDigit<char16_t>(byte >> 4));
            m_line.push_back(platform::HexDigit<char16_t>(byte));
            m_line.push_back(u' ');
        }
        m_line.append(3 * (kBytesPerLine - n), u' ');
        m_line.append(u"    ");
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char byte = m_data[m_position + i];
            m_line.push_back(byte < 32 ? u'.' : static_cast<char16_t>(byte));
        }
        m_line.push_back(u'\n');
        m_position += n;
        line = m_line;
        return true;
    }

private:
    const unsigned char* m_data;
    std::size_t m_count;
    std::uint64_t m_firstOffset;
    std::size_t m_position = 0;
    std::u16string m_line;
};

} // namespace
} // namespace logging_detail

using namespace logging_detail;

void LogHexDump(const void* bytes, std::size_t count) {
    if (!bytes || count == 0)
        return;
    // Under the logger lock, unlike a bare append: the dump's lines stay together in the file.
    LoggerLock lock;
    LogFileAppender file(g_logger.logFilePath);
    HexDumpLineMaker lines(bytes, count, 0);
    for (std::u16string_view line; lines.Next(line);)
        file.Add(line);
}

void ConsoleHexDump(const void* bytes, std::size_t count, std::uint64_t firstOffset) {
    HexDumpLineMaker lines(bytes, count, firstOffset);
    std::u16string batch;
    for (std::u16string_view line; lines.Next(line);) {
        batch.append(line);
        if (batch.size() >= kConsoleBatchUnits) {
            platform::WriteConsoleText(batch);
            batch.clear();
        }
    }
    if (!batch.empty())
        platform::WriteConsoleText(batch);
}
