// hlog hexdump: a file's bytes as the logger dumps them.
#include "tools/hlog/HlogCommands.h"

#include "general/logging/LogAttachments.h"
#include "platform/files/File.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

int RunHexdumpCommand(const std::vector<std::string>& args) {
    using namespace platform;
    if (args.size() != 1) {
        ReportError("hexdump takes one FILE");
        return kExitUsage;
    }
    const std::u16string path = Utf8ToUtf16(args[0]);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string bytes;
    bool ok = file != INVALID_HANDLE_VALUE;
    while (ok) {
        char chunk[65536];
        DWORD read = 0;
        ok = ReadFile(file, chunk, sizeof chunk, &read, nullptr) != FALSE;
        if (!ok || read == 0)
            break;
        bytes.append(chunk, read);
    }
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!ok) {
        std::u16string reason;
        FormatSystemMessage(error, reason);
        while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r'))
            reason.pop_back();
        ReportError("cannot read " + args[0] + ": " + Utf16ToUtf8(reason));
        return kExitFailure;
    }
    ConsoleHexDump(bytes.data(), bytes.size());
    return kExitSuccess;
}
