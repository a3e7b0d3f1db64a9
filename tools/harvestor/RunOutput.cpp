/*
 * Builds the strings that a caller prints around a run: the console level asked for or a complaint
 * about its value, and the closing summary. Neither function prints or keeps state. The variable's
 * text, the printer names and the failure text pass through OneLine, so a line break inside one
 * shows as \x0A and cannot split the line.
 */
#include "tools/harvestor/RunOutput.h"

#include "platform/text/Utf.h"

#include <cstdio>

namespace {

// A text for one line: each control character as \xHH, as the log lines show them.
std::string OneLine(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative and
        // count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::optional<platform::DWORD> ConsoleLevelFromVariable(const char* value, std::string& complaint) {
    complaint.clear();
    if (!value)
        return std::nullopt;
    const std::string text = value;
    // Exactly one digit: "3" gives 3, while "", "03" and "7" all end in the complaint.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6')
        return static_cast<platform::DWORD>(text[0] - '0');
    const std::string shown = OneLine(text.substr(0, 40));
    complaint = std::string("harvestor: ") + kLogLevelVariable + " is \"" + shown +
                (text.size() > 40 ? "..." : "") +
                "\", not a level from 0 to 6: the console gets every line\n";
    return std::nullopt;
}

std::string RunSummaryLine(std::size_t recorded, const std::vector<SkippedPrinter>& skipped, bool written,
                           const std::string& failure) {
    std::string line = "harvestor: " + std::to_string(recorded) +
                       (recorded == 1 ? " printer " : " printers ") + (written ? "recorded" : "collected") +
                       ", ";
    if (skipped.empty()) {
        line += "none skipped";
    } else {
        line += std::to_string(skipped.size()) + " skipped: ";
        for (std::size_t i = 0; i < skipped.size(); ++i) {
            if (i)
                line += ", ";
            line += OneLine(platform::Utf16ToUtf8(skipped[i].name)) + " (" +
                    platform::Utf16ToUtf8(skipped[i].reason) + ")";
        }
    }
    // The skipped list stays in the line even when writing failed.
    if (!written)
        line += failure.empty() ? "; the inventory file could not be written (the log says why)"
                                : "; " + OneLine(failure);
    return line + "\n";
}
