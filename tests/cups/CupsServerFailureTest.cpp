// A CUPS server that cannot be asked is named in one line that says why, in words a user can act
// on: fake servers on loopback that refuse, stay silent, hang up or answer with what is no IPP.
#include "platform/spooler/Spooler.h"
#include "platform/spooler/cups/CupsSpooler.h"
#include "platform/system/LastError.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

using namespace platform;

namespace {

// A server on a loopback port that reads each request and then sends `reply` and hangs up, or
// (without a reply) keeps the connection open without a word until it is destroyed.
class FakeServer {
public:
    explicit FakeServer(std::optional<std::string> reply) : m_reply(std::move(reply)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakeServer() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_silent)
            ::close(fd);
        ::close(m_listener);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int Port() const { return m_port; }

private:
    void Serve() {
        for (;;) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0 || m_stop) {
                if (connection >= 0)
                    ::close(connection);
                return;
            }
            char request[4096];
            [[maybe_unused]] const ssize_t got = ::recv(connection, request, sizeof request, 0);
            if (!m_reply) {
                m_silent.push_back(connection);
                continue;
            }
            [[maybe_unused]] const ssize_t sent =
                ::send(connection, m_reply->data(), m_reply->size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    std::optional<std::string> m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_silent;
    std::thread m_thread;
};

// A loopback port that nothing listens on (bound for a moment, then given back).
int FreePort() {
    FakeServer server(std::string{});
    return server.Port();
}

// What the enumeration of `server` says on standard error; it must fail as a server that is gone.
std::string FailureLine(const std::string& server) {
    CupsSpoolerSettings settings;
    settings.server = server;
    CupsTransferLimits limits;
    limits.deadline = std::chrono::seconds(1);
    settings.limits = limits;
    CupsSpooler spooler(settings);
    std::unique_ptr<const PrinterList> printers;
    DWORD deliveryError = 0;
    ::testing::internal::CaptureStderr();
    const bool listed = spooler.EnumeratePrinters(PRINTER_ENUM_LOCAL, printers, deliveryError);
    const DWORD error = GetLastError();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(listed) << server;
    EXPECT_EQ(error, DWORD{RPC_S_SERVER_UNAVAILABLE}) << server;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    return said;
}

TEST(CupsServerFailure, AConnectionThatCannotBeMadeIsToldWithItsReason) {
    const std::string refused = "127.0.0.1:" + std::to_string(FreePort());
    const std::string socket = ::testing::TempDir() + "harvestor-no-server/cups.sock";
    const struct {
        std::string server;
        std::string line;
    } cases[] = {
        {refused,
         "harvestor: cannot reach the CUPS server " + refused +
             ": the connection was refused; is the CUPS scheduler running there? (lpstat -r says)\n"},
        {socket,
         "harvestor: cannot reach the CUPS server " + socket +
             ": there is no socket of that name; is the CUPS scheduler running there? (lpstat -r says)\n"},
        {"no-such-host.invalid", "harvestor: cannot reach the CUPS server no-such-host.invalid:631: the host "
                                 "name no-such-host.invalid cannot be resolved\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureLine(c.server), c.line);
}

TEST(CupsServerFailure, AServerThatGivesNoListOfItsQueuesIsToldWhatItDid) {
    const struct {
        std::optional<std::string> reply;
        std::string reason;
    } cases[] = {
        {std::nullopt, "it took the connection but sent no answer in time"},
        {std::string{}, "it closed the connection without an answer"},
        {std::string("garbage\r\n\r\n"), "its answer is not an IPP response (is it a CUPS server?)"},
        {std::string("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 5\r\n\r\nhello"),
         "its answer is not an IPP response (is it a CUPS server?)"},
        {std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"), "Forbidden"},
    };
    for (const auto& c : cases) {
        FakeServer server(c.reply);
        ASSERT_NE(server.Port(), 0);
        const std::string name = "127.0.0.1:" + std::to_string(server.Port());
        EXPECT_EQ(FailureLine(name),
                  "harvestor: the CUPS server " + name + " does not list its queues: " + c.reason + "\n");
    }
}

} // namespace
