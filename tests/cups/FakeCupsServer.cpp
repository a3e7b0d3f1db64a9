/*
 * Runs one accepting thread and one thread per connection. A connection's thread reads a request,
 * logs its path, asks the callback for an answer and sends the pieces with their pauses, until the
 * client goes, the script closes or the server stops. While these threads run, m_lock guards the
 * stop flag and the lists of connections, threads and paths. Stopping raises the flag, wakes
 * whatever sleeps or blocks, joins the threads and only then closes descriptors. The free
 * functions at the end build script bytes and know nothing of the server, so a head can promise
 * what its body does not keep.
 */
#include "tests/cups/FakeCupsServer.h"

#include <cups/cups.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cups_test {
namespace {

bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // One call may take only part of the bytes, so the loop goes on from `done`. MSG_NOSIGNAL
        // makes a vanished client an error here; without it SIGPIPE could end the whole test
        // process.
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Appends what the client sent next; false when it went.
bool ReceiveMore(int fd, std::string& pending) {
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
}

// Reads one request (its head and a body of Content-Length bytes); false when the client went.
bool ReadRequest(int fd, std::string& pending, std::string& method, std::string& path) {
    std::size_t headEnd;
    // `pending` outlives the call: one read may bring the end of this request and the start of the
    // next, so only the bytes used are erased.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos)
        if (!ReceiveMore(fd, pending))
            return false;
    const std::string head = pending.substr(0, headEnd);
    const std::size_t space = head.find(' ');
    const std::size_t second = head.find(' ', space + 1);
    method = head.substr(0, space);
    path = head.substr(space + 1, second - space - 1);
    std::size_t length = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        // On the last header line the inner find gives npos; the count is then huge and substr
        // stops at the end of the head.
        const std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
            length = std::stoul(line.substr(15));
    }
    pending.erase(0, headEnd + 4);
    while (pending.size() < length)
        if (!ReceiveMore(fd, pending))
            return false;
    pending.erase(0, length);
    return true;
}

// Appends an IPP value: tag, name, value.
void IppValue(std::string& out, unsigned char tag, const std::string& name, const std::string& value) {
    out += static_cast<char>(tag);
    // Both lengths are two bytes, high byte first: a value of 1000 bytes is written as 03 E8.
    // Neither may exceed 65535.
    out += static_cast<char>(name.size() >> 8);
    out += static_cast<char>(name.size() & 0xFF);
    out += name;
    out += static_cast<char>(value.size() >> 8);
    out += static_cast<char>(value.size() & 0xFF);
    out += value;
}

// The explicit length 9 keeps the zero bytes, at the first of which a plain C string would end.
std::string IppHead() {
    // Version 2.0, successful-ok, request 1; the operation attributes every answer carries.
    std::string out("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9);
    IppValue(out, 0x47, "attributes-charset", "utf-8");
    IppValue(out, 0x48, "attributes-natural-language", "en");
    return out;
}

// The leading group tag starts a new printer, so calls can follow one another to list several.
void IppQueue(std::string& out, const ListedQueue& queue) {
    out += '\x04'; // printer attributes
    IppValue(out, 0x42, "printer-name", queue.name);
    IppValue(out, 0x41, "printer-make-and-model", queue.makeAndModel);
    IppValue(out, 0x45, "device-uri", "socket://printer.example:9100");
    IppValue(out, 0x21, "printer-type", std::string("\x00\x00\x10\x04", 4));
}

} // namespace

// Binding to port 0 lets the system pick a free port, which getsockname reads back. If a step
// fails, the port stays 0 and no thread starts.
FakeCupsServer::FakeCupsServer(std::function<FakeAnswer(const std::string&, const std::string&)> answer)
    : m_answer(std::move(answer)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

FakeCupsServer::~FakeCupsServer() {
    {
        // With the flag set under the lock, a connection is either already listed and shut down
        // here, or Accept sees the flag and closes it. The lock is released before the joins,
        // because Pause and Accept need it to finish.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        for (const int fd : m_connections)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_stopped.notify_all();
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    // Accept adds to m_threads, so it must have ended before that list is walked.
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& thread : m_threads)
        thread.join();
    // Descriptors are closed after all joins, so no thread can use a number that the system has
    // given to something else.
    for (const int fd : m_connections)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

std::string FakeCupsServer::Address() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> FakeCupsServer::Asked() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_asked;
}

void FakeCupsServer::Accept() {
    for (;;) {
        // The wait for a client happens outside the lock; otherwise running connections could
        // neither pause nor log.
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(m_lock);
        if (fd < 0 || m_stopping) {
            if (fd >= 0)
                ::close(fd);
            if (m_stopping || (errno != EINTR && errno != ECONNABORTED))
                return;
            continue;
        }
        m_connections.push_back(fd);
        m_threads.emplace_back([this, fd] { Serve(fd); });
    }
}

bool FakeCupsServer::Pause(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The flag is tested before waiting, so even a pause of 0 ms notices a stop, which is what
    // ends an endless answer.
    return !m_stopped.wait_for(lock, pause, [this] { return m_stopping; });
}

void FakeCupsServer::Serve(int fd) {
    std::string pending, method, path;
    while (ReadRequest(fd, pending, method, path)) {
        {
            // Logged before the answer is sought, so a request that is never answered still shows
            // in Asked().
            std::lock_guard<std::mutex> lock(m_lock);
            m_asked.push_back(path);
        }
        // Called without the lock and from each connection's own thread, so the callback must bear
        // calls that overlap.
        const FakeAnswer answer = m_answer(method, path);
        bool going = true;
        for (std::size_t i = 0; going && i < answer.pieces.size(); ++i) {
            const FakeAnswer::Piece& piece = answer.pieces[i];
            going = Pause(piece.pause) && SendAll(fd, piece.bytes);
            // Stepping back cancels the loop's increment and sends the last piece again. With a
            // single piece the unsigned index wraps from 0 and the increment brings it back to 0.
            if (going && answer.repeatLast && i + 1 == answer.pieces.size())
                --i;
        }
        if (!going || answer.close)
            break;
    }
    // The client sees the end of the connection; the descriptor is closed when the server stops.
    ::shutdown(fd, SHUT_RDWR);
}

// `length` is written as given and never compared with a body, so a script can announce more than
// it sends.
std::string HttpHead(const std::string& contentType, long long length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string ChunkedHead(const std::string& contentType) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nTransfer-Encoding: chunked\r\n\r\n";
}

std::string Chunk(const std::string& bytes) {
    // Room for 16 hex digits, the line end and the terminator. The size is in hex: 4096 bytes give
    // "1000".
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

// The zero length tells the client that the answer is complete although the connection stays open.
std::string HttpStatusOnly(int status, const std::string& reason) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\n\r\n";
}

std::string ListingBody(const std::vector<ListedQueue>& queues) {
    std::string out = IppHead();
    for (const ListedQueue& queue : queues)
        IppQueue(out, queue);
    // The end-of-attributes tag; EndlessListingStart leaves it out, so its listing is never
    // complete.
    out += '\x03';
    return out;
}

std::string EndlessListingStart() {
    std::string out = IppHead();
    IppQueue(out, {"endless", "Endless"});
    return out;
}

// Each piece is 1017 bytes: 1 for the tag, 2 and 12 for the name, 2 and 1000 for the value.
std::string EndlessListingPiece() {
    std::string out;
    IppValue(out, 0x41, "printer-info", std::string(1000, 'x'));
    return out;
}

std::string SamplePpd(const std::string& model) {
    std::string text =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
        "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"SAMPLE.PPD\"\n"
        "*Manufacturer: \"Example\"\n*Product: \"(Sample)\"\n*ModelName: \"" +
        model + "\"\n*NickName: \"" + model + "\"\n*ShortNickName: \"Sample\"\n";
    // Comments that make the text long enough to be cut in the middle.
    for (int i = 0; i < 40; ++i)
        text += "*% A line of comment to make the text longer, number " + std::to_string(i) + "\n";
    text += "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
            "*DefaultPageSize: Letter\n"
            "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
            "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
            "*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: Letter\n"
            "*PageRegion Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
            "*PageRegion A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
            "*DefaultImageableArea: Letter\n*ImageableArea Letter: \"18 36 594 756\"\n"
            "*ImageableArea A4: \"18 36 577 806\"\n*DefaultPaperDimension: Letter\n"
            "*PaperDimension Letter: \"612 792\"\n*PaperDimension A4: \"595 842\"\n"
            "*OpenUI *Resolution/Output Resolution: PickOne\n*DefaultResolution: 600dpi\n"
            "*Resolution 600dpi/600 DPI: \"<</HWResolution[600 600]>>setpagedevice\"\n";
    // This filler separates the two resolutions, so a text cut before the second still looks like
    // a PPD with 600 dpi alone.
    for (int i = 0; i < 40; ++i)
        text += "*% More comment between the resolutions, number " + std::to_string(i) + "\n";
    text +=
        "*Resolution 300dpi/300 DPI: \"<</HWResolution[300 300]>>setpagedevice\"\n*CloseUI: *Resolution\n";
    return text;
}

} // namespace cups_test
