// hlog hexdump: a file's bytes as the logger dumps them, read and printed a piece at a time.
#include "tools/hlog/HlogCommands.h"

#include "general/logging/LogAttachments.h"
#include "platform/files/File.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <cstdint>
#include <vector>

int RunHexdumpCommand(const std::vector<std::string>& args) {
    using namespace platform;
    if (args.size() != 1) {
        ReportError("hexdump takes one FILE");
        return kExitUsage;
    }
    const std::u16string path = Utf8ToUtf16(args[0]);
    const ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    bool ok = static_cast<bool>(file);
    // Pieces of whole lines: every one but the last holds a multiple of 16 bytes, so that the
    // offsets and lines are those of one dump of the whole file.
    constexpr DWORD kPieceBytes = 64 * 1024;
    std::vector<char> piece(kPieceBytes);
    std::size_t held = 0;
    std::uint64_t offset = 0;
    while (ok) {
        DWORD read = 0;
        ok = ReadFile(file.Get(), piece.data() + held, static_cast<DWORD>(kPieceBytes - held), &read,
                      nullptr) != FALSE;
        if (!ok || read == 0)
            break;
        held += read;
        const std::size_t whole = held - held % 16;
        ConsoleHexDump(piece.data(), whole, offset);
        offset += whole;
        std::copy(piece.begin() + static_cast<long>(whole), piece.begin() + static_cast<long>(held),
                  piece.begin());
        held -= whole;
    }
    const DWORD error = GetLastError();
    if (!ok) {
        std::u16string reason;
        FormatSystemMessage(error, reason);
        while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r'))
            reason.pop_back();
        ReportError("cannot read " + args[0] + ": " + Utf16ToUtf8(reason));
        return kExitFailure;
    }
    ConsoleHexDump(piece.data(), held, offset);
    return kExitSuccess;
}
