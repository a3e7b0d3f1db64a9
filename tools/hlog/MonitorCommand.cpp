// hlog monitor: the monitor process of a component. It creates the trigger event that the logger
// sets after storing a level 1 or 2 message in the notification block (LogMonitor), and prints each
// one.
#include "tools/hlog/HlogCommands.h"

#include "general/logging/LogAttachments.h"
#include "general/logging/LogMonitor.h"
#include "general/logging/Logger.h"
#include "platform/system/Console.h"
#include "platform/system/LastError.h"
#include "platform/text/Format.h"
#include "platform/text/Utf.h"

#include <algorithm>

namespace {

using namespace platform;

// Takes the error code first, because the calls that build the text may set another. The trailing
// line ends of the system's text go before the hint is added, so that both stay on one line.
std::string ErrorText() {
    const DWORD error = GetLastError();
    std::u16string text;
    FormatSystemMessage(error, text);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.pop_back();
    if (error == ERROR_ACCESS_DENIED)
        text += u" (the block and the trigger event are machine-wide objects: making them may need "
                u"administrative rights)";
    return Utf16ToUtf8(text);
}

// One line per notification: the flags word, the message id and the text, which loses its final
// line end and has line breaks inside turned into spaces.
std::u16string NotificationLine(const LogNotifyBlock& block) {
    // The search stops after 512 units, so a text that fills the array without a terminator is
    // still bounded.
    const char16_t* end = std::find(block.text, block.text + 512, u'\0');
    std::u16string text(block.text, end);
    // Trimming comes before the replacement: a final line end must vanish, not turn into a space.
    // "a\r\nb\r\n" becomes "a", two spaces and "b".
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
        text.pop_back();
    std::replace_if(
        text.begin(), text.end(), [](char16_t c) { return c == u'\n' || c == u'\r'; }, u' ');
    return FormatW(u"0x%08X %u %s\n", block.flags, block.messageId, text);
}

} // namespace

int RunMonitorCommand(const std::vector<std::string>& args) {
    std::string componentText;
    long long count = 0; // 0: no end
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Every option here takes a value, so a last word standing alone is refused before its
        // name is looked at.
        if (i + 1 >= args.size()) {
            ReportError("option " + args[i] + " needs a value");
            return kExitUsage;
        }
        if (args[i] == "--component") {
            componentText = args[++i];
        } else if (args[i] == "--count") {
            // The index moves on inside the call, so args[i] in the message below is already the
            // value. The minimum of 1 keeps 0 free to mean "no end".
            if (!ParseNumber(args[++i], 1, 0x7FFFFFFF, count)) {
                ReportError("--count takes a number from 1 up, not '" + args[i] + "'");
                return kExitUsage;
            }
        } else {
            ReportError("unknown option " + args[i]);
            return kExitUsage;
        }
    }
    if (componentText.empty()) {
        ReportError("monitor needs --component NAME");
        return kExitUsage;
    }
    const std::u16string component = Utf8ToUtf16(componentText);
    const std::u16string blockName = LogNotifyBlockName(component);
    // The limit is on the block's name, which is derived from the component, not on the
    // component's own length.
    if (blockName.size() >= 260) {
        ReportError("the component name is too long");
        return kExitUsage;
    }

    LogMonitor monitor;
    if (!monitor.Open(component)) {
        if (monitor.WhatIsMissing() == LogMonitor::Missing::Block)
            ReportError("cannot open the notification block of " + componentText + ": " + ErrorText());
        else
            ReportError("cannot create the trigger event of " + componentText + ": " + ErrorText());
        return kExitFailure;
    }
    // Comes only after Open has succeeded, so this line tells a reader of the output that
    // monitoring has begun.
    WriteConsoleText(u"Monitoring " + component + u"\n");

    // A notification counts once it is printed; with --count 2 the loop ends after the second line
    // without waiting for a third.
    for (long long received = 0; count == 0 || received < count; ++received) {
        LogNotifyBlock notification;
        if (!monitor.Next(notification)) {
            ReportError("waiting for the trigger event failed: " + ErrorText());
            return kExitFailure;
        }
        WriteConsoleText(NotificationLine(notification));
    }
    return kExitSuccess;
}
