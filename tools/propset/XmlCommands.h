// The XML commands of propset: show, write and filter.
#pragma once

#include <string_view>

bool IsXmlCommand(std::string_view name);

// `args` are the command's words after "propset": args[0] is the command name. Returns the exit
// status: 0 on success, 1 after one line on standard error for every failure.
int RunXmlCommand(int argc, char** argv);
