#include "platform/spooler/cups/CupsAddress.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(CupsAddress, DeviceUrisLoseTheirUserAndPassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"ipp://alice:s3cret@printer.example.com:631/ipp/print", "ipp://printer.example.com:631/ipp/print"},
        {"socket://bob@10.0.0.7:9100", "socket://10.0.0.7:9100"},
        {"smb://WORKGROUP;carol:p@ss@server/share", "smb://server/share"},
        {"ipp://printer.example.com/ipp/print?job=a@b", "ipp://printer.example.com/ipp/print?job=a@b"},
        {"usb://HP/LaserJet%20P2015?serial=00CNBW", "usb://HP/LaserJet%20P2015?serial=00CNBW"},
        {"lpd:dave:pw@host/queue", "lpd:host/queue"},
        {"hp:/net/Officejet?ip=10.0.0.8", "hp:/net/Officejet?ip=10.0.0.8"},
        {"file:///dev/null", "file:///dev/null"},
        // Device URIs wrapped by another backend keep no user part either.
        {"beh:/1/3/5/socket://alice:pw@printer.example:9100", "beh:/1/3/5/socket://printer.example:9100"},
        {"ipp:socket://pat@printer.example/q", "ipp:socket://printer.example/q"},
        {"ipp://server/printers/q?next=ipp://u:p@other/q", "ipp://server/printers/q?next=ipp://other/q"},
        {"not a uri with:secret@x", "not a uri with:"},
        {"nothing", ""},
        {"", ""},
    };
    for (const auto& [uri, shown] : cases) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(StripUriCredentials(uri), shown);
    }
    EXPECT_EQ(UriHost("ipp://alice:pw@printsrv.example.com:631/printers/q"), "printsrv.example.com");
    EXPECT_EQ(UriHost("ipp://[fe80::1]:631/q"), "fe80::1");
    EXPECT_EQ(UriHost("hp:/usb/x"), "");
}

TEST(CupsAddress, ServerNamesAreReadLikeTheCupsClientReadsThem) {
    struct Case {
        const char* text;
        std::string host;
        int port;
        bool socket;
        std::string shown;
    };
    const Case cases[] = {
        {"/run/cups/cups.sock", "/run/cups/cups.sock", 631, true, "/run/cups/cups.sock"},
        {"printsrv", "printsrv", 631, false, "printsrv:631"},
        {"printsrv:8631", "printsrv", 8631, false, "printsrv:8631"},
        {"[::1]:8631", "::1", 8631, false, "[::1]:8631"},
        {"eve@printsrv:99", "printsrv", 99, false, "printsrv:99"},
        {"printsrv:notaport", "printsrv", 631, false, "printsrv:631"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CupsServerAddress address = ParseCupsServer(c.text, 631);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.isSocket, c.socket);
        EXPECT_EQ(address.Text(), c.shown);
    }
}

TEST(CupsAddress, OnlyThisMachinesServerHasLocalQueues) {
    const std::pair<const char*, bool> cases[] = {
        {"/run/cups/cups.sock", true}, {"localhost", true},
        {"LOCALHOST:631", true},       {"127.0.0.1", true},
        {"127.0.1.1", true},           {"[::1]:631", true},
        {"office-pc", true},           {"Office-PC.example.com", true},
        {"printsrv", false},           {"10.0.0.5", false},
        {"127.example.com", false},
    };
    for (const auto& [server, local] : cases) {
        SCOPED_TRACE(server);
        EXPECT_EQ(IsThisMachine(ParseCupsServer(server, 631), "office-pc"), local);
    }
}

} // namespace
