#include "platform/spooler/cups/CupsTransfer.h"

#include "platform/spooler/cups/CupsHandles.h"
#include "platform/spooler/cups/CupsServerFailure.h"
#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReconnectTimeoutMs = 30000;
// How often libcups asks whether to go on waiting for a silent server.
constexpr double kWaitSeconds = 0.25;
// libcups' own wait for a silent server outside these requests.
constexpr double kIdleWaitSeconds = 60;
// The bytes of an error answer's body read past before the connection is dropped instead.
constexpr std::uint64_t kErrorBodyBytes = 64 * 1024;
constexpr const char* kNotIpp = "its answer is not an IPP response (is it a CUPS server?)";
// Requests tried again after the server asked for authentication or encryption.
constexpr int kAttempts = 3;

// Shuts sockets down when their request's deadline passes. Each armed socket is a duplicate of the
// connection's descriptor, so that a socket closed meanwhile by its owner is never mistaken for a
// new one that got the same number.
class Watchdog {
public:
    static Watchdog& Instance() {
        static Watchdog* watchdog = new Watchdog; // lives as long as the process: requests end at exit
        return *watchdog;
    }

    std::uint64_t Arm(int fd, Clock::time_point when) {
        const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        std::lock_guard<std::mutex> lock(m_lock);
        const std::uint64_t id = ++m_lastId;
        m_armed.emplace(id, Armed{own, when, false});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Watch(); });
        m_changed.notify_all();
        return id;
    }

    // Whether the deadline passed and the socket was shut down.
    bool Disarm(std::uint64_t id) {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_armed.find(id);
        if (it == m_armed.end())
            return false;
        const bool fired = it->second.fired;
        if (it->second.fd >= 0)
            ::close(it->second.fd);
        m_armed.erase(it);
        return fired;
    }

private:
    struct Armed {
        int fd;
        Clock::time_point when;
        bool fired;
    };

    Watchdog() = default;

    void Watch() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (auto& [id, armed] : m_armed) {
                if (armed.fired)
                    continue;
                if (armed.when <= now) {
                    armed.fired = true;
                    if (armed.fd >= 0)
                        ::shutdown(armed.fd, SHUT_RDWR);
                } else {
                    next = std::min(next, armed.when);
                }
            }
            if (next == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::uint64_t, Armed> m_armed;
    std::uint64_t m_lastId = 0;
    std::thread m_thread;
};

// The deadline of one request on one connection: libcups waits for a silent server only until
// then, and the watchdog ends every other wait.
class RequestDeadline {
public:
    RequestDeadline(http_t* http, std::chrono::milliseconds deadline)
        : m_http(http), m_end(Clock::now() + deadline) {
        httpSetTimeout(m_http, kWaitSeconds, &RequestDeadline::GoOnWaiting, this);
        m_watch = Watchdog::Instance().Arm(httpGetFd(m_http), m_end);
    }
    ~RequestDeadline() {
        Watchdog::Instance().Disarm(m_watch);
        httpSetTimeout(m_http, kIdleWaitSeconds, nullptr, nullptr);
    }
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    bool Passed() const { return Clock::now() >= m_end; }

    // The connection was connected again: the watchdog watches its new socket.
    void Follow() {
        Watchdog::Instance().Disarm(m_watch);
        m_watch = Watchdog::Instance().Arm(httpGetFd(m_http), m_end);
    }

private:
    static int GoOnWaiting(http_t* /*http*/, void* data) {
        return static_cast<RequestDeadline*>(data)->Passed() ? 0 : 1;
    }

    http_t* m_http;
    Clock::time_point m_end;
    std::uint64_t m_watch = 0;
};

void Reconnect(http_t* http) {
    httpReconnect2(http, kReconnectTimeoutMs, nullptr);
}

bool IsChunked(http_t* http) {
    const char* encoding = httpGetField(http, HTTP_FIELD_TRANSFER_ENCODING);
    return encoding && EqualIgnoringAsciiCase(encoding, "chunked");
}

bool HasLength(http_t* http) {
    const char* length = httpGetField(http, HTTP_FIELD_CONTENT_LENGTH);
    return length && *length;
}

// Whether the body read to its end arrived whole. libcups leaves the connection waiting for the
// next request, without an error, only after the announced length or the last chunk; a body
// without either ends with the connection, which is then its whole.
bool BodyWhole(http_t* http) {
    if (httpGetState(http) == HTTP_STATE_WAITING && httpError(http) == 0)
        return true;
    return !IsChunked(http) && !HasLength(http);
}

// Reads past the body of an answer that is not taken; false when it is too long or does not end.
bool SkipBody(http_t* http, const RequestDeadline& deadline) {
    char buffer[4096];
    std::uint64_t skipped = 0;
    ssize_t read = 0;
    while (skipped <= kErrorBodyBytes && !deadline.Passed() &&
           (read = httpRead2(http, buffer, sizeof buffer)) > 0)
        skipped += static_cast<std::uint64_t>(read);
    return read == 0 && httpGetState(http) == HTTP_STATE_WAITING && httpError(http) == 0;
}

std::string SystemText(int error) {
    return error ? std::strerror(error) : "the connection failed";
}

// Waits for the status of the request just sent.
http_status_t AwaitStatus(http_t* http) {
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    return status;
}

// After a 401 or 426 answer: whether the request may be sent again.
bool Retry(http_t* http, http_status_t status, const char* method, const char* resource,
           RequestDeadline& deadline) {
    if (!SkipBody(http, deadline))
        Reconnect(http);
    bool again = true;
    if (status == HTTP_STATUS_UNAUTHORIZED) {
        again = cupsDoAuthentication(http, method, resource) == 0;
    } else {
        Reconnect(http);
        httpEncryption(http, HTTP_ENCRYPTION_REQUIRED);
    }
    deadline.Follow();
    return again;
}

std::string LargerText(std::uint64_t limit) {
    return "larger than " + std::to_string(limit) + " bytes";
}

} // namespace

CupsTransferLimits CupsLimitsFor(const char* timeout, std::string& complaint) {
    CupsTransferLimits limits;
    complaint.clear();
    if (!timeout || !*timeout)
        return limits;
    char* end = nullptr;
    const double seconds = std::strtod(timeout, &end);
    if (end && *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds <= 86400)
        limits.deadline = std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
    else
        complaint = "HARVESTOR_CUPS_TIMEOUT=" + std::string(timeout) +
                    " is not a number of seconds from 0 to 86400; " + DeadlineText(limits.deadline) +
                    " are allowed for each request to the CUPS server";
    return limits;
}

const CupsTransferLimits& CupsLimits() {
    static const CupsTransferLimits limits = [] {
        std::string complaint;
        const CupsTransferLimits read = CupsLimitsFor(std::getenv("HARVESTOR_CUPS_TIMEOUT"), complaint);
        if (!complaint.empty()) {
            for (char& c : complaint)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    c = '?';
            std::fprintf(stderr, "harvestor: %s\n", complaint.c_str());
        }
        return read;
    }();
    return limits;
}

std::string DeadlineText(std::chrono::milliseconds deadline) {
    const long long ms = deadline.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03lld", ms % 1000);
        std::string digits = fraction;
        while (digits.back() == '0')
            digits.pop_back();
        text += digits;
    }
    return text + " s";
}

CupsFetch CupsGet(http_t* http, const std::string& resource, std::uint64_t maxBytes,
                  const std::function<bool(std::string_view)>& sink, const CupsTransferLimits& limits) {
    CupsFetch fetch;
    if (httpGetFd(http) < 0)
        Reconnect(http);
    RequestDeadline deadline(http, limits.deadline);
    const auto timedOut = [&] {
        fetch.body = CupsFetch::Body::TimedOut;
        fetch.fault = "no whole answer within " + DeadlineText(limits.deadline);
        Reconnect(http);
        return fetch;
    };
    for (int attempt = 0;; ++attempt) {
        httpClearFields(http);
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, httpGetAuthString(http));
        if (httpGet(http, resource.c_str()) != 0) {
            // The server may have closed the connection kept from the last request.
            Reconnect(http);
            deadline.Follow();
            if (httpGet(http, resource.c_str()) != 0) {
                fetch.fault = SystemText(httpError(http));
                return deadline.Passed() ? timedOut() : fetch;
            }
        }
        fetch.status = AwaitStatus(http);
        if (deadline.Passed())
            return timedOut();
        // A connection kept from the last request that the server closed meanwhile: once more on
        // a new one.
        if (fetch.status == HTTP_STATUS_ERROR && attempt == 0 &&
            (httpError(http) == EPIPE || httpError(http) == ECONNRESET)) {
            Reconnect(http);
            deadline.Follow();
            continue;
        }
        if ((fetch.status == HTTP_STATUS_UNAUTHORIZED || fetch.status == HTTP_STATUS_UPGRADE_REQUIRED) &&
            attempt + 1 < kAttempts && Retry(http, fetch.status, "GET", resource.c_str(), deadline))
            continue;
        break;
    }
    if (fetch.status == HTTP_STATUS_ERROR) {
        fetch.fault = SystemText(httpError(http));
        Reconnect(http);
        return fetch;
    }
    if (fetch.status != HTTP_STATUS_OK) {
        fetch.body = CupsFetch::Body::NotOk;
        if (!SkipBody(http, deadline))
            Reconnect(http);
        return fetch;
    }

    char buffer[64 * 1024];
    ssize_t read = 0;
    while ((read = httpRead2(http, buffer, sizeof buffer)) > 0) {
        if (deadline.Passed())
            return timedOut();
        fetch.received += static_cast<std::uint64_t>(read);
        if (fetch.received > maxBytes) {
            fetch.body = CupsFetch::Body::TooLarge;
            fetch.fault = LargerText(maxBytes);
            Reconnect(http);
            return fetch;
        }
        if (!sink(std::string_view(buffer, static_cast<std::size_t>(read)))) {
            const int error = errno;
            fetch.body = CupsFetch::Body::NotKept;
            Reconnect(http);
            errno = error;
            return fetch;
        }
    }
    if (deadline.Passed())
        return timedOut();
    if (read < 0 || !BodyWhole(http)) {
        fetch.body = CupsFetch::Body::CutShort;
        const off_t announced = HasLength(http) ? httpGetLength2(http) : -1;
        fetch.fault = announced >= 0 ? "the server sent " + std::to_string(fetch.received) + " of its " +
                                           std::to_string(announced) + " bytes"
                                     : "the server ended its chunked answer after " +
                                           std::to_string(fetch.received) + " bytes, without the last chunk";
        Reconnect(http);
        return fetch;
    }
    fetch.body = CupsFetch::Body::Whole;
    return fetch;
}

ipp_t* ReadIppMessage(const std::function<ssize_t(char*, std::size_t)>& read, std::uint64_t maxBytes,
                      bool& tooLarge) {
    struct Source {
        const std::function<ssize_t(char*, std::size_t)>* read;
        std::uint64_t left;
        bool tooLarge;
    } source{&read, maxBytes, false};
    // libcups asks for exactly the bytes it needs next and takes fewer as the end of the message.
    const ipp_iocb_t fill = [](void* context, ipp_uchar_t* buffer, std::size_t bytes) -> ssize_t {
        Source& from = *static_cast<Source*>(context);
        std::size_t filled = 0;
        while (filled < bytes) {
            if (from.left == 0) {
                from.tooLarge = true;
                return -1;
            }
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes - filled, from.left));
            const ssize_t got = (*from.read)(reinterpret_cast<char*>(buffer) + filled, wanted);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
            from.left -= static_cast<std::uint64_t>(got);
        }
        return static_cast<ssize_t>(filled);
    };
    ScopedIpp message(ippNew());
    ipp_state_t state;
    do
        state = ippReadIO(&source, fill, 1, nullptr, message.Get());
    while (state != IPP_STATE_DATA && state != IPP_STATE_ERROR);
    tooLarge = source.tooLarge;
    return state == IPP_STATE_ERROR ? nullptr : message.Release();
}

ipp_t* CupsIppRequest(http_t* http, ipp_t* request, const char* resource, std::uint64_t maxBytes,
                      std::string& fault, const CupsTransferLimits& limits) {
    if (httpGetFd(http) < 0)
        Reconnect(http);
    RequestDeadline deadline(http, limits.deadline);
    http_status_t status = HTTP_STATUS_ERROR;
    const auto timedOut = [&] {
        fault = status == HTTP_STATUS_ERROR
                    ? "it took the connection but sent no answer in time"
                    : "its answer did not come whole within " + DeadlineText(limits.deadline);
        Reconnect(http);
        return nullptr;
    };
    for (int attempt = 0;; ++attempt) {
        status = cupsSendRequest(http, request, resource, ippLength(request));
        deadline.Follow(); // libcups may have connected again to send it
        if (status == HTTP_STATUS_CONTINUE || status == HTTP_STATUS_OK)
            status = AwaitStatus(http);
        if (deadline.Passed())
            return timedOut();
        if ((status == HTTP_STATUS_UNAUTHORIZED || status == HTTP_STATUS_UPGRADE_REQUIRED) &&
            attempt + 1 < kAttempts && Retry(http, status, "POST", resource, deadline))
            continue;
        break;
    }
    if (status != HTTP_STATUS_OK) {
        if (status == HTTP_STATUS_ERROR) {
            // No HTTP answer: the connection failed, or what came was no HTTP.
            const int error = httpError(http);
            fault = error == ETIMEDOUT || error == EPIPE || error == ECONNRESET ? NoResponseReason(http)
                                                                                : kNotIpp;
            Reconnect(http);
        } else {
            fault = httpStatus(status);
            if (!SkipBody(http, deadline))
                Reconnect(http);
        }
        return nullptr;
    }
    bool tooLarge = false;
    ScopedIpp answer(ReadIppMessage(
        [&](char* buffer, std::size_t bytes) -> ssize_t {
            if (deadline.Passed())
                return -1;
            return httpRead2(http, buffer, bytes);
        },
        maxBytes, tooLarge));
    if (deadline.Passed())
        return timedOut();
    if (!answer) {
        const int error = httpError(http);
        if (tooLarge)
            fault = "its answer is " + LargerText(maxBytes);
        else if (error == EPIPE || error == ECONNRESET ||
                 (!BodyWhole(http) && httpGetState(http) != HTTP_STATE_WAITING))
            fault = "it closed the connection before its answer was whole";
        else
            fault = kNotIpp;
        Reconnect(http);
        return nullptr;
    }
    // Whatever follows the message is no part of it.
    if (!SkipBody(http, deadline))
        Reconnect(http);
    return answer.Release();
}

} // namespace platform
