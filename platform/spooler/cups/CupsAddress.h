// CUPS server addresses and device URIs as this backend shows them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Where a CUPS server is: a local domain socket, or a host and a port.
struct CupsServerAddress {
    std::string host; // the socket's path, or a host name or address without brackets
    int port = 631;
    bool isSocket = false;

    // "host:port", "[v6]:port", or the socket's path: the form the CUPS client tools accept.
    std::string Text() const;
};

// Reads the CUPS_SERVER / client.conf form: "/path/to/socket", "host", "host:port", "[::1]:port"
// ("user@" in front, which libcups allows, is dropped). `defaultPort` is used without a port.
CupsServerAddress ParseCupsServer(std::string_view server, int defaultPort);

// Whether the server is this machine's own: a domain socket, "localhost", a loopback address
// (127.0.0.0/8, ::1), or `ownHostName` (letter case ignored, with or without its domain part).
// Queues of any other server are printer connections.
bool IsThisMachine(const CupsServerAddress& server, std::string_view ownHostName);

// The device URI without its user and password: "ipp://alice:pw@host/q" becomes "ipp://host/q".
// A URI that cannot be read is cut to its scheme ("ipp:"), since whatever follows may hold them.
std::string StripUriCredentials(std::string_view uri);

// The host part of a URI ("" when it has none or cannot be read).
std::string UriHost(std::string_view uri);

} // namespace platform
