// hlog write: lines into a component's log file, with its size limit and rotation.
#include "tools/hlog/HlogCommands.h"

#include "general/logging/LogAttachments.h"
#include "general/logging/LogRotation.h"
#include "general/logging/Logger.h"
#include "platform/files/File.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <optional>

namespace {

constexpr int kDefaultBackupMode = 4; // as the registry set-up uses

// What the command line asked for. The two optionals keep "not given" apart from a given 0, which
// the rotation set-up in RunWriteCommand depends on.
struct WriteOptions {
    std::string component;
    std::string file;
    DWORD level = LogLevelInfo;
    std::optional<DWORD> maxSize;
    std::optional<int> mode;
    std::vector<std::string> texts;
};

// Reports the first mistake itself and returns false, so the caller only has to pick the exit
// code. A repeated option overwrites the earlier value, while texts add up in their order.
bool ParseWriteOptions(const std::vector<std::string>& args, WriteOptions& options) {
    bool haveComponent = false;
    bool haveFile = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // The "--" itself is dropped and all words after it become texts, so "-- --level" logs
            // "--level".
            options.texts.insert(options.texts.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // Only a leading "--" marks an option; a word such as "-5" is a text.
        if (arg.rfind("--", 0) != 0) {
            options.texts.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) {
            ReportError("option " + arg + " needs a value");
            return false;
        }
        // The next word is taken as the value whatever it looks like, which is what lets "--mode
        // -1" through.
        const std::string& value = args[++i];
        long long number = 0;
        if (arg == "--component") {
            options.component = value;
            haveComponent = true;
        } else if (arg == "--file") {
            options.file = value;
            haveFile = true;
        } else if (arg == "--level") {
            if (!ParseNumber(value, 0, LogLevelVerbose, number)) {
                ReportError("--level takes a level from 0 to 6, not '" + value + "'");
                return false;
            }
            options.level = static_cast<DWORD>(number);
        } else if (arg == "--max-size") {
            // The upper bound is the largest DWORD, so the cast below loses nothing.
            if (!ParseNumber(value, 0, 0xFFFFFFFFLL, number)) {
                ReportError("--max-size takes a number of bytes from 0 to 4294967295, not '" + value + "'");
                return false;
            }
            options.maxSize = static_cast<DWORD>(number);
        } else if (arg == "--mode") {
            if (!ParseNumber(value, -2147483648LL, 2147483647LL, number)) {
                ReportError("--mode takes a backup mode (a whole number), not '" + value + "'");
                return false;
            }
            options.mode = static_cast<int>(number);
        } else {
            ReportError("unknown option " + arg);
            return false;
        }
    }
    if (!haveComponent || options.component.empty() || !haveFile || options.file.empty()) {
        ReportError("write needs --component NAME and --file PATH");
        return false;
    }
    return true;
}

} // namespace

int RunWriteCommand(const std::vector<std::string>& args) {
    WriteOptions options;
    if (!ParseWriteOptions(args, options))
        return kExitUsage;
    const std::u16string path = platform::Utf8ToUtf16(options.file);
    const std::u16string component = platform::Utf8ToUtf16(options.component);
    // Counted after the conversion, in UTF-16 units: an "é" is two bytes on the command line but
    // one unit here.
    if (path.size() >= 260) {
        ReportError("the log file path is longer than 259 units: " + options.file);
        return kExitUsage;
    }
    // The logger drops lines it cannot write without a word; the tool says so before it starts.
    if (!CanAppendToLogFile(path.c_str())) {
        std::u16string reason;
        platform::FormatSystemMessage(platform::GetLastError(), reason);
        ReportError("cannot write to " + options.file + ": " + platform::Utf16ToUtf8(reason));
        return kExitFailure;
    }
    // Every level reaches the file; nothing is printed.
    SetFileLogLevel(LogLevelVerbose);
    AttachLogFile(path.c_str(), component.c_str());
    if (options.maxSize)
        SetLogMaxSize(*options.maxSize);
    // A limit other than 0, or any mode, switches rotation on. "--max-size 1000" alone uses mode
    // 4, "--max-size 0" alone sets no archive, and "--mode 3" alone leaves the size limit
    // untouched.
    if ((options.maxSize && *options.maxSize != 0) || options.mode) {
        const std::u16string archive = MakeArchivePath(path);
        SetLogBackup(archive.c_str(), options.mode.value_or(kDefaultBackupMode));
    }
    // A line that cannot be written whole ends the command: the lines after it are not tried.
    auto lost = [&options]() {
        // Asked after each line, because LogMessage's result tells nothing here. An error of 0
        // means that nothing was lost.
        const platform::DWORD error = TakeLogFileWriteError();
        if (error == 0)
            return false;
        std::u16string reason;
        // When the system has no text for the code, the number itself is reported, so the message
        // never ends without a reason.
        if (!platform::FormatSystemMessage(error, reason))
            reason = u"system error " + platform::AsciiToWide(std::to_string(error));
        while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r'))
            reason.pop_back();
        ReportError("cannot write to " + options.file + ": " + platform::Utf16ToUtf8(reason));
        return true;
    };
    TakeLogFileWriteError(); // what happened before the first line is not a line's
    for (const std::string& text : options.texts) {
        // The text is an argument and not the format, so a "%" in it is logged as it stands.
        LogMessage(options.level, 0, 0, u"%s\n", platform::Utf8ToUtf16(text));
        if (lost())
            return kExitFailure;
    }
    // The last line may have taken the file past its limit, with no further line to follow it.
    // This runs even when no text was given.
    CheckLogSize();
    // Asks once more, so that a write error left by the size check also gives the failure code.
    return lost() ? kExitFailure : kExitSuccess;
}
