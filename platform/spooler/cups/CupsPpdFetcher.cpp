/*
 * Downloads the PPDs of a list of queues on several connections at once, turns each into a driver
 * model and hands the results out in the order of the requests. Worker threads take the next index
 * in Take, fetch and read it in Serve, and leave the result in the slot of that index, where Next
 * waits for it. m_lock guards the slots and the two counters, and m_changed announces every change
 * to them. Workers stay at most m_ahead requests in front of the caller, which bounds how many
 * finished results are held.
 */
#include "platform/spooler/cups/CupsPpdFetcher.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

constexpr int kConnectTimeoutMs = 30000;

// The whole content of the file, read from its start.
bool ReadAll(int fd, std::string& text) {
    // Seeking to the end gives the size. The reads below pass their own offsets, so the file
    // position left behind does not matter.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0)
        return false;
    text.resize(static_cast<std::size_t>(size));
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t read = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (read < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file ended before the size found above; going on would loop
        // forever.
        if (read <= 0)
            return false;
        done += static_cast<std::size_t>(read);
    }
    return true;
}

} // namespace

// Needs a descriptor for cupsGetFd to write into, so the text passes through an in-memory file, or
// through a temporary one where memfd_create fails. That one is unlinked as soon as it is open and
// vanishes when closed. `text` is meaningful only with HTTP_STATUS_OK.
http_status_t FetchPpdText(http_t* http, const std::string& queue, std::string& text) {
    text.clear();
    int fd = ::memfd_create("harvestor-ppd", MFD_CLOEXEC);
    if (fd < 0) {
        const char* folder = std::getenv("TMPDIR");
        std::string path = std::string(folder && *folder ? folder : "/tmp") + "/harvestor-ppd-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            return HTTP_STATUS_ERROR;
        ::unlink(path.c_str());
    }
    http_status_t status = cupsGetFd(http, ("/printers/" + queue + ".ppd").c_str(), fd);
    if (status == HTTP_STATUS_OK && !ReadAll(fd, text))
        status = HTTP_STATUS_ERROR;
    ::close(fd);
    return status;
}

// Takes over `connected`, which the destructor closes even when there are no requests. `ahead` is
// raised to at least 1, because with 0 no worker could start and Next would wait forever.
CupsPpdFetcher::CupsPpdFetcher(const CupsServerAddress& server, http_t* connected,
                               std::vector<CupsPpdRequest> requests, int connections, std::size_t ahead)
    : m_server(server), m_connected(connected), m_requests(std::move(requests)), m_ahead(ahead ? ahead : 1),
      m_slots(m_requests.size()) {
    if (m_requests.empty())
        return;
    // The connection the caller made serves at once; the others join as they connect, and one
    // that cannot connect leaves its share to them.
    m_threads.emplace_back([this] { Work(m_connected); });
    for (int i = 1; i < connections; ++i)
        m_threads.emplace_back([this] {
            http_t* http = httpConnect2(m_server.host.c_str(), m_server.port, nullptr, AF_UNSPEC,
                                        cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
            if (http) {
                Work(http);
                httpClose(http);
            }
        });
}

// Workers finish the request they are on before they see m_stopping, so this can wait for a
// transfer. The caller's connection is closed after the joins because the first thread uses it
// until then.
CupsPpdFetcher::~CupsPpdFetcher() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    if (m_connected)
        httpClose(m_connected);
}

// Hands out each index once, in order. With m_ahead 3 and m_nextToTake 2, indexes up to 4 may
// start, and 5 waits until Next has taken result 2.
bool CupsPpdFetcher::Take(std::size_t& index) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] {
        return m_stopping || m_nextToStart >= m_requests.size() || m_nextToStart < m_nextToTake + m_ahead;
    });
    if (m_stopping || m_nextToStart >= m_requests.size())
        return false;
    index = m_nextToStart++;
    return true;
}

void CupsPpdFetcher::Work(http_t* http) {
    std::size_t index = 0;
    while (Take(index))
        Serve(http, index);
}

void CupsPpdFetcher::Serve(http_t* http, std::size_t index) {
    const CupsPpdRequest& request = m_requests[index];
    CupsPpdResult result;
    // Fetching and reading run without m_lock, so other workers and the caller are not held up. A
    // failed fetch still fills its slot, with the status and no model.
    result.fetched = FetchPpdText(http, request.queue, result.text);
    if (result.fetched == HTTP_STATUS_OK)
        Read(request, result);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_slots[index].result = std::move(result);
        m_slots[index].done = true;
    }
    // Wakes all waiters because workers and the caller share this condition variable; a single
    // wake-up could reach a thread whose own condition has not changed.
    m_changed.notify_all();
}

// Queues with the same PPD text and facts share one parse: a later one gets a copy of the
// remembered model under its own device name. Failed reads are remembered too, with their fault.
void CupsPpdFetcher::Read(const CupsPpdRequest& request, CupsPpdResult& result) {
    constexpr std::size_t kRemembered = 4;
    {
        std::lock_guard<std::mutex> lock(m_rememberedLock);
        for (const Remembered& known : m_remembered)
            if (known.text == result.text && SameQueueFacts(*known.facts, request.facts)) {
                result.read = known.read;
                result.fault = known.fault;
                result.rejections = known.rejections;
                if (known.model) {
                    result.model = std::make_unique<CupsDriverModel>(*known.model);
                    RenameDriverModel(*result.model, request.deviceName);
                }
                return;
            }
    }
    auto model = std::make_unique<CupsDriverModel>();
    // Parsing runs outside m_rememberedLock so that workers can parse in parallel. Two of them may
    // miss on the same text and both store it, which costs work but gives the same answer.
    result.read = ReadDriverModel(result.text, request.deviceName, request.facts, *model, result.rejections,
                                  result.fault);
    // Keeps a pointer to the request's facts, so m_requests must not change while workers run.
    Remembered known{result.text, &request.facts, result.read, nullptr, result.rejections, result.fault};
    if (result.read) {
        // The copy must be made before `model` is moved into the result, which the caller will
        // own.
        known.model = std::make_shared<const CupsDriverModel>(*model);
        result.model = std::move(model);
    }
    std::lock_guard<std::mutex> lock(m_rememberedLock);
    // Drops the oldest entry; a hit does not move an entry back.
    if (m_remembered.size() == kRemembered)
        m_remembered.erase(m_remembered.begin());
    m_remembered.push_back(std::move(known));
}

// Returns the result of the next request, waiting if it is not done. Call it from one thread, and
// at most once per request, as the index is not checked against the end.
CupsPpdResult CupsPpdFetcher::Next() {
    std::unique_lock<std::mutex> lock(m_lock);
    const std::size_t index = m_nextToTake;
    // The thread on the caller's connection starts every request that no other thread takes.
    m_changed.wait(lock, [&] { return m_slots[index].done; });
    CupsPpdResult result = std::move(m_slots[index].result);
    m_slots[index] = Slot{};
    // Moves the window on by one, so the notification below may let a waiting worker start another
    // request.
    ++m_nextToTake;
    lock.unlock();
    m_changed.notify_all();
    return result;
}

} // namespace platform
