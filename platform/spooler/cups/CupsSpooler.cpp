#include "platform/spooler/cups/CupsSpooler.h"

#include "platform/spooler/Spooler.h"
#include "platform/spooler/cups/CupsQueueAttributes.h"
#include "platform/spooler/cups/CupsText.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

constexpr int kConnectTimeoutMs = 30000;

// One line on standard error; control characters would break it.
void Warn(std::string line) {
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    line = "harvestor: " + line + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::string OwnHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

// One line for each option of the queue's own defaults, or of the user's lpoptions, that the
// printer cannot take.
void WarnRejected(const std::string& queue, const CupsOptionRejections& rejections) {
    for (const CupsRejectedOption& option : rejections.queueDefaults)
        Warn("printer " + queue + ": its " + option.name + "-default " + option.value + " is ignored (" +
             option.reason + "); the PPD's setting stands");
    for (const CupsRejectedOption& option : rejections.userOptions)
        Warn("printer " + queue + ": lpoptions " + option.name + "=" + option.value + " is ignored (" +
             option.reason + "); the queue's setting stands");
}

// Fetches the queue's PPD as the server serves it (GET /printers/QUEUE.ppd on the connection we
// have) into a temporary file; the file's path, or empty with `status` saying why.
std::string FetchPpd(http_t* http, const std::string& queue, http_status_t& status) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/harvestor-ppd-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        status = HTTP_STATUS_ERROR;
        return std::string();
    }
    status = cupsGetFd(http, ("/printers/" + queue + ".ppd").c_str(), fd);
    close(fd);
    if (status != HTTP_STATUS_OK) {
        unlink(path.c_str());
        return std::string();
    }
    return path;
}

} // namespace

CupsSpooler::CupsSpooler(CupsSpoolerSettings settings) : m_settings(std::move(settings)) {
    m_address = m_settings.server.empty() ? ParseCupsServer(cupsServer(), ippPort())
                                          : ParseCupsServer(m_settings.server, ippPort());
}

bool CupsSpooler::Load() {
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
    http_t* http = httpConnect2(m_address.host.c_str(), m_address.port, nullptr, AF_UNSPEC, cupsEncryption(),
                                1, kConnectTimeoutMs, nullptr);
    if (http == nullptr) {
        Warn("cannot reach the CUPS server " + server + ": " + cupsLastErrorString());
        return false;
    }

    std::vector<CupsQueueAttributes> listed;
    std::string refused;
    if (!ListQueues(http, listed, refused)) {
        Warn("cannot reach the CUPS server " + server + ": " + refused);
        httpClose(http);
        return false;
    }

    const bool thisMachine = m_settings.thisMachine.value_or(IsThisMachine(m_address, OwnHostName()));
    const CupsUserOptions userOptions =
        ReadLpoptionsFiles(m_settings.lpoptionsFiles ? *m_settings.lpoptionsFiles : LpoptionsFiles());

    for (const CupsQueueAttributes& attributes : listed) {
        Queue queue;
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

        http_status_t fetched = HTTP_STATUS_OK;
        const std::string ppdPath = FetchPpd(http, attributes.name, fetched);
        if (!ppdPath.empty()) {
            CupsQueueFacts facts;
            facts.maxCopies = attributes.maxCopies;
            facts.makeAndModel = attributes.makeAndModel;
            facts.queueDefaults = attributes.defaults.empty() ? nullptr : &attributes.defaults;
            const auto options = userOptions.find(FoldQueueName(attributes.name));
            facts.userOptions = options == userOptions.end() ? nullptr : &options->second;
            auto model = std::make_unique<CupsDriverModel>();
            CupsOptionRejections rejections;
            std::string fault;
            if (LoadDriverModel(ppdPath, info.name, facts, *model, rejections, fault)) {
                for (const std::string& line : attributes.unreadable)
                    Warn("printer " + attributes.name + ": its " + line + "; the PPD's setting stands");
                WarnRejected(attributes.name, rejections);
                info.driver = model->modelName;
                info.devMode = model->defaults;
                queue.model = std::move(model);
            } else {
                Warn("printer " + attributes.name + ": its PPD cannot be read (" + fault +
                     "); it has no driver settings");
            }
            unlink(ppdPath.c_str());
        } else if (fetched != HTTP_STATUS_NOT_FOUND) {
            Warn("printer " + attributes.name + ": its PPD cannot be fetched (" + httpStatus(fetched) +
                 "); it has no driver settings");
        }
        m_byName.emplace(FoldPrinterName(info.name), m_queues.size());
        m_queues.push_back(std::move(queue));
    }
    httpClose(http);
    return true;
}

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

const CupsSpooler::Queue* CupsSpooler::FindQueueWithDriver(std::u16string_view name) {
    const Queue* queue = FindQueue(name);
    if (queue != nullptr && !queue->model) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return nullptr;
    }
    return queue;
}

bool CupsSpooler::EnumeratePrinters(DWORD flags, std::vector<PrinterInfo>& printers, DWORD& deliveryError) {
    if (!Load())
        return false;
    printers.clear();
    for (const Queue& queue : m_queues) {
        const bool connection = (queue.info.attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
        if ((flags & (connection ? PRINTER_ENUM_CONNECTIONS : PRINTER_ENUM_LOCAL)) != 0)
            printers.push_back(queue.info);
    }
    deliveryError = ERROR_SUCCESS;
    return true;
}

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
        info = PrinterInfo{};
        info.devMode = queue->info.devMode;
        break;
    case 9:
        info = PrinterInfo{};
        if (queue->model)
            info.devMode = queue->model->userDefaults;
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
    static const CapabilityAnswer none = CapabilityAnswer::Value(0);
    const Queue* queue = FindQueueWithDriver(device);
    if (queue == nullptr)
        return false;
    const auto it = queue->model->capabilities.find(capability);
    answer = it == queue->model->capabilities.end() ? &none : &it->second;
    return true;
}

bool CupsSpooler::CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) {
    const Queue* queue = FindQueueWithDriver(device);
    if (queue == nullptr)
        return false;
    defaultDevMode = queue->model->defaults;
    return true;
}

bool CupsSpooler::MeasurePage(std::u16string_view device, const DEVMODEW& devMode, PageGeometry& geometry) {
    const Queue* queue = FindQueueWithDriver(device);
    if (queue == nullptr)
        return false;
    geometry = MeasureDriverPage(*queue->model, devMode);
    return true;
}

} // namespace platform
