/*
 * Takes apart CUPS server settings and device URIs by their text alone, without any name lookup. A
 * server setting becomes an address that can be written out again or tested for being this
 * machine. Both URI functions share one splitter; the stripping one puts the pieces back together
 * without the user part, then goes over the result for URIs nested in it. Input that cannot be
 * read gives a fallback value, not an error.
 */
#include "platform/spooler/cups/CupsAddress.h"
#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace platform {
namespace {

std::string Lower(std::string_view text) {
    return AsciiLowered(text);
}

bool IsLoopbackAddress(std::string_view host) {
    if (host == "::1" || host == "0:0:0:0:0:0:0:1")
        return true;
    if (host.substr(0, 4) != "127.")
        return false;
    // Digits and dots alone may follow, so a host name such as "127.example.org" does not pass for
    // a loopback address.
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
}

struct UriParts {
    std::string scheme; // without ':'
    bool hasAuthority = false;
    std::string userInfo; // without '@'
    std::string hostPort; // host and optional port
    std::string rest;     // path, query and fragment
};

bool SplitUri(std::string_view uri, UriParts& parts) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    parts.scheme = std::string(uri.substr(0, colon));
    for (char c : parts.scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    std::string_view after = uri.substr(colon + 1);
    if (after.substr(0, 2) != "//") {
        parts.rest = std::string(after);
        return true;
    }
    parts.hasAuthority = true;
    after.remove_prefix(2);
    const std::size_t end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, end);
    parts.rest = end == std::string_view::npos ? std::string() : std::string(after.substr(end));
    // The user part ends at the last '@' of the authority: a password may hold '@' unescaped.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        parts.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    parts.hostPort = std::string(authority);
    return true;
}

} // namespace

std::string CupsServerAddress::Text() const {
    if (isSocket)
        return host;
    // Only an IPv6 address holds a colon here; the brackets keep its last group apart from the
    // port.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

CupsServerAddress ParseCupsServer(std::string_view server, int defaultPort) {
    CupsServerAddress address;
    address.port = defaultPort;
    // Tested before the '@' search, since a socket's path may hold an '@' of its own.
    if (!server.empty() && server.front() == '/') {
        address.host = std::string(server);
        address.isSocket = true;
        return address;
    }
    const std::size_t at = server.rfind('@');
    if (at != std::string_view::npos)
        server.remove_prefix(at + 1);
    std::string_view host = server;
    std::string_view port;
    if (!server.empty() && server.front() == '[') {
        const std::size_t close = server.find(']');
        // For "[::1]:8631" the bracket closes at 4, which gives the host "::1" and the port
        // "8631".
        host = server.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && close + 1 < server.size() && server[close + 1] == ':')
            port = server.substr(close + 2);
    } else if (std::count(server.begin(), server.end(), ':') == 1) {
        // Exactly one colon separates a port; text with more, such as "fe80::1", is a bare IPv6
        // address and stays whole as the host.
        const std::size_t colon = server.find(':');
        host = server.substr(0, colon);
        port = server.substr(colon + 1);
    }
    address.host = std::string(host.empty() ? std::string_view("localhost") : host);
    // At most five digits reach atoi, so it cannot overflow; "70000" still fails the range test
    // below and leaves the default port.
    if (!port.empty() &&
        std::all_of(port.begin(), port.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
        port.size() <= 5) {
        const int value = std::atoi(std::string(port).c_str());
        if (value > 0 && value < 65536)
            address.port = value;
    }
    return address;
}

bool IsThisMachine(const CupsServerAddress& server, std::string_view ownHostName) {
    if (server.isSocket)
        return true;
    const std::string host = Lower(server.host);
    if (host == "localhost" || host == "localhost.localdomain" || IsLoopbackAddress(host))
        return true;
    // An unknown own name matches nothing; without this test an empty host would equal it.
    if (ownHostName.empty())
        return false;
    const std::string own = Lower(ownHostName);
    const auto shortName = [](const std::string& name) { return name.substr(0, name.find('.')); };
    // "pc" matches "pc.lan" either way round, but "pc.lan" and "pc.home" differ: two full names
    // must agree in their domains too.
    return host == own || host == shortName(own) || shortName(host) == own;
}

// `text` without the user part of every "scheme://user@host" in it: backends that wrap another
// device URI carry it in their own ("beh:/1/3/5/socket://user:pw@host:9100").
std::string WithoutNestedCredentials(std::string text) {
    for (std::size_t slashes = text.find("://"); slashes != std::string::npos;
         slashes = text.find("://", slashes + 3)) {
        const std::size_t start = slashes + 3;
        // The search stops where the authority ends, so an '@' in a path or query stays.
        const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
        // With an empty authority `end - 1` would lie before `start`; the range test below then
        // rejects whatever is found.
        const std::size_t at = text.rfind('@', end == start ? start : end - 1);
        if (at != std::string::npos && at >= start && at < end)
            text.erase(start, at + 1 - start);
    }
    return text;
}

std::string StripUriCredentials(std::string_view uri) {
    UriParts parts;
    if (!SplitUri(uri, parts)) {
        const std::size_t colon = uri.find(':');
        return colon == std::string_view::npos ? std::string() : std::string(uri.substr(0, colon + 1));
    }
    if (!parts.hasAuthority) {
        // "scheme:user:pw@host/..." without slashes: the same user part, written loosely.
        const std::size_t at = parts.rest.rfind('@', parts.rest.find('/'));
        // The '@' is looked for only up to the first slash: "ipp:bob:pw@host/q@2" becomes
        // "ipp:host/q@2".
        return WithoutNestedCredentials(parts.scheme + ":" +
                                        (at == std::string::npos ? parts.rest : parts.rest.substr(at + 1)));
    }
    return WithoutNestedCredentials(parts.scheme + "://" + parts.hostPort + parts.rest);
}

std::string UriHost(std::string_view uri) {
    UriParts parts;
    if (!SplitUri(uri, parts) || !parts.hasAuthority)
        return std::string();
    std::string_view hostPort = parts.hostPort;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        // Gives "::1" for "[::1]:631", and nothing when the bracket is never closed.
        return close == std::string_view::npos ? std::string() : std::string(hostPort.substr(1, close - 1));
    }
    return std::string(hostPort.substr(0, hostPort.find(':')));
}

} // namespace platform
