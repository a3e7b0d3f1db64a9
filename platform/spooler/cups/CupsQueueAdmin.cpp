// The print queue administration of platform/spooler/PrintQueueAdmin.h on a CUPS server.
#include "platform/spooler/PrintQueueAdmin.h"

#include "platform/spooler/cups/CupsAddress.h"
#include "platform/spooler/cups/CupsHandles.h"
#include "platform/system/unix/Descriptor.h"

#include <cups/cups.h>

#include <unistd.h>

namespace platform {

namespace {

// Never ask anyone for a password: a request the server wants authenticated is refused, and said so.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

struct Connection {
    ScopedHttp http;
};

// Sets the password callback on each call because libcups keeps it per thread. Callers go on only
// when the result is Done.
QueueAdminOutcome Connect(Connection& connection) {
    cupsSetPasswordCB2(NoPassword, nullptr);
    const CupsServerAddress server = ParseCupsServer(cupsServer(), ippPort());
    // The 1 asks for a blocking connection, and 30000 is how many milliseconds connecting may
    // take.
    connection.http.Reset(httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC, cupsEncryption(),
                                       1, 30000, nullptr));
    if (!connection.http)
        return {QueueAdminResult::Unreachable, cupsLastErrorString()};
    return {};
}

std::string QueueUri(const std::string& name) {
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    return uri;
}

// The outcome of the request just made, from libcups' last status.
QueueAdminOutcome LastOutcome() {
    const ipp_status_t status = cupsLastError();
    // The success codes lie at the low end of the IPP statuses, so this also accepts answers such
    // as "attributes ignored or substituted".
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE)
        return {};
    // Refused is the result for every error not singled out below; the server's message is kept in
    // each case.
    QueueAdminOutcome outcome{QueueAdminResult::Refused, cupsLastErrorString()};
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        outcome.result = QueueAdminResult::NotFound;
    else if (status == IPP_STATUS_ERROR_NOT_AUTHORIZED || status == IPP_STATUS_ERROR_FORBIDDEN ||
             status == IPP_STATUS_ERROR_NOT_AUTHENTICATED ||
             status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED)
        outcome.result = QueueAdminResult::NotAuthorized;
    else if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL)
        outcome.result = QueueAdminResult::Unreachable;
    return outcome;
}

} // namespace

// Parses the same settings as Connect, so the name shown is that of the server the requests go to.
std::string PrintServerName() {
    return ParseCupsServer(cupsServer(), ippPort()).Text();
}

// Asks for a single attribute and never reads it: the status alone tells whether the queue exists,
// as Done or NotFound.
QueueAdminOutcome FindPrintQueue(const std::string& name) {
    Connection connection;
    if (QueueAdminOutcome connected = Connect(connection); connected.result != QueueAdminResult::Done)
        return connected;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(name).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    // cupsDoRequest frees the request itself, so only the answer is deleted here. LastOutcome has
    // to come before any other libcups request on this thread, which would replace the status.
    ippDelete(cupsDoRequest(connection.http.Get(), request, "/"));
    return LastOutcome();
}

// The operation both creates and modifies, so a queue that already has this name is changed, not
// refused. Callers that must not touch one have to look with FindPrintQueue first.
QueueAdminOutcome AddPrintQueue(const PrintQueueSpec& spec) {
    Connection connection;
    if (QueueAdminOutcome connected = Connect(connection); connected.result != QueueAdminResult::Done)
        return connected;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 QueueUri(spec.name).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, spec.deviceUri.c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, spec.info.c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, spec.location.c_str());
    // CUPS creates a queue stopped and rejecting jobs; these two attributes open it in the same
    // request.
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    // The PPD goes as the request's document, from an unnamed temporary file as lpadmin sends one.
    const unix_fd::UniqueFd ppd(unix_fd::OpenTemporaryFile("harvestor-replica-ppd"));
    // Writing leaves the file position at the end, and the upload reads from the current position:
    // without the seek an empty document would be sent.
    if (!ppd || !unix_fd::WriteAll(ppd.Get(), spec.ppdText.data(), spec.ppdText.size()) ||
        ::lseek(ppd.Get(), 0, SEEK_SET) != 0) {
        // The request has not been handed to libcups yet, so on this path it must be freed here.
        ippDelete(request);
        return {QueueAdminResult::Refused, "its PPD cannot be put in a temporary file"};
    }
    // The PPD's descriptor is the input, and -1 says that no output file is wanted. The request is
    // freed by the call.
    ippDelete(cupsDoIORequest(connection.http.Get(), request, "/admin/", ppd.Get(), -1));
    return LastOutcome();
}

// Like adding, deleting goes to /admin/, where the server may demand authentication; NoPassword
// then lets it end as NotAuthorized.
QueueAdminOutcome DeletePrintQueue(const std::string& name) {
    Connection connection;
    if (QueueAdminOutcome connected = Connect(connection); connected.result != QueueAdminResult::Done)
        return connected;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(name).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(connection.http.Get(), request, "/admin/"));
    return LastOutcome();
}

} // namespace platform
