// What a CUPS server says of its queues, asked once for all of them (CUPS-Get-Printers, only the
// attributes used): identity, and the job defaults set on each queue itself.
//
// A queue's own defaults (lpadmin -o media-default=..., stored by the server as job options) come
// back as NAME-default attributes, but CUPS 2.4 mixes them with values it makes up itself:
// - media-default, sides-default, output-bin-default and printer-resolution-default are also given
//   as the PPD's defaults in other words; when the queue sets one, the attribute comes twice, the
//   queue's value first. A single one is the PPD speaking, and the PPD is read directly instead.
// - print-quality-default is "normal" whenever the queue sets none, whatever the PPD says: normal is
//   taken as no setting.
// - print-color-mode-default, copies-default, number-up-default and orientation-requested-default
//   are the queue's own or CUPS's neutral value (color for a color printer, else monochrome; 1; 1;
//   none). The neutral color mode is set aside where the PPD is known (BuildDriverModel).
// - media-source-default and media-type-default come only when the queue sets them.
// docs/cups-mapping.md says the same for users.
#pragma once

#include "platform/spooler/cups/CupsTransfer.h"
#include "platform/spooler/cups/CupsUserOptions.h"

#include <cups/cups.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct CupsQueueAttributes {
    std::string name;
    std::optional<std::string> info;
    std::optional<std::string> location;
    std::string deviceUri;
    std::string uriSupported;
    std::optional<std::string> makeAndModel;
    int type = 0;
    bool shared = false;
    int maxCopies = 9999;
    // The queue's own job defaults as job options ("media" "iso_a4_210x297mm,tray-2", "sides"
    // "two-sided-long-edge", "print-quality" "5", "printer-resolution" "600dpi" ...).
    CupsOptionList defaults;
    // One line for each default attribute that cannot be read: "print-quality-default: ...".
    std::vector<std::string> unreadable;
};

// Every queue of the server, in its order; false with `error` when the server refuses the request
// or its answer does not come whole within `limits`.
bool ListQueues(http_t* http, std::vector<CupsQueueAttributes>& queues, std::string& error,
                const CupsTransferLimits& limits);

// The queues of a CUPS-Get-Printers answer.
std::vector<CupsQueueAttributes> ReadQueueList(ipp_t* response);

} // namespace platform
