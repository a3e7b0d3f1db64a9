// harvestor-replica: the CUPS backend of a replica queue. It sends each job on to the original
// printer's queue (the device URI harvestor-replica://HOST[:PORT]/printers/QUEUE is that queue's
// IPP address under our scheme) with the job's choices as standard IPP job attributes: the paper
// by its size (media-col), the tray (media-source), sides, print-color-mode, printer-resolution,
// copies and multiple-document-handling. The original's server maps those onto its own PPD, so a
// paper of the driver's own is found by its size and a tray by its PWG name, whatever the replica
// PPD called them. The document goes as it came (a PDF job is passed through unchanged).
//
// A Linux-only program for CUPS: it speaks IPP through libcups itself, as every CUPS backend does.
#include "platform/text/AsciiCase.h"

#include <cups/backend.h>
#include <cups/cups.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// What the replica's PPD says: each paper's size in points and the default of each option.
struct ReplicaPpd {
    std::map<std::string, std::pair<double, double>> paperPoints;
    std::map<std::string, std::string> defaults;
};

ReplicaPpd ReadReplicaPpd(const char* path) {
    ReplicaPpd ppd;
    std::ifstream file(path ? path : "");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("*PaperDimension ", 0) == 0) {
            const std::size_t keywordEnd = line.find_first_of("/:", 16);
            const std::size_t quote = line.find('"');
            double width = 0, length = 0;
            if (keywordEnd != std::string::npos && quote != std::string::npos &&
                std::sscanf(line.c_str() + quote + 1, "%lf %lf", &width, &length) == 2)
                ppd.paperPoints[line.substr(16, keywordEnd - 16)] = {width, length};
        } else if (line.rfind("*Default", 0) == 0) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            ppd.defaults[line.substr(8, colon - 8)] = value;
        }
    }
    return ppd;
}

// The PWG media-source keyword of one of the replica PPD's InputSlot keywords: the standard trays
// by the names CUPS gives them, others as CUPS makes a PWG name of a PPD keyword ("Tray2" is
// "tray-2", "BypassTray" "bypass-tray").
std::string MediaSource(const std::string& slot) {
    static const std::map<std::string, std::string> kStandard = {
        {"Upper", "top"},     {"Lower", "bottom"},      {"Middle", "middle"},
        {"Manual", "manual"}, {"Envelope", "envelope"}, {"EnvManual", "manual"},
        {"Auto", "auto"},     {"Cassette", "main"},     {"LargeCapacity", "large-capacity"},
    };
    if (const auto found = kStandard.find(slot); found != kStandard.end())
        return found->second;
    std::string name;
    for (std::size_t i = 0; i < slot.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(slot[i]);
        const unsigned char before = i ? static_cast<unsigned char>(slot[i - 1]) : 0;
        const bool wordStart =
            i && ((std::isupper(c) && std::islower(before)) || (std::isdigit(c) && std::isalpha(before)) ||
                  (std::isalpha(c) && std::isdigit(before)));
        if (wordStart && name.back() != '-')
            name += '-';
        if (std::isalnum(c))
            name += platform::AsciiLower(static_cast<char>(c));
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-')
        name.pop_back();
    return name;
}

// The value of a PPD option for this job: the job's own choice, else the PPD's default.
std::string Choice(const ReplicaPpd& ppd, int optionCount, cups_option_t* options, const char* name) {
    if (const char* value = cupsGetOption(name, optionCount, options))
        return value;
    const auto found = ppd.defaults.find(name);
    return found != ppd.defaults.end() ? found->second : "";
}

int Hundredths(double points) {
    return static_cast<int>(std::lround(points * 2540.0 / 72.0));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::puts("network harvestor-replica \"Unknown\" \"Replica of a printer: jobs go on to it with their "
                  "choices\"");
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        std::fputs("Usage: harvestor-replica job-id user title copies options [file]\n", stderr);
        return CUPS_BACKEND_FAILED;
    }
    const char* deviceUri = std::getenv("DEVICE_URI");
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (!deviceUri ||
        httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri, scheme, sizeof scheme, userpass, sizeof userpass,
                        host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        std::strncmp(resource, "/printers/", 10) != 0) {
        std::fprintf(stderr, "ERROR: the device URI is not harvestor-replica://HOST[:PORT]/printers/QUEUE\n");
        return CUPS_BACKEND_STOP;
    }
    if (port == 0)
        port = ippPort();
    char printerUri[1400];
    httpAssembleURI(HTTP_URI_CODING_ALL, printerUri, sizeof printerUri, "ipp", nullptr, host, port, resource);

    cups_option_t* options = nullptr;
    const int optionCount = cupsParseOptions(argv[5], 0, &options);
    const ReplicaPpd ppd = ReadReplicaPpd(std::getenv("PPD"));

    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, argv[2]);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, argv[3]);
    const char* format = std::getenv("FINAL_CONTENT_TYPE");
    if (!format)
        format = std::getenv("CONTENT_TYPE");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 format && std::strchr(format, '/') ? format : "application/octet-stream");

    // The paper by its size, and the tray, as the members of media-col.
    ipp_t* media = ippNew();
    const std::string pageSize = Choice(ppd, optionCount, options, "PageSize");
    std::string said = "PageSize=" + pageSize;
    if (const auto paper = ppd.paperPoints.find(pageSize); paper != ppd.paperPoints.end()) {
        ipp_t* size = ippNew();
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", Hundredths(paper->second.first));
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", Hundredths(paper->second.second));
        ippAddCollection(media, IPP_TAG_ZERO, "media-size", size);
        ippDelete(size);
    }
    const std::string slot = Choice(ppd, optionCount, options, "InputSlot");
    if (!slot.empty() && slot != "Unknown") {
        ippAddString(media, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr,
                     MediaSource(slot).c_str());
        said += " InputSlot=" + slot;
    }
    if (ippFirstAttribute(media))
        ippAddCollection(request, IPP_TAG_JOB, "media-col", media);
    ippDelete(media);

    const std::string duplex = Choice(ppd, optionCount, options, "Duplex");
    if (!duplex.empty())
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr,
                     duplex == "DuplexNoTumble" ? "two-sided-long-edge"
                     : duplex == "DuplexTumble" ? "two-sided-short-edge"
                                                : "one-sided");
    const std::string color = Choice(ppd, optionCount, options, "ColorModel");
    if (!color.empty())
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-color-mode", nullptr,
                     color == "Gray" ? "monochrome" : "color");
    int dpiX = 0, dpiY = 0;
    const std::string resolution = Choice(ppd, optionCount, options, "Resolution");
    const int read = std::sscanf(resolution.c_str(), "%dx%d", &dpiX, &dpiY);
    if (read >= 1 && dpiX > 0)
        ippAddResolution(request, IPP_TAG_JOB, "printer-resolution", IPP_RES_PER_INCH, dpiX,
                         read == 2 ? dpiY : dpiX);
    const int copies = std::atoi(argv[4]);
    if (copies > 1)
        ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", copies);
    // The job's own Collate choice; else its multiple-document-handling (which the server gives
    // every job); else the PPD's default.
    std::string collate = Choice(ppd, optionCount, options, "Collate");
    const char* handling = cupsGetOption("multiple-document-handling", optionCount, options);
    if (!cupsGetOption("Collate", optionCount, options) && handling)
        collate = std::strcmp(handling, "separate-documents-uncollated-copies") ? "True" : "False";
    // A PPD choice True, or the boolean that lp makes of it ("Collate" alone reads "true").
    const bool collated = platform::EqualIgnoringAsciiCase(collate.c_str(), "true") ||
                          platform::EqualIgnoringAsciiCase(collate.c_str(), "yes") ||
                          platform::EqualIgnoringAsciiCase(collate.c_str(), "on");
    if (!collate.empty())
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "multiple-document-handling", nullptr,
                     collated ? "separate-documents-collated-copies"
                              : "separate-documents-uncollated-copies");
    cupsFreeOptions(optionCount, options);

    http_t* http =
        httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) {
        std::fprintf(stderr, "ERROR: the original printer's server %s:%d cannot be reached: %s\n", host, port,
                     cupsLastErrorString());
        ippDelete(request);
        return CUPS_BACKEND_RETRY;
    }
    const int document = argc == 7 ? open(argv[6], O_RDONLY) : 0;
    if (document < 0) {
        std::fprintf(stderr, "ERROR: the document %s cannot be opened\n", argv[6]);
        ippDelete(request);
        httpClose(http);
        return CUPS_BACKEND_FAILED;
    }
    http_status_t status = cupsSendRequest(http, request, resource, CUPS_LENGTH_VARIABLE);
    char buffer[65536];
    ssize_t bytes = 0;
    while (status == HTTP_STATUS_CONTINUE && (bytes = ::read(document, buffer, sizeof buffer)) > 0)
        status = cupsWriteRequestData(http, buffer, static_cast<std::size_t>(bytes));
    if (document > 0)
        close(document);
    ipp_t* response = cupsGetResponse(http, resource);
    ippDelete(request);
    const ipp_status_t answer = cupsLastError();
    int result = CUPS_BACKEND_OK;
    if (answer > IPP_STATUS_OK_EVENTS_COMPLETE) {
        std::fprintf(stderr, "ERROR: the original printer %s refused the job: %s\n", printerUri,
                     cupsLastErrorString());
        result = answer == IPP_STATUS_ERROR_NOT_AUTHORIZED || answer == IPP_STATUS_ERROR_FORBIDDEN
                     ? CUPS_BACKEND_AUTH_REQUIRED
                     : CUPS_BACKEND_FAILED;
    } else {
        ipp_attribute_t* job = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
        std::fprintf(stderr, "INFO: sent to %s as job %d (%s)\n", printerUri, job ? ippGetInteger(job, 0) : 0,
                     said.c_str());
    }
    ippDelete(response);
    httpClose(http);
    return result;
}
