// The user's own printing defaults: the lpoptions files that libcups reads, "Dest QUEUE opt=value
// ..." and "Default QUEUE opt=value ..." lines, first the system's file ($CUPS_SERVERROOT/lpoptions,
// else /etc/cups/lpoptions), then the user's ($HOME/.cups/lpoptions), whose options win. Lines for
// an instance ("QUEUE/instance") are left out: the spooler lists queues, not instances.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using CupsOptionList = std::vector<std::pair<std::string, std::string>>;

// Options by queue name folded to lower case (CUPS queue names ignore letter case). A queue that
// appears only in lines without options has no entry.
using CupsUserOptions = std::map<std::string, CupsOptionList>;

// Adds the lines of one file's text to `options`; a later value of an option replaces the earlier.
void AddLpoptionsText(std::string_view text, CupsUserOptions& options);

// The files libcups reads, in the order it reads them, from the environment.
std::vector<std::string> LpoptionsFiles();

// Reads `files` in order; a file that cannot be read adds nothing.
CupsUserOptions ReadLpoptionsFiles(const std::vector<std::string>& files);

std::string FoldQueueName(std::string_view name);

} // namespace platform
