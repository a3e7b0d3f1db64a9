// Console output: UTF-16 text written to standard output as UTF-8.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// Writes the text to standard output and flushes it, so that lines keep their order with what other
// parts of the program write to standard error.
void WriteConsoleText(std::u16string_view text);

// Writes UTF-8 text to standard output as it stands and flushes it: a console shows it (on Windows
// as UTF-16 text), while a file or a pipe gets exactly these bytes, with no line end changed.
void WriteStandardOutput(std::string_view utf8);

// How many columns wide the terminal (console window) is that standard output shows on; nothing
// when standard output goes to a file or a pipe, or the width cannot be learnt.
std::optional<int> ConsoleColumns();

} // namespace platform
