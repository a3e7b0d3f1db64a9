// The spooler backend on CUPS: the queues of the CUPS server that the usual client rules name
// (CUPS_SERVER, client.conf, the local socket), each answered from the PPD that the server serves.
//
// At the first call the backend connects, lists the queues with one request (CupsQueueAttributes:
// with the job defaults set on each queue itself), and fetches every PPD once, on a few
// connections at once (CupsPpdFetcher), reading each into a CupsDriverModel with those defaults
// and the user's lpoptions for the enumeration's entries and messages. The PPD texts are then kept
// in a temporary file (CupsPpdStore), and the models only as far as a fixed budget of memory goes:
// a few threads read the models of the queues after the one last asked about again from their texts
// while the budget allows, and a model that is not at hand when its queue is asked about is read
// then. Models of queues before the one asked about are let go: the collector asks about the
// queues in order. So memory does not grow with the number of queues beyond their enumeration
// entries. A capability answer stays valid until the backend is asked about another queue, and the
// backend answers one caller at a time.
// Queues of this machine's server are local printers named as their queue; when the server is
// another machine's, its queues are printer connections named \\server\queue with the network
// attribute, and so are queues that the server itself only relays from another server.
//
// A server that cannot be reached (or that refuses to list its queues, or whose list does not come
// whole within the limits of CupsTransfer) is reported by one line on standard error that names it,
// and then every call fails with RPC_S_SERVER_UNAVAILABLE. A queue without a PPD (a raw queue) has
// no device mode and no driver answers; a queue whose PPD cannot be fetched, did not come whole in
// time or cannot be read is the same, after one line on standard error. Of queues whose names
// differ only in case (printer names do not tell them apart) the first is kept and the others are
// skipped with a line each. Defaults of a queue or lpoptions settings
// that the printer cannot take are ignored after one line each on standard error. Device URIs
// never leave the backend with a user name or password in them.
#pragma once

#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/cups/CupsAddress.h"
#include "platform/spooler/cups/CupsDriverModel.h"
#include "platform/spooler/cups/CupsPpdStore.h"
#include "platform/spooler/cups/CupsQueueAttributes.h"
#include "platform/spooler/cups/CupsTransfer.h"
#include "platform/spooler/cups/CupsUserOptions.h"
#include "platform/system/LastError.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

struct CupsSpoolerSettings {
    // The server in the CUPS_SERVER form; empty: the one libcups names (cupsServer, ippPort).
    std::string server;
    // Whether the server counts as this machine's; empty: decided by IsThisMachine.
    std::optional<bool> thisMachine;
    // The server part of connection names; empty: the server's host.
    std::string connectionServerName;
    // The lpoptions files to read; empty: the ones libcups reads (LpoptionsFiles).
    std::optional<std::vector<std::string>> lpoptionsFiles;
    // Bytes of memory for models of queues not yet asked about; empty: 16 MiB where the process may
    // use four cores and more, 64 MiB with fewer.
    std::optional<std::size_t> modelBudget;
    // The bounds of each request to the server; empty: CupsLimits().
    std::optional<CupsTransferLimits> limits;
};

class CupsSpooler : public SpoolerBackend {
public:
    explicit CupsSpooler(CupsSpoolerSettings settings = {});
    ~CupsSpooler() override;
    CupsSpooler(const CupsSpooler&) = delete;
    CupsSpooler& operator=(const CupsSpooler&) = delete;

    bool EnumeratePrinters(DWORD flags, std::unique_ptr<const PrinterList>& printers,
                           DWORD& deliveryError) override;
    bool OpenPrinter(std::u16string_view name) override;
    bool GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info, DWORD& deliveryError) override;
    bool GetCapability(std::u16string_view device, WORD capability, const CapabilityAnswer*& answer) override;
    bool CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) override;
    bool MeasurePage(std::u16string_view device, const DEVMODEW& devMode, PageGeometry& geometry) override;

    // The server this backend asks, as it names it in messages.
    std::string ServerText() const { return m_address.Text(); }

private:
    struct Queue {
        PrinterInfo info;
        std::size_t listed = 0;  // its attributes in m_listed
        bool hasDriver = false;  // its PPD could be read
        CupsPpdStore::Place ppd; // where the PPD's text is kept
    };

    bool Load();
    bool LoadQueues();
    const Queue* FindQueue(std::u16string_view name);
    // The queue and its model; null with the last error when it has none or it cannot be read.
    const CupsDriverModel* FindDriver(std::u16string_view name);
    CupsQueueFacts FactsOf(const Queue& queue) const;
    // The model of m_queues[index] read again from its text; null when it cannot be.
    std::unique_ptr<CupsDriverModel> ReadModel(std::size_t index) const;

    CupsSpoolerSettings m_settings;
    CupsTransferLimits m_limits;
    CupsServerAddress m_address;
    std::once_flag m_loadOnce;
    DWORD m_loadError = ERROR_SUCCESS;
    std::vector<Queue> m_queues;
    std::unordered_map<std::u16string, std::size_t> m_byName; // folded printer name to queue
    std::vector<CupsQueueAttributes> m_listed;
    CupsUserOptions m_userOptions;
    CupsPpdStore m_store;
    // The model of the queue asked about last (m_queues index).
    std::size_t m_modelIndex = SIZE_MAX;
    std::unique_ptr<CupsDriverModel> m_model;
    // Models of the queues after it, kept from the first reading or read meanwhile by m_readers,
    // within m_modelBudget bytes.
    void ReadAhead();
    bool BeingRead(std::size_t index) const; // with m_shelfLock held
    std::mutex m_shelfLock;
    std::condition_variable m_shelfChanged;
    std::vector<std::unique_ptr<CupsDriverModel>> m_shelf; // by queue
    std::vector<std::size_t> m_shelfBytes;                 // by queue
    std::size_t m_modelBudget;
    std::size_t m_heldBytes = 0;
    std::size_t m_droppedUpTo = 0;      // queues before it have no model on the shelf
    std::size_t m_firstToRead = 0;      // the queue after the one asked about last
    std::size_t m_readerNext = 0;       // the queue the readers look at next
    std::vector<std::size_t> m_reading; // the queues they read now
    bool m_stopReading = false;
    std::vector<std::thread> m_readers;
    std::size_t m_givenBackAt = 0; // the queue asked about when free memory was last given back
};

} // namespace platform
