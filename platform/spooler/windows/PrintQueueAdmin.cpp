/*
 * Answers the print queue calls on a system that makes no queues from PPD files: finding, adding
 * and deleting ignore their arguments and return the same Unsupported outcome.
 */
#include "platform/spooler/PrintQueueAdmin.h"

namespace platform {

namespace {
QueueAdminOutcome Unsupported() {
    return {QueueAdminResult::Unsupported, "this system makes no print queues from PPD files"};
}
} // namespace

std::string PrintServerName() {
    return "the print spooler";
}
QueueAdminOutcome FindPrintQueue(const std::string&) {
    return Unsupported();
}
QueueAdminOutcome AddPrintQueue(const PrintQueueSpec&) {
    return Unsupported();
}
QueueAdminOutcome DeletePrintQueue(const std::string&) {
    return Unsupported();
}

} // namespace platform
