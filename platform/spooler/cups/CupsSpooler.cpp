#include "platform/spooler/cups/CupsSpooler.h"

#include "platform/spooler/Spooler.h"
#include "platform/spooler/cups/CupsHandles.h"
#include "platform/spooler/cups/CupsPpdFetcher.h"
#include "platform/spooler/cups/CupsQueueAttributes.h"
#include "platform/spooler/cups/CupsServerFailure.h"
#include "platform/spooler/cups/CupsText.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

constexpr int kConnectTimeoutMs = 30000;
// Trying once more only to learn why the connection failed needs less patience.
constexpr int kProbeTimeoutMs = 5000;

// One line on standard error; control characters would break it.
void Warn(std::string line) {
    // The cast matters where char is signed: a UTF-8 byte from 0x80 up would be negative there and
    // be replaced as a control character.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    line = "harvestor: " + line + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::string OwnHostName() {
    // The zeroed buffer and the length one short of it keep the name terminated even when
    // gethostname cuts it.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

// One line for what is wrong with the resolutions of the PPD, and one for each option of the
// queue's own defaults, or of the user's lpoptions, that the printer cannot take.
void WarnRejected(const std::string& queue, const CupsOptionRejections& rejections) {
    if (!rejections.resolutionFault.empty())
        Warn("printer " + queue + ": its PPD " + rejections.resolutionFault);
    for (const CupsRejectedOption& option : rejections.queueDefaults)
        Warn("printer " + queue + ": its " + option.name + "-default " + option.value + " is ignored (" +
             option.reason + "); the PPD's setting stands");
    for (const CupsRejectedOption& option : rejections.userOptions)
        Warn("printer " + queue + ": lpoptions " + option.name + "=" + option.value + " is ignored (" +
             option.reason + "); the queue's setting stands");
}

// PPDs fetched at once, and fetched ahead of the one whose model is read. cupsd sends a few KB per
// connection at each turn of its loop, so more connections keep it busy while PPDs are read: 16 took
// 0.92 of the time of 8 for 60 queues and 0.86 for 2,000, with 12 and 24 slower.
constexpr int kFetchConnections = 16;
// Threads that read the PPDs fetched, so that the connections never wait for the reading.
int ReaderThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 2 ? static_cast<int>(cores - 1) : 2;
}
// With the reading apart from the fetching, a window of 128 queues (against 32) took 0.93 of the
// time to list and fetch 2,000 queues, on 15 cores and on 2: one large PPD holds back fewer others.
constexpr std::size_t kFetchAhead = 128;
// The cores this process may run on (fewer than the machine's under taskset or in a container).
int UsableCores() {
    cpu_set_t usable;
    if (::sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 0)
        return CPU_COUNT(&usable);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The threads that read the models of queues not yet asked about again from their texts, ahead of
// the one asked about. Four keep well ahead of the collection; more (14) each hold a PPD being read
// for no gain.
int ReadAheadThreads() {
    return std::clamp(UsableCores() - 1, 1, 4);
}
// Memory for the models of queues not yet asked about. With three readers and more, the models that
// the first reading cannot keep are read again on cores that the collection, one printer after the
// other, leaves idle: 16 MiB took 0.53 of the peak memory of 64 MiB at 7,084 queues, in the same
// time. With fewer cores there are none to spare, and reading them again took 1.18 of the time on
// two cores (32 MiB 1.07), so the models are kept instead.
std::size_t ModelBudget() {
    return (ReadAheadThreads() >= 3 ? std::size_t{16} : std::size_t{64}) << 20;
}
// The memory that the reading threads' allocator arenas keep after what they allocated was let go on
// another thread (the models, and libcups' reading of the PPDs) is given back to the system after
// the first reading and then after every so many queues asked about; it would otherwise add some
// 15 MB at 7,000 queues.
constexpr std::size_t kGiveBackEvery = 128;
void GiveBackFreeMemory() {
    malloc_trim(0);
}
// Memory for the PPD texts that the fetching threads read at once.
constexpr std::uint64_t kTextBudget = std::uint64_t{64} << 20;

} // namespace

CupsSpooler::CupsSpooler(CupsSpoolerSettings settings)
    : m_settings(std::move(settings)), m_limits(m_settings.limits.value_or(CupsLimits())),
      m_modelBudget(m_settings.modelBudget.value_or(ModelBudget())) {
    m_address = m_settings.server.empty() ? ParseCupsServer(cupsServer(), ippPort())
                                          : ParseCupsServer(m_settings.server, ippPort());
}

CupsSpooler::~CupsSpooler() {
    {
        std::lock_guard<std::mutex> lock(m_shelfLock);
        m_stopReading = true;
    }
    m_shelfChanged.notify_all();
    for (std::thread& reader : m_readers)
        reader.join(); // they read what is destroyed here
}

bool CupsSpooler::Load() {
    // Callers on other threads wait here until the first one has loaded. A failure is final: later
    // calls do not try the server again, but each sets the last error anew, since other calls may
    // have changed it in between.
    std::call_once(m_loadOnce, [this] {
        if (!LoadQueues()) {
            m_queues.clear();
            m_loadError = RPC_S_SERVER_UNAVAILABLE;
        }
    });
    if (m_loadError != ERROR_SUCCESS) {
        SetLastError(m_loadError);
        return false;
    }
    return true;
}

bool CupsSpooler::LoadQueues() {
    const std::string server = m_address.Text();
    ScopedHttp http(httpConnect2(m_address.host.c_str(), m_address.port, nullptr, AF_UNSPEC, cupsEncryption(),
                                 1, kConnectTimeoutMs, nullptr));
    if (!http) {
        Warn("cannot reach the CUPS server " + server + ": " +
             ConnectFailureReason(m_address, kProbeTimeoutMs));
        return false;
    }

    std::string refused;
    if (!ListQueues(http.Get(), m_listed, refused, m_limits)) {
        Warn("the CUPS server " + server + " does not list its queues: " + refused);
        return false;
    }

    const bool thisMachine = m_settings.thisMachine.value_or(IsThisMachine(m_address, OwnHostName()));
    m_userOptions =
        ReadLpoptionsFiles(m_settings.lpoptionsFiles ? *m_settings.lpoptionsFiles : LpoptionsFiles());

    std::vector<CupsPpdRequest> requests;
    m_queues.reserve(m_listed.size());
    for (std::size_t listed = 0; listed < m_listed.size(); ++listed) {
        const CupsQueueAttributes& attributes = m_listed[listed];
        Queue queue;
        queue.listed = listed;
        PrinterInfo& info = queue.info;
        const std::u16string queueName = Utf8ToUtf16(attributes.name);
        std::string remoteServer;
        if (!thisMachine)
            remoteServer =
                m_settings.connectionServerName.empty() ? m_address.host : m_settings.connectionServerName;
        else if ((attributes.type & CUPS_PRINTER_REMOTE) != 0) {
            remoteServer = UriHost(attributes.deviceUri);
            if (remoteServer.empty())
                remoteServer = UriHost(attributes.uriSupported);
        }
        if (remoteServer.empty()) {
            info.name = queueName;
            info.attributes = PRINTER_ATTRIBUTE_LOCAL;
        } else {
            info.name = u"\\\\" + Utf8ToUtf16(remoteServer) + u"\\" + queueName;
            info.attributes = PRINTER_ATTRIBUTE_NETWORK;
        }
        if (attributes.shared)
            info.attributes |= PRINTER_ATTRIBUTE_SHARED;
        info.port = Utf8ToUtf16(StripUriCredentials(attributes.deviceUri));
        // Free texts of the queue get the same care as PPD texts: nothing that breaks the XML.
        if (attributes.info)
            info.comment = PpdTextToUtf16(*attributes.info);
        if (attributes.location)
            info.location = PpdTextToUtf16(*attributes.location);
        if (attributes.makeAndModel)
            info.driver = PpdTextToUtf16(*attributes.makeAndModel);
        // Printer names are the same in any case, so a second queue of a name would be answered
        // with the first one's data.
        const auto [known, added] = m_byName.emplace(FoldPrinterName(info.name), m_queues.size());
        if (!added) {
            Warn("printer " + attributes.name + ": its name differs from that of printer " +
                 m_listed[m_queues[known->second].listed].name + " only in case; it is skipped");
            continue;
        }
        requests.push_back(CupsPpdRequest{attributes.name, info.name, FactsOf(queue)});
        m_queues.push_back(std::move(queue));
    }
    m_shelf.resize(m_queues.size());
    m_shelfBytes.resize(m_queues.size());

    {
        // The PPDs are fetched and read ahead on several connections; their messages come in the
        // queues' order.
        CupsPpdFetcher fetcher(m_address, std::move(http), std::move(requests), kFetchConnections,
                               ReaderThreads(), kFetchAhead, m_store, kTextBudget, m_limits);
        for (std::size_t index = 0; index < m_queues.size(); ++index) {
            Queue& queue = m_queues[index];
            PrinterInfo& info = queue.info;
            const CupsQueueAttributes& attributes = m_listed[queue.listed];
            CupsPpdResult result = fetcher.Next();
            queue.ppd = result.place;
            using Got = CupsPpdResult::Got;
            if (result.got == Got::Ppd && result.read) {
                for (const std::string& line : attributes.unreadable)
                    Warn("printer " + attributes.name + ": its " + line + "; the PPD's setting stands");
                WarnRejected(attributes.name, result.rejections);
                info.driver = result.model->modelName;
                info.devMode = result.model->defaults;
                queue.hasDriver = true;
                const std::size_t bytes = DriverModelBytes(*result.model);
                if (m_heldBytes + bytes <= m_modelBudget) {
                    m_shelf[index] = std::move(result.model);
                    m_shelfBytes[index] = bytes;
                    m_heldBytes += bytes;
                }
            } else if (result.got == Got::Ppd || result.got == Got::NotWhole) {
                Warn("printer " + attributes.name + ": its PPD cannot be read (" + result.fault +
                     "); it has no driver settings");
            } else if (result.got == Got::NotKept) {
                Warn("printer " + attributes.name + ": its PPD cannot be kept (" + result.fault +
                     "); it has no driver settings");
            } else if (result.got == Got::NotFetched) {
                Warn("printer " + attributes.name + ": its PPD cannot be fetched (" + result.fault +
                     "); it has no driver settings");
            }
        }
    }
    GiveBackFreeMemory();
    for (int i = 0; i < ReadAheadThreads(); ++i)
        m_readers.emplace_back([this] { ReadAhead(); });
    return true;
}

bool CupsSpooler::BeingRead(std::size_t index) const {
    return std::find(m_reading.begin(), m_reading.end(), index) != m_reading.end();
}

void CupsSpooler::ReadAhead() {
    std::unique_lock<std::mutex> lock(m_shelfLock);
    for (;;) {
        // The next queue after the one asked about that has a driver, no model on the shelf and
        // no reader, once the budget has room.
        m_shelfChanged.wait(lock, [this] { return m_stopReading || m_heldBytes < m_modelBudget; });
        if (m_stopReading)
            return;
        std::size_t next = std::max(m_readerNext, m_firstToRead);
        while (next < m_queues.size() && (!m_queues[next].hasDriver || m_shelf[next] || BeingRead(next)))
            ++next;
        if (next >= m_queues.size())
            return;
        m_reading.push_back(next);
        m_readerNext = next + 1;
        lock.unlock();
        std::unique_ptr<CupsDriverModel> model = ReadModel(next);
        lock.lock();
        m_reading.erase(std::find(m_reading.begin(), m_reading.end(), next));
        if (model && next >= m_firstToRead) {
            m_shelfBytes[next] = DriverModelBytes(*model);
            m_heldBytes += m_shelfBytes[next];
            m_shelf[next] = std::move(model);
        }
        m_shelfChanged.notify_all();
    }
}

// Null pointers stand for a queue without defaults of its own or without lpoptions. Both facts
// that are pointed to stay owned by this object.
CupsQueueFacts CupsSpooler::FactsOf(const Queue& queue) const {
    const CupsQueueAttributes& attributes = m_listed[queue.listed];
    CupsQueueFacts facts;
    facts.maxCopies = attributes.maxCopies;
    facts.makeAndModel = attributes.makeAndModel;
    facts.queueDefaults = attributes.defaults.empty() ? nullptr : &attributes.defaults;
    const auto options = m_userOptions.find(FoldQueueName(attributes.name));
    facts.userOptions = options == m_userOptions.end() ? nullptr : &options->second;
    return facts;
}

std::unique_ptr<CupsDriverModel> CupsSpooler::ReadModel(std::size_t index) const {
    const Queue& queue = m_queues[index];
    CupsPpdStore::View text;
    if (!m_store.Map(queue.ppd, text))
        return nullptr;
    auto model = std::make_unique<CupsDriverModel>();
    CupsOptionRejections rejections; // told when the PPD was first read
    std::string fault;
    if (!ReadDriverModel(text.Text(), queue.info.name, FactsOf(queue), *model, rejections, fault,
                         PpdTextPlace{text.Descriptor(), text.Offset()}))
        return nullptr;
    return model;
}

// Loads on first use and sets the last error when it returns null. The pointer stays good because
// m_queues no longer changes after loading.
const CupsSpooler::Queue* CupsSpooler::FindQueue(std::u16string_view name) {
    if (!Load())
        return nullptr;
    const auto it = m_byName.find(FoldPrinterName(name));
    if (it == m_byName.end()) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    return &m_queues[it->second];
}

const CupsDriverModel* CupsSpooler::FindDriver(std::u16string_view name) {
    const Queue* queue = FindQueue(name);
    if (queue == nullptr)
        return nullptr;
    if (!queue->hasDriver) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(queue - m_queues.data());
    if (index == m_modelIndex)
        return m_model.get();
    if (index >= m_givenBackAt + kGiveBackEvery) {
        GiveBackFreeMemory();
        m_givenBackAt = index;
    }

    std::unique_ptr<CupsDriverModel> model;
    {
        std::unique_lock<std::mutex> lock(m_shelfLock);
        // The queues before this one are done with, and the reader goes on after it.
        for (; m_droppedUpTo < index; ++m_droppedUpTo)
            if (m_shelf[m_droppedUpTo]) {
                m_heldBytes -= m_shelfBytes[m_droppedUpTo];
                m_shelf[m_droppedUpTo].reset();
            }
        m_firstToRead = index + 1;
        m_shelfChanged.wait(lock, [&] { return !BeingRead(index); });
        if (m_shelf[index]) {
            model = std::move(m_shelf[index]);
            m_heldBytes -= m_shelfBytes[index];
        }
    }
    m_shelfChanged.notify_all();
    if (!model) {
        const Queue& current = m_queues[m_modelIndex < m_queues.size() ? m_modelIndex : index];
        if (m_model && current.ppd == queue->ppd && SameQueueFacts(FactsOf(current), FactsOf(*queue))) {
            // The same PPD text with the same facts: the same model but for the name.
            model = std::make_unique<CupsDriverModel>(*m_model);
            RenameDriverModel(*model, queue->info.name);
        } else {
            model = ReadModel(index);
        }
    }
    if (!model) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return nullptr;
    }
    m_model = std::move(model);
    m_modelIndex = index;
    return m_model.get();
}

bool CupsSpooler::EnumeratePrinters(DWORD flags, std::unique_ptr<const PrinterList>& printers,
                                    DWORD& deliveryError) {
    if (!Load())
        return false;
    const auto selected = [flags](const PrinterInfo& info) {
        const bool connection = (info.attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
        return (flags & (connection ? PRINTER_ENUM_CONNECTIONS : PRINTER_ENUM_LOCAL)) != 0;
    };
    std::size_t count = 0;
    for (const Queue& queue : m_queues)
        count += selected(queue.info) ? 1 : 0;
    printers = std::make_unique<VisitedPrinterList>(count, [this, selected](const auto& each) {
        for (const Queue& queue : m_queues)
            if (selected(queue.info))
                each(EntryOf(queue.info));
    });
    deliveryError = ERROR_SUCCESS;
    return true;
}

// Only the name is checked. Nothing is held open, and a queue without a driver opens as well.
bool CupsSpooler::OpenPrinter(std::u16string_view name) {
    return FindQueue(name) != nullptr;
}

bool CupsSpooler::GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info, DWORD& deliveryError) {
    const Queue* queue = FindQueue(name);
    if (queue == nullptr)
        return false;
    switch (level) {
    case 2:
        info = queue->info;
        break;
    case 8:
        // Levels 8 and 9 fill in the device mode alone. Level 8 copies what was kept while loading
        // and needs no model.
        info = PrinterInfo{};
        info.devMode = queue->info.devMode;
        break;
    case 9:
        info = PrinterInfo{};
        // A queue without a driver succeeds with an untouched PrinterInfo, while one whose model
        // cannot be made fails. FindDriver may replace the current model here, which ends the life
        // of answers from GetCapability for another printer.
        if (queue->hasDriver) {
            const CupsDriverModel* model = FindDriver(name);
            if (model == nullptr)
                return false;
            info.devMode = model->userDefaults;
        }
        break;
    default:
        SetLastError(ERROR_INVALID_LEVEL);
        return false;
    }
    deliveryError = ERROR_SUCCESS;
    return true;
}

bool CupsSpooler::GetCapability(std::u16string_view device, WORD capability,
                                const CapabilityAnswer*& answer) {
    // Static, because the caller gets a pointer to it. A capability that the model does not list
    // is answered with 0 and is not an error.
    static const CapabilityAnswer none = CapabilityAnswer::Value(0);
    const CupsDriverModel* model = FindDriver(device);
    if (model == nullptr)
        return false;
    const auto it = model->capabilities.find(capability);
    answer = it == model->capabilities.end() ? &none : &it->second;
    return true;
}

bool CupsSpooler::CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) {
    const CupsDriverModel* model = FindDriver(device);
    if (model == nullptr)
        return false;
    // These are the queue's defaults, as in level 8, and not the user's from level 9.
    defaultDevMode = model->defaults;
    return true;
}

bool CupsSpooler::MeasurePage(std::u16string_view device, const DEVMODEW& devMode, PageGeometry& geometry) {
    const CupsDriverModel* model = FindDriver(device);
    if (model == nullptr)
        return false;
    // The page is measured for the caller's device mode; the model's own defaults are not put in
    // its place here.
    geometry = MeasureDriverPage(*model, devMode);
    return true;
}

} // namespace platform
