// libFuzzer target for printer description files (the simulated spooler's input): the parser, and
// the simulated spooler answering from what it read.
//
// Besides memory errors, leaks and hangs the target traps when a property fails: a refused file is
// reported by one non-empty line without control characters; in a file that is taken, every
// printer is found by its own name (no two names are equal but for the letter case of A to Z), and
// every answer about it comes without a failure the file did not ask for.
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/simulated/PrinterDescriptionFile.h"
#include "platform/spooler/simulated/SimulatedSpooler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using namespace platform;

[[noreturn]] void Violation(const char* what) {
    std::fprintf(stderr, "description file fuzzer: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

constexpr WORD kCapabilities[] = {
    DC_PAPERS,      DC_PAPERSIZE,       DC_MINEXTENT,  DC_MAXEXTENT,   DC_BINS,   DC_DUPLEX,
    DC_BINNAMES,    DC_ENUMRESOLUTIONS, DC_PAPERNAMES, DC_ORIENTATION, DC_COPIES, DC_COLLATE,
    DC_PERSONALITY, DC_MEDIAREADY,      DC_STAPLE,     DC_COLORDEVICE, DC_NUP};

void CheckFault(const std::string& fault) {
    if (fault.empty())
        Violation("a refused file comes without a reason");
    for (const char c : fault)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            Violation("the reason for a refused file is not one printable line");
}

// The simulated spooler reads the same text from a file and answers for every printer.
void AskTheSpooler(const std::uint8_t* data, std::size_t size, const PrinterDescriptions& descriptions) {
    static const std::string path = "/tmp/harvestor-description-fuzz-" + std::to_string(::getpid()) + ".json";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    const bool complete = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!complete)
        return;
    SimulatedSpooler spooler(path);
    std::unique_ptr<const PrinterList> printers;
    DWORD deliveryError = 0;
    if (!spooler.EnumeratePrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, printers, deliveryError))
        Violation("a file the parser takes cannot be enumerated");
    if (printers->Count() != descriptions.printers.size())
        Violation("the enumeration does not list every printer of the file");
    for (const SimulatedPrinter& described : descriptions.printers) {
        const std::u16string& name = described.info.name;
        PrinterInfo info;
        if (!spooler.GetPrinter(name, 2, info, deliveryError) || info.name != name)
            Violation("a printer is not found by its own name");
        for (const DWORD level : {DWORD{8}, DWORD{9}})
            if (!spooler.GetPrinter(name, level, info, deliveryError))
                Violation("a printer's record cannot be read");
        if (spooler.OpenPrinter(name) == described.openFails)
            Violation("opening a printer does not do what the file says");
        for (const WORD capability : kCapabilities) {
            const CapabilityAnswer* answer = nullptr;
            if (!spooler.GetCapability(name, capability, answer) || answer == nullptr)
                Violation("a capability cannot be asked for");
        }
        DEVMODEW devMode{};
        if (spooler.CreateDeviceContext(name, devMode) == described.createDCFails)
            Violation("making a device context does not do what the file says");
        PageGeometry page;
        const auto papers = described.capabilities.find(DC_PAPERS);
        if (papers != described.capabilities.end())
            for (const WORD id : papers->second.ids) {
                devMode.dmPaperSize = static_cast<SHORT>(id);
                if (!spooler.MeasurePage(name, devMode, page))
                    Violation("a paper of the printer cannot be measured");
            }
    }
    std::remove(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PrinterDescriptions descriptions;
    std::string fault;
    if (!ParsePrinterDescriptions(text, descriptions, fault)) {
        CheckFault(fault);
        return 0;
    }
    AskTheSpooler(data, size, descriptions);
    return 0;
}
