/*
 * Moves each request index through a window, a fetch, a read and an ordered handover. A fetching
 * thread claims an index in Take and Serve streams the text into the store; a failure goes
 * straight to Complete, a whole text into m_fetched, where a reader picks it up, builds the model
 * and calls Complete. Next waits for its slot to be done, empties it and moves the window on,
 * which lets Take start another request. m_lock guards slots, counters and queue; the text budget
 * and the remembered models have locks of their own.
 */
#include "platform/spooler/cups/CupsPpdFetcher.h"

#include "platform/spooler/cups/CupsTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr int kConnectTimeoutMs = 30000;

} // namespace

// A queue named "a b" becomes "/printers/a%20b.ppd". The percent sign is escaped too, so a name
// that already contains "%20" is not taken for a space.
std::string PpdResource(const std::string& queue) {
    std::string resource = "/printers/";
    for (const char c : queue) {
        // Unsigned, because a negative char would print as more than two hex digits and not fit
        // the four bytes of `escaped`.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '%' || c == '/' || c == '?' || c == '#' || c == '\\') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            resource += escaped;
        } else {
            resource += c;
        }
    }
    return resource + ".ppd";
}

CupsPpdFetcher::CupsPpdFetcher(const CupsServerAddress& server, ScopedHttp connected,
                               std::vector<CupsPpdRequest> requests, int connections, int readers,
                               std::size_t ahead, CupsPpdStore& store, std::uint64_t textBudget,
                               const CupsTransferLimits& limits)
    : m_server(server), m_connected(std::move(connected)), m_requests(std::move(requests)),
      m_ahead(ahead ? ahead : 1), m_limits(limits), m_slots(m_requests.size()), m_store(store),
      m_textBudget(textBudget) {
    // Without requests no thread starts, and Next must not be called. m_ahead was raised to at
    // least 1 above because with 0 the condition in Take would never let the first request start.
    if (m_requests.empty())
        return;
    // The connection the caller made serves at once; the others join as they connect, and one
    // that cannot connect leaves its share to them.
    m_fetching = connections > 1 ? connections : 1;
    // m_fetching is set before the first reader starts: a reader that saw 0 and an empty queue
    // would end at once.
    for (int i = 0; i < (readers > 1 ? readers : 1); ++i)
        m_threads.emplace_back([this] { ReadFetched(); });
    m_threads.emplace_back([this] { Work(m_connected.Get()); });
    for (int i = 1; i < connections; ++i)
        m_threads.emplace_back([this] {
            // Connecting happens on the new thread, so the constructor does not wait for it. On
            // failure Work gets null and only counts the thread out.
            const ScopedHttp http(httpConnect2(m_server.host.c_str(), m_server.port, nullptr, AF_UNSPEC,
                                               cupsEncryption(), 1, kConnectTimeoutMs, nullptr));
            Work(http.Get());
        });
}

CupsPpdFetcher::~CupsPpdFetcher() {
    {
        // Set under the lock so that a thread between testing its condition and going to sleep
        // cannot miss it. Threads look at m_stopping only between requests, so the joins wait for
        // a fetch or read under way.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool CupsPpdFetcher::Take(std::size_t& index) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] {
        // With m_ahead 4 and m_nextToTake 10, requests 10 to 13 may start; 14 waits until Next has
        // taken 10.
        return m_stopping || m_nextToStart >= m_requests.size() || m_nextToStart < m_nextToTake + m_ahead;
    });
    if (m_stopping || m_nextToStart >= m_requests.size())
        return false;
    index = m_nextToStart++;
    return true;
}

void CupsPpdFetcher::Work(http_t* http) {
    if (http) {
        const std::size_t lane = m_store.AddLane();
        std::size_t index = 0;
        while (Take(index))
            Serve(http, lane, index);
    }
    // The readers end once the last fetching thread has and nothing fetched is left to read.
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Also counted down when the connection failed, or the readers would wait forever. A
        // thread's last text is already in m_fetched by then.
        --m_fetching;
    }
    m_changed.notify_all();
}

void CupsPpdFetcher::ReadFetched() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_fetched.empty() || m_fetching == 0; });
        // An empty queue here means that m_fetching is 0; texts still queued after the last fetch
        // are read before the reader ends.
        if (m_stopping || m_fetched.empty())
            return;
        // The earliest first: it is the one Next is likeliest to wait for.
        const auto earliest = std::min_element(m_fetched.begin(), m_fetched.end());
        const std::size_t index = *earliest;
        m_fetched.erase(earliest);
        // The slot is not done yet, so Next leaves it alone while the model is read without the
        // lock.
        CupsPpdResult result = std::move(m_slots[index].result);
        lock.unlock();
        Read(m_requests[index], result);
        Complete(index, std::move(result));
        lock.lock();
    }
}

void CupsPpdFetcher::Complete(std::size_t index, CupsPpdResult result) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_slots[index].result = std::move(result);
        m_slots[index].done = true;
    }
    // Next, Take and the readers wait on the same variable for different conditions, so waking a
    // single thread could wake the wrong one.
    m_changed.notify_all();
}

void CupsPpdFetcher::Serve(http_t* http, std::size_t lane, std::size_t index) {
    const CupsPpdRequest& request = m_requests[index];
    CupsPpdResult result;
    const CupsFetch fetch = CupsGet(
        http, PpdResource(request.queue), m_limits.ppdBytes,
        [&](std::string_view piece) { return m_store.Append(lane, piece); }, m_limits);
    if (fetch.body == CupsFetch::Body::Whole && !m_store.Finish(lane, result.place)) {
        result.got = CupsPpdResult::Got::NotKept;
        result.fault = std::strerror(errno);
    } else if (fetch.body == CupsFetch::Body::Whole) {
        // Read by another thread, while this one fetches the next.
        result.got = CupsPpdResult::Got::Ppd;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Stored without setting `done`; the reader calls Complete once it has tried the
            // model.
            m_slots[index].result = std::move(result);
            m_fetched.push_back(index);
        }
        m_changed.notify_all();
        return;
    } else {
        // Saved before Drop, whose own calls could change errno.
        const int error = errno;
        m_store.Drop(lane);
        switch (fetch.body) {
        case CupsFetch::Body::NotOk:
            result.got = fetch.status == HTTP_STATUS_NOT_FOUND ? CupsPpdResult::Got::NoPpd
                                                               : CupsPpdResult::Got::NotFetched;
            result.fault = httpStatus(fetch.status);
            break;
        case CupsFetch::Body::CutShort:
        case CupsFetch::Body::TooLarge:
            result.got = CupsPpdResult::Got::NotWhole;
            result.fault = fetch.fault;
            break;
        case CupsFetch::Body::NotKept:
            result.got = CupsPpdResult::Got::NotKept;
            result.fault = std::strerror(error);
            break;
        default:
            result.got = CupsPpdResult::Got::NotFetched;
            result.fault = fetch.fault;
        }
    }
    Complete(index, std::move(result));
}

void CupsPpdFetcher::TakeTextRoom(std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(m_textLock);
    // A text larger than the whole budget gets in when nothing else is held, or it would wait
    // forever. With a budget of 100, a text of 150 enters alone, and others wait until it is given
    // back.
    m_textGiven.wait(lock, [&] { return m_textHeld == 0 || m_textHeld + bytes <= m_textBudget; });
    m_textHeld += bytes;
}

void CupsPpdFetcher::GiveTextRoom(std::uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_textHeld -= bytes;
    }
    m_textGiven.notify_all();
}

// Runs on several readers at once. m_rememberedLock is not held while a text is parsed, so two
// readers may parse the same text and both remember it; the lookup takes the first match.
void CupsPpdFetcher::Read(const CupsPpdRequest& request, CupsPpdResult& result) {
    constexpr std::size_t kRemembered = 4;
    {
        std::lock_guard<std::mutex> lock(m_rememberedLock);
        for (const Remembered& known : m_remembered)
            if (known.place == result.place && SameQueueFacts(*known.facts, request.facts)) {
                result.read = known.read;
                result.fault = known.fault;
                result.rejections = known.rejections;
                if (known.model) {
                    // A copy, because the remembered model is shared and still carries the device
                    // name of the request it was first read for.
                    result.model = std::make_unique<CupsDriverModel>(*known.model);
                    RenameDriverModel(*result.model, request.deviceName);
                }
                return;
            }
    }
    auto model = std::make_unique<CupsDriverModel>();
    {
        // The text mapped from the store, and what libcups reads it from (a pipe holding the
        // store's pages, or a copy of it).
        const std::uint64_t room = 2 * std::uint64_t{result.place.size};
        TakeTextRoom(room);
        CupsPpdStore::View text;
        if (m_store.Map(result.place, text)) {
            result.read =
                ReadDriverModel(text.Text(), request.deviceName, request.facts, *model, result.rejections,
                                result.fault, PpdTextPlace{text.Descriptor(), text.Offset()});
        } else {
            result.fault =
                std::string("it cannot be read back from the temporary file: ") + std::strerror(errno);
        }
        GiveTextRoom(room);
    }
    // Failed reads are remembered as well, with their fault. The pointer to the facts stays good
    // because m_requests does not change after construction.
    Remembered known{result.place, &request.facts, result.read, nullptr, result.rejections, result.fault};
    if (result.read) {
        known.model = std::make_shared<const CupsDriverModel>(*model);
        result.model = std::move(model);
    }
    std::lock_guard<std::mutex> lock(m_rememberedLock);
    // The oldest entry goes first, which keeps at most four models here.
    if (m_remembered.size() == kRemembered)
        m_remembered.erase(m_remembered.begin());
    m_remembered.push_back(std::move(known));
}

// To be called from one thread and at most once per request: the index is not checked against the
// number of slots.
CupsPpdResult CupsPpdFetcher::Next() {
    std::unique_lock<std::mutex> lock(m_lock);
    const std::size_t index = m_nextToTake;
    // The thread on the caller's connection starts every request that no other thread takes.
    m_changed.wait(lock, [&] { return m_slots[index].done; });
    CupsPpdResult result = std::move(m_slots[index].result);
    // Clears `done` and whatever the moved result left behind, so a taken slot holds no model.
    m_slots[index] = Slot{};
    ++m_nextToTake;
    lock.unlock();
    m_changed.notify_all();
    return result;
}

} // namespace platform
