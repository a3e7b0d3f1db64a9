// The spooler backend on CUPS: the queues of the CUPS server that the usual client rules name
// (CUPS_SERVER, client.conf, the local socket), each answered from the PPD that the server serves.
//
// At the first call the backend connects, lists the queues with one request (CupsQueueAttributes:
// with the job defaults set on each queue itself), fetches every PPD once and reads it into a
// CupsDriverModel with those defaults and the user's lpoptions; every later call of the run is
// answered from that.
// Queues of this machine's server are local printers named as their queue; when the server is
// another machine's, its queues are printer connections named \\server\queue with the network
// attribute, and so are queues that the server itself only relays from another server.
//
// A server that cannot be reached (or that refuses to list its queues) is reported by one line on
// standard error that names it, and then every call fails with RPC_S_SERVER_UNAVAILABLE. A queue
// without a PPD (a raw queue) has no device mode and no driver answers; a queue whose PPD cannot be
// read is the same, after one line on standard error. Defaults of a queue or lpoptions settings
// that the printer cannot take are ignored after one line each on standard error. Device URIs
// never leave the backend with a user name or password in them.
#pragma once

#include "platform/spooler/cups/CupsAddress.h"
#include "platform/spooler/cups/CupsDriverModel.h"
#include "platform/spooler/cups/CupsUserOptions.h"
#include "platform/spooler/SpoolerBackend.h"
#include "platform/system/LastError.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
};

class CupsSpooler : public SpoolerBackend {
public:
    explicit CupsSpooler(CupsSpoolerSettings settings = {});

    bool EnumeratePrinters(DWORD flags, std::vector<PrinterInfo>& printers, DWORD& deliveryError) override;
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
        std::unique_ptr<CupsDriverModel> model; // null: no PPD, or one that cannot be read
    };

    bool Load();
    bool LoadQueues();
    const Queue* FindQueue(std::u16string_view name);
    const Queue* FindQueueWithDriver(std::u16string_view name);

    CupsSpoolerSettings m_settings;
    CupsServerAddress m_address;
    std::once_flag m_loadOnce;
    DWORD m_loadError = ERROR_SUCCESS;
    std::vector<Queue> m_queues;
    std::unordered_map<std::u16string, std::size_t> m_byName; // folded printer name to queue
};

} // namespace platform
