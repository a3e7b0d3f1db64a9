// Making and removing print queues on the print server: on unix the CUPS server that CUPS_SERVER
// (else client.conf, else the local socket) names, through its own IPP operations
// (CUPS-Add-Modify-Printer with the queue's PPD, CUPS-Delete-Printer). Windows installs printers
// through drivers, not PPD files: there every call answers Unsupported.
#pragma once

#include <string>

namespace platform {

enum class QueueAdminResult {
    Done,
    NotFound,      // no queue of that name
    NotAuthorized, // the server wants its administrator's rights for this
    Refused,       // the server refused the request (the message says why)
    Unreachable,   // the server cannot be reached
    Unsupported,   // this system makes no queues from PPD files
};

struct QueueAdminOutcome {
    QueueAdminResult result = QueueAdminResult::Done;
    std::string message; // the server's or the system's words, for a line; empty when Done
};

// What a queue is made of.
struct PrintQueueSpec {
    std::string name;      // the queue's name, as the server takes it
    std::string deviceUri; // where its jobs go
    std::string ppdText;   // its PPD file
    std::string info;      // printer-info (the comment)
    std::string location;  // printer-location
};

// The server's address as a line names it ("/run/cups/cups.sock", "printsrv:631").
std::string PrintServerName();

// Whether the server has queue `name`: Done when it has, NotFound when not.
QueueAdminOutcome FindPrintQueue(const std::string& name);

// Makes queue `spec.name` (or changes the one of that name) with its PPD, device, comment and
// location in one request, enabled and accepting jobs.
QueueAdminOutcome AddPrintQueue(const PrintQueueSpec& spec);

// Removes queue `name`.
QueueAdminOutcome DeletePrintQueue(const std::string& name);

} // namespace platform
