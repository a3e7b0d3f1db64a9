// The commands of propset that make replica queues of inventoried printers: ppd (a PPD file per
// printer record) and, on systems with CUPS, replicate (the queues themselves).
#pragma once

#include <string_view>

bool IsReplicaCommand(std::string_view name);

// `argv[0]` is the command name. Returns the exit status (see the usage text of main.cpp).
int RunReplicaCommand(int argc, char** argv);
