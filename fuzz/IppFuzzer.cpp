// libFuzzer target for what the CUPS backend reads from a server's answers: any bytes as the body
// of a CUPS-Get-Printers answer through the backend's IPP reader (ReadIppMessage) into the queue
// list (ReadQueueList), each queue's texts and device URI as the enumeration shows them, and each
// queue's own job defaults applied to the driver model of a fixed PPD. Besides memory errors, leaks
// and hangs the target traps when a property fails: the reader takes no byte past its limit, every
// listed queue has a name, its defaults are options of the known set, its texts are whole UTF-16
// without NUL or control characters, its URI holds no user or password, and a model built with its
// defaults answers for the papers and resolutions it has.
#include "platform/spooler/cups/CupsAddress.h"
#include "platform/spooler/cups/CupsDriverModel.h"
#include "platform/spooler/cups/CupsQueueAttributes.h"
#include "platform/spooler/cups/CupsText.h"
#include "platform/spooler/cups/CupsTransfer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using namespace platform;

[[noreturn]] void Violation(const char* what) {
    std::fprintf(stderr, "IPP fuzzer: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

void CheckText(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x20 || unit == 0x7F)
            Violation("a text holds a control character");
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            Violation("a text holds a lone low surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                Violation("a text holds a lone high surrogate");
            ++i;
        }
    }
}

// No "scheme://authority/..." in the URI, nested ones included, has a "user@" in its authority.
void CheckUri(const std::string& uri) {
    for (std::size_t start = uri.find("://"); start != std::string::npos;
         start = uri.find("://", start + 3)) {
        const std::size_t end = uri.find_first_of("/?#", start + 3);
        const std::string authority =
            uri.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
        if (authority.find('@') != std::string::npos)
            Violation("a device URI keeps its user or password");
    }
}

const std::set<std::string>& KnownOptions() {
    static const std::set<std::string> options = {"media",         "media-source",         "media-type",
                                                  "sides",         "output-bin",           "print-color-mode",
                                                  "print-quality", "printer-resolution",   "copies",
                                                  "number-up",     "orientation-requested"};
    return options;
}

// A small PPD with the options the queue defaults map to.
constexpr char kPpd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "FUZZ.PPD"
*Manufacturer: "Example"
*Product: "(Fuzz)"
*ModelName: "Fuzz Laser"
*NickName: "Fuzz Laser"
*ShortNickName: "Fuzz Laser"
*ColorDevice: True
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: Letter
*PageRegion Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter: "18 36 594 756"
*ImageableArea A4: "18 36 577 806"
*DefaultPaperDimension: Letter
*PaperDimension Letter: "612 792"
*PaperDimension A4: "595 842"
*OpenUI *InputSlot/Paper Source: PickOne
*DefaultInputSlot: Auto
*InputSlot Auto/Automatic Selection: ""
*InputSlot Tray2/Tray 2: ""
*CloseUI: *InputSlot
*OpenUI *Resolution/Output Resolution: PickOne
*DefaultResolution: 600dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *Duplex/Two-Sided: PickOne
*DefaultDuplex: None
*Duplex None/Off: ""
*Duplex DuplexNoTumble/Long Edge: ""
*Duplex DuplexTumble/Short Edge: ""
*CloseUI: *Duplex
*OpenUI *ColorModel/Color: PickOne
*DefaultColorModel: RGB
*ColorModel RGB/Color: ""
*ColorModel Gray/Grayscale: ""
*CloseUI: *ColorModel
)ppd";

const std::string& PpdPath() {
    static const std::string path = [] {
        const std::string made = "/tmp/harvestor-ipp-fuzz-" + std::to_string(::getpid()) + ".ppd";
        std::FILE* file = std::fopen(made.c_str(), "wb");
        if (!file || std::fwrite(kPpd, 1, sizeof kPpd - 1, file) != sizeof kPpd - 1)
            Violation("the PPD of the target cannot be written");
        std::fclose(file);
        return made;
    }();
    return path;
}

void CheckModel(const CupsDriverModel& model) {
    const auto count = [&](WORD capability) {
        const auto it = model.capabilities.find(capability);
        return it == model.capabilities.end() ? std::size_t{0} : static_cast<std::size_t>(it->second.count);
    };
    if (count(DC_PAPERS) != model.papers.size() || count(DC_ENUMRESOLUTIONS) != model.resolutions.size())
        Violation("the capability answers do not list the model's papers and resolutions");
    if (model.papers.empty())
        Violation("the queue's defaults took the PPD's papers away");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Half the input is the limit now and then, so that the limit itself is fuzzed too.
    const std::uint64_t limit = size > 0 && data[0] == 0xFF ? size / 2 : size;
    std::size_t at = 0;
    bool tooLarge = false;
    ipp_t* answer = ReadIppMessage(
        [&](char* buffer, std::size_t bytes) -> ssize_t {
            const std::size_t piece = std::min(bytes, size - at);
            std::memcpy(buffer, data + at, piece);
            at += piece;
            return static_cast<ssize_t>(piece);
        },
        limit, tooLarge);
    if (at > limit)
        Violation("the IPP reader took bytes past its limit");
    if (!answer)
        return 0;

    for (const CupsQueueAttributes& queue : ReadQueueList(answer)) {
        if (queue.name.empty())
            Violation("a listed queue has no name");
        for (const auto& option : queue.defaults)
            if (!KnownOptions().count(option.first))
                Violation("a queue default is no option of the known set");
        for (const std::optional<std::string>& text : {queue.info, queue.location, queue.makeAndModel})
            if (text)
                CheckText(PpdTextToUtf16(*text));
        CheckUri(StripUriCredentials(queue.deviceUri));
        (void)UriHost(queue.deviceUri);
        (void)UriHost(queue.uriSupported);

        CupsQueueFacts facts;
        facts.maxCopies = queue.maxCopies;
        facts.makeAndModel = queue.makeAndModel;
        facts.queueDefaults = queue.defaults.empty() ? nullptr : &queue.defaults;
        CupsDriverModel model;
        CupsOptionRejections rejections;
        std::string fault;
        if (!LoadDriverModel(PpdPath(), u"fuzz", facts, model, rejections, fault))
            Violation("the target's PPD does not load with a queue's defaults");
        CheckModel(model);
    }
    ippDelete(answer);
    return 0;
}
