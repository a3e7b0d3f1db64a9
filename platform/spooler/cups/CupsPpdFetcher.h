// The PPDs of a server's queues, fetched on a few connections at once into the PPD store and read
// into driver models by a pool of other threads (so that a connection never waits while a PPD is
// read), while the caller takes the results one by one in the queues' order. Only a few queues are fetched
// ahead of the one the caller takes, and the texts that are being read are held within a budget of memory, so
// that what is held does not grow with the number or the size of the PPDs. Each fetch is bounded in time and
// size (CupsTransfer).
#pragma once

#include "platform/spooler/cups/CupsAddress.h"
#include "platform/spooler/cups/CupsDriverModel.h"
#include "platform/spooler/cups/CupsHandles.h"
#include "platform/spooler/cups/CupsPpdStore.h"
#include "platform/spooler/cups/CupsTransfer.h"

#include <cups/cups.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
    enum class Got {
        Ppd,        // the whole PPD came and is kept at `place`
        NoPpd,      // the server has none for the queue (a raw queue)
        NotFetched, // no answer, another status, or none in time (`fault`)
        NotWhole,   // the answer was cut short or larger than any PPD (`fault`)
        NotKept,    // it could not be written to the store (`fault`)
    };
    Got got = Got::NotFetched;
    CupsPpdStore::Place place;
    bool read = false;                      // the model could be read from the text
    std::unique_ptr<CupsDriverModel> model; // when read
    CupsOptionRejections rejections;        // when read
    std::string fault;                      // why it could not be had or read
};

class CupsPpdFetcher {
public:
    // Starts `connections` threads, each with its own connection to `server`; the first uses
    // `connected`, which the fetcher then owns and closes. A thread that cannot connect leaves its
    // share to the others. `readers` threads read the models of the texts fetched. At most `ahead`
    // requests beyond the one Next waits for are started. The texts go into `store`; at most
    // `textBudget` bytes of them are held at once while models are read (one text at a time beyond
    // it).
    CupsPpdFetcher(const CupsServerAddress& server, ScopedHttp connected,
                   std::vector<CupsPpdRequest> requests, int connections, int readers, std::size_t ahead,
                   CupsPpdStore& store, std::uint64_t textBudget, const CupsTransferLimits& limits);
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

    // A PPD read lately, for queues that are served the same text (kept once, so at one place)
    // with the same facts.
    struct Remembered {
        CupsPpdStore::Place place;
        const CupsQueueFacts* facts;
        bool read;
        std::shared_ptr<const CupsDriverModel> model;
        CupsOptionRejections rejections;
        std::string fault;
    };

    // Fetches on `http` (none when the thread could not connect) until no request is left.
    void Work(http_t* http);
    // Reads the models of the texts fetched until every fetching thread has ended.
    void ReadFetched();
    // Hands the result of request `index` to Next.
    void Complete(std::size_t index, CupsPpdResult result);
    // Reads the model of a fetched text, or takes it from one remembered.
    void Read(const CupsPpdRequest& request, CupsPpdResult& result);
    // Takes the next request that may be started; false when there is none left.
    bool Take(std::size_t& index);
    void Serve(http_t* http, std::size_t lane, std::size_t index);
    // Room in the budget for a text of `bytes`, waited for; and given back.
    void TakeTextRoom(std::uint64_t bytes);
    void GiveTextRoom(std::uint64_t bytes);

    CupsServerAddress m_server;
    ScopedHttp m_connected;
    std::vector<CupsPpdRequest> m_requests;
    std::size_t m_ahead;
    CupsTransferLimits m_limits;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots; // by request index; emptied once taken
    std::size_t m_nextToStart = 0;
    std::size_t m_nextToTake = 0;
    bool m_stopping = false;
    std::vector<std::size_t> m_fetched; // requests whose text is stored and whose model is to be read
    int m_fetching = 0;                 // fetching threads that have not ended
    std::vector<std::thread> m_threads;
    CupsPpdStore& m_store;
    std::mutex m_textLock;
    std::condition_variable m_textGiven;
    std::uint64_t m_textBudget;
    std::uint64_t m_textHeld = 0;
    std::mutex m_rememberedLock;
    std::vector<Remembered> m_remembered; // the latest last
};

// The resource of a queue's PPD as the server serves it: /printers/QUEUE.ppd, with the characters
// that would end the path or the request line escaped.
std::string PpdResource(const std::string& queue);

} // namespace platform
