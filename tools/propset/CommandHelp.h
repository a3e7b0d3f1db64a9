// What `propset COMMAND --help` prints: the command's usage and what it does.
#pragma once

#include <string_view>

// The help text of `command`, ending in a line feed; null for a name that is no command.
const char* CommandHelp(std::string_view command);

// True when the words after the command name ask for its help: "--help" or "-h" before any "--".
bool AsksForHelp(int argc, char** argv);
