// A stand-in for a CUPS server that misbehaves on purpose: an HTTP server on a loopback port that
// answers each request from a script, piece by piece with pauses between the pieces, so that a
// test can cut answers short, make them endless or slow, or never answer. It stops, however far its
// answers got, when it is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cups_test {

struct FakeAnswer {
    struct Piece {
        std::chrono::milliseconds pause{0}; // before the piece is sent
        std::string bytes;
    };
    std::vector<Piece> pieces;
    bool repeatLast = false; // the last piece again and again, until the client goes
    bool close = false;      // the connection is closed after the answer
};

class FakeCupsServer {
public:
    // `answer` is asked for each request, with its method ("GET", "POST") and path.
    explicit FakeCupsServer(
        std::function<FakeAnswer(const std::string& method, const std::string& path)> answer);
    ~FakeCupsServer();
    FakeCupsServer(const FakeCupsServer&) = delete;
    FakeCupsServer& operator=(const FakeCupsServer&) = delete;

    // "127.0.0.1:PORT", as CUPS_SERVER names it.
    std::string Address() const;
    // The paths asked for, in order.
    std::vector<std::string> Asked() const;

private:
    void Accept();
    void Serve(int fd);
    // Waits `pause`; false when the server stops meanwhile.
    bool Pause(std::chrono::milliseconds pause);

    std::function<FakeAnswer(const std::string&, const std::string&)> m_answer;
    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
    std::vector<std::string> m_asked;
    std::thread m_acceptor;
};

// An HTTP/1.1 200 answer: with Content-Length `length` (the body's own length when negative), or
// chunked, each chunk one piece of the body.
std::string HttpHead(const std::string& contentType, long long length);
std::string ChunkedHead(const std::string& contentType);
std::string Chunk(const std::string& bytes); // "0\r\n\r\n" for an empty one, the last
std::string HttpStatusOnly(int status, const std::string& reason);

// The body of a CUPS-Get-Printers answer listing `queues` (name and make and model).
struct ListedQueue {
    std::string name;
    std::string makeAndModel;
};
std::string ListingBody(const std::vector<ListedQueue>& queues);
// An answer that starts like one and then never ends: its first queue's attributes, then one
// printer-info value after another.
std::string EndlessListingStart();
std::string EndlessListingPiece();

// A PPD of a 600 dpi Letter and A4 laser that also offers 300 dpi, with the model name `model`:
// its *Resolution 300dpi line stands after the middle of the text.
std::string SamplePpd(const std::string& model);

} // namespace cups_test
