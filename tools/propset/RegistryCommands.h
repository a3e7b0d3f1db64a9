// The registry commands of propset: reg-write, reg-read, reg-set and reg-delete.
#pragma once

// `args` are the command's words after "propset": args[0] is the command name. Returns the exit
// status: 0 on success, 1 after one line on standard error for every failure.
int RunRegistryCommand(int argc, char** argv);
