// Printer description files: the JSON that the simulated spooler answers from.
//
// {"enumFails": false, "printers": [PRINTER, ...]}; the fields of PRINTER, DEVMODE and the
// capability answers are described in the project's design notes. The reader checks the whole file
// and reports the first fault it meets with the JSON path of the value at fault.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DevMode.h"
#include "platform/spooler/PageMeasure.h"
#include "platform/spooler/SpoolerBackend.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SimulatedPrinter {
    PrinterInfo info;                       // the enumeration entry; info.devMode is `devmode`
    std::optional<DEVMODEW> userDevMode;    // GetPrinterW level 9
    std::optional<DEVMODEW> printerDevMode; // GetPrinterW level 8
    std::optional<DEVMODEW> level2DevMode;  // GetPrinterW level 2
    bool openFails = false;
    bool getPrinterFails = false;
    bool createDCFails = false;
    std::map<WORD, CapabilityAnswer> capabilities; // the capabilities the file gives
    std::map<WORD, Margins> margins;               // by paper id
    Margins defaultMargins;
    int dpi = 300; // resolution for device modes that name none
};

struct PrinterDescriptions {
    bool enumFails = false;
    std::vector<SimulatedPrinter> printers;
};

// Reads descriptions from JSON text. False, with `fault` set to one line of printable ASCII such as
// "printers[2].capabilities.DC_PAPERS: element 3 is not an integer 0..65535", when the text is not
// JSON or does not follow the format. Two printers whose names are equal but for the letter case
// of A to Z are a fault: the spooler could not tell them apart.
bool ParsePrinterDescriptions(std::string_view text, PrinterDescriptions& descriptions, std::string& fault);

// Receives each printer that ReadPrinterDescriptions has read: its place in the list and the bytes
// [begin, end) of the text that describe it. Index 0 starts the list afresh: of several "printers"
// members the last one counts, as for any JSON object.
using PrinterTaker =
    std::function<void(SimulatedPrinter&& printer, std::size_t index, std::size_t begin, std::size_t end)>;

// The same reading from a stream, with each printer handed over as soon as it is read, so that the
// printers of a large file are never all held: neither as text or JSON nor, unless `take` keeps
// them, as printers. The stream tells how far it has been read by seekoff(0, cur, in). On false,
// what was handed over is to be dropped; a stream that fails to read ends as the text would there.
bool ReadPrinterDescriptions(std::streambuf& text, bool& enumFails, const PrinterTaker& take,
                             std::string& fault);

// Reads one printer again from the bytes that describe it, `index` naming it in a fault.
bool ReadPrinterDescription(std::string_view text, std::size_t index, SimulatedPrinter& printer,
                            std::string& fault);

// Reads the file at `path`. False, with `fault` set and `errorCode` the matching system error code,
// when the file cannot be read or its content is at fault.
bool LoadPrinterDescriptions(const std::string& path, PrinterDescriptions& descriptions, std::string& fault,
                             DWORD& errorCode);

} // namespace platform
