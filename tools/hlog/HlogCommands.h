// The commands of hlog, a tool for people who run components that log.
#pragma once

#include <string>
#include <vector>

// Exit codes of every command.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1; // the command ran and failed
constexpr int kExitUsage = 2;   // the command line was wrong

// Each takes the arguments that follow the command's name.
int RunWriteCommand(const std::vector<std::string>& args);
int RunMonitorCommand(const std::vector<std::string>& args);
int RunHexdumpCommand(const std::vector<std::string>& args);

// Writes "hlog: <text>\n" to standard error.
void ReportError(const std::string& text);

// Parses a whole decimal number within [minimum, maximum]; false for anything else.
bool ParseNumber(const std::string& text, long long minimum, long long maximum, long long& value);
