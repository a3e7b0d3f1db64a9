// The commands of propset that read an inventory file: report and check-gpd.
#pragma once

#include <string_view>

bool IsInventoryCommand(std::string_view name);

// `argv[0]` is the command name. Returns the exit status (see the usage text of main.cpp).
int RunInventoryCommand(int argc, char** argv);
