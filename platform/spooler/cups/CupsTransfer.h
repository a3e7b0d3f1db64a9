// Requests to a CUPS server that cost bounded time and memory whatever the server does: each
// request has a deadline from its sending to the last byte of its answer, and each answer a largest
// size. A server that answers too slowly, endlessly or with more than the limit costs at most the
// deadline, and a body that the server ends before its announced end (the connection closed before
// Content-Length, a chunked body without its last chunk) is told apart from a whole one.
//
// The deadline is kept by a watchdog thread that shuts the connection's socket down when it
// passes, so that every wait inside libcups ends; the connection is connected again afterwards.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct CupsTransferLimits {
    // For each request. HARVESTOR_CUPS_TIMEOUT (seconds, fractions allowed) sets it; 60 s without.
    std::chrono::milliseconds deadline{60000};
    // The largest PPD taken: the largest of some 21,000 real PPDs has 414 KB.
    std::uint64_t ppdBytes = std::uint64_t{16} << 20;
    // The largest CUPS-Get-Printers answer taken: a queue takes about 1 KB of it, and libcups holds an
    // answer in up to 12 times its size.
    std::uint64_t listingBytes = std::uint64_t{32} << 20;
};

// The limits with the deadline that `timeout` sets (the text of HARVESTOR_CUPS_TIMEOUT, or null):
// a number of seconds above 0 and at most a day. Another text leaves the 60 s, said in `complaint`.
CupsTransferLimits CupsLimitsFor(const char* timeout, std::string& complaint);

// The limits of this process: from the environment, read once (a complaint goes to standard error).
const CupsTransferLimits& CupsLimits();

// The deadline as messages give it: "60 s", "0.5 s".
std::string DeadlineText(std::chrono::milliseconds deadline);

// What became of a GET.
struct CupsFetch {
    enum class Body {
        Whole,    // status OK and the whole body handed over
        NotOk,    // the server answered with another status (in `status`)
        Failed,   // no answer: the request could not be sent or the connection failed (`fault`)
        CutShort, // the body ended before its announced end (`fault`)
        TooLarge, // the body is larger than the limit
        TimedOut, // the deadline passed
        NotKept,  // the sink refused a piece (errno set by it)
    };
    Body body = Body::Failed;
    http_status_t status = HTTP_STATUS_ERROR;
    std::uint64_t received = 0; // bytes of the body handed over
    std::string fault;
};

// GETs `resource` on `http`, handing the body of an OK answer to `sink` a piece at a time (false
// from the sink stops the transfer). After anything but a whole answer or a short error answer
// the connection is connected again for the next request.
CupsFetch CupsGet(http_t* http, const std::string& resource, std::uint64_t maxBytes,
                  const std::function<bool(std::string_view)>& sink,
                  const CupsTransferLimits& limits = CupsLimits());

// Sends the IPP `request` (kept by the caller) to `resource` and reads the answer. Null with `fault`
// when no whole answer within the limits came: the HTTP status, "it took the connection but sent no
// answer in time", "its answer did not come whole within 60 s", "its answer is larger than 33554432
// bytes", "its answer is not an IPP response (is it a CUPS server?)" ...
ipp_t* CupsIppRequest(http_t* http, ipp_t* request, const char* resource, std::uint64_t maxBytes,
                      std::string& fault, const CupsTransferLimits& limits = CupsLimits());

// Reads an IPP message from `read` (which returns the bytes it put into the buffer, 0 at the end, -1
// for a failure), taking at most `maxBytes`; `tooLarge` tells that the limit stopped it. Null when no
// whole message came. The one reader of IPP answers, also for the fuzz target.
ipp_t* ReadIppMessage(const std::function<ssize_t(char*, std::size_t)>& read, std::uint64_t maxBytes,
                      bool& tooLarge);

} // namespace platform
