/*
 * Turns a failed CUPS exchange into a sentence for the user, by two separate routes. A failed
 * connect is diagnosed by resolving the host again and trying its addresses in turn with
 * short-lived sockets, whose errno picks the wording. A missing response is diagnosed from the
 * state already left in the connection and in libcups, with no new traffic, so it has to be asked
 * before another request overwrites that state.
 */
#include "platform/spooler/cups/CupsServerFailure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// The outcome of one connect to `address`: 0 when it connects, else the errno that stopped it.
int TryConnect(const http_addr_t& address, int timeoutMs) {
    const int fd = ::socket(httpAddrFamily(const_cast<http_addr_t*>(&address)),
                            SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::connect(fd, &address.addr, static_cast<socklen_t>(httpAddrLength(&address))) != 0) {
        error = errno;
        // The socket is non-blocking, so a connect still under way reports EINPROGRESS; any other
        // errno is already the final outcome.
        if (error == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            int ready;
            do
                ready = ::poll(&waiting, 1, timeoutMs);
            while (ready < 0 && errno == EINTR);
            // POLLOUT is also raised when the connect fails, so SO_ERROR gives the real result: 0
            // overwrites EINPROGRESS on success.
            socklen_t length = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    ::close(fd);
    return error;
}

} // namespace

std::string ConnectFailureReason(const CupsServerAddress& server, int timeoutMs) {
    constexpr const char* kCheck = "; is the CUPS scheduler running there? (lpstat -r says)";
    const std::string port = std::to_string(server.port);
    http_addrlist_t* addresses = httpAddrGetList(server.host.c_str(), AF_UNSPEC, port.c_str());
    if (!addresses)
        return "the host name " + server.host + " cannot be resolved";
    int error = 0;
    // The first address that connects ends the search; otherwise the last one's error is reported:
    // refused on the first and timed out on the second gives ETIMEDOUT.
    for (http_addrlist_t* entry = addresses; entry; entry = entry->next) {
        error = TryConnect(entry->addr, timeoutMs);
        if (error == 0)
            break;
    }
    httpAddrFreeList(addresses);
    switch (error) {
    case 0:
        return "the connection failed, though it can be made now (try again)";
    case ECONNREFUSED:
        return std::string("the connection was refused") + kCheck;
    case ENOENT:
        return std::string("there is no socket of that name") + kCheck;
    case ETIMEDOUT:
        return "the connection timed out: nothing answered at that address";
    default:
        return std::strerror(error);
    }
}

std::string NoResponseReason(http_t* http) {
    // Transport errors come first; any other value, 0 included, falls through to the status checks
    // below.
    switch (httpError(http)) {
    case ETIMEDOUT:
        return "it took the connection but sent no answer in time";
    case EPIPE:
    case ECONNRESET:
        return "it closed the connection without an answer";
    default:
        break;
    }
    // An HTTP error status (401, 403, 500 ...) is the server's own word, which libcups keeps.
    if (cupsLastError() != IPP_STATUS_ERROR_INTERNAL || httpGetStatus(http) >= HTTP_STATUS_BAD_REQUEST)
        return cupsLastErrorString();
    // What came was no HTTP answer, or none that holds an IPP response.
    return "its answer is not an IPP response (is it a CUPS server?)";
}

} // namespace platform
