// The PPDs of a server's queues, fetched on a few connections at once and read into driver models
// by the same threads, while the caller takes the results one by one in the queues' order. Only a
// few queues are fetched ahead of the one the caller takes, so that what is held does not grow
// with the number of queues.
#pragma once

#include "platform/spooler/cups/CupsAddress.h"
#include "platform/spooler/cups/CupsDriverModel.h"

#include <cups/cups.h>

#include <memory>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// One queue whose PPD is wanted.
struct CupsPpdRequest {
    std::string queue;         // its name on the server
    std::u16string deviceName; // the printer's name, for the device modes
    CupsQueueFacts facts;      // whatever it points to lives as long as the fetcher
};

// What became of one request.
struct CupsPpdResult {
    http_status_t fetched = HTTP_STATUS_ERROR; // HTTP_STATUS_OK: `text` is the PPD
    std::string text;
    bool read = false;                      // the model could be read from the text
    std::unique_ptr<CupsDriverModel> model; // when read
    CupsOptionRejections rejections;        // when read
    std::string fault;                      // why it could not be read
};

class CupsPpdFetcher {
public:
    // Starts `connections` threads, each with its own connection to `server`; the first uses
    // `connected`, which the fetcher then owns and closes. A thread that cannot connect leaves its
    // share to the others. At most `ahead` requests beyond the one Next waits for are started.
    CupsPpdFetcher(const CupsServerAddress& server, http_t* connected, std::vector<CupsPpdRequest> requests,
                   int connections, std::size_t ahead);
    ~CupsPpdFetcher();
    CupsPpdFetcher(const CupsPpdFetcher&) = delete;
    CupsPpdFetcher& operator=(const CupsPpdFetcher&) = delete;

    // The result of the next request, in the order of the requests; waits for it.
    CupsPpdResult Next();

private:
    struct Slot {
        bool done = false;
        CupsPpdResult result;
    };

    // A PPD read lately, for queues that are served the same text with the same facts.
    struct Remembered {
        std::string text;
        const CupsQueueFacts* facts;
        bool read;
        std::shared_ptr<const CupsDriverModel> model;
        CupsOptionRejections rejections;
        std::string fault;
    };

    void Work(http_t* http);
    // Reads the model of a fetched text, or takes it from one remembered.
    void Read(const CupsPpdRequest& request, CupsPpdResult& result);
    // Takes the next request that may be started; false when there is none left.
    bool Take(std::size_t& index);
    void Serve(http_t* http, std::size_t index);

    CupsServerAddress m_server;
    http_t* m_connected;
    std::vector<CupsPpdRequest> m_requests;
    std::size_t m_ahead;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots; // by request index; emptied once taken
    std::size_t m_nextToStart = 0;
    std::size_t m_nextToTake = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::mutex m_rememberedLock;
    std::vector<Remembered> m_remembered; // the latest last
};

// Fetches the queue's PPD as the server serves it (GET /printers/QUEUE.ppd) into `text`.
http_status_t FetchPpdText(http_t* http, const std::string& queue, std::string& text);

} // namespace platform
