// A stand-in for the system's spooler and GDI calls, answering from printers a test describes, so
// that the Windows backend can meet what no real system does on demand: a printer that vanishes
// after the enumeration, a driver that answers garbage, a list that grows while it is read.
// Records are laid out as the system lays them out: structures first, then the text and device
// modes they point to, all inside the caller's buffer.
#pragma once

#include "platform/spooler/windows/SpoolerCalls.h"
#include "platform/spooler/windows/WinSpool.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake_system {

using platform::BYTE;
using platform::DWORD;
using platform::LONG;
using platform::WORD;

// One capability: the count query answers `count`; the fill query writes `written` (raw bytes,
// which may be more or fewer elements than counted) and answers `fill`.
struct Capability {
    int count = 0;
    int fill = 0;
    std::vector<BYTE> written;
};

struct Printer {
    std::u16string name;
    std::u16string port = u"LPT1:";
    std::optional<std::u16string> driver = u"Fake Driver";
    std::optional<std::u16string> comment;
    std::optional<std::u16string> location;
    DWORD attributes = 0x40;
    std::vector<BYTE> devMode;     // the system's record, public part and driver's part; empty: none
    std::vector<BYTE> userDevMode; // level 9; empty: none
    std::map<WORD, Capability> capabilities;
    // Paper sizes for the device context's measurements, tenths of a millimetre by paper id.
    std::map<short, std::pair<LONG, LONG>> paperSizes;
    bool vanished = false; // gone: not listed, and nothing can be opened, asked or drawn on
    // Listed by the enumeration calls with a buffer up to this one (counted as enumerationFills), gone
    // for everything once it has been made; 0: never goes.
    int vanishesAfterFill = 0;
    bool createDCFails = false;
    // What GetDeviceCaps answers for PHYSICALWIDTH, PHYSICALHEIGHT, PHYSICALOFFSETX, PHYSICALOFFSETY,
    // HORZRES and VERTRES whatever the paper, in place of the measurements of paperSizes.
    std::optional<std::vector<int>> fixedMeasurements;
};

struct System {
    std::vector<Printer> printers;
    // Called at the start of every enumeration call that passes a buffer, with the number of such
    // calls so far (1 for the first): lets a test change the list between sizing and reading.
    std::function<void(System&, int)> beforeEnumerationFill;
    int enumerationFills = 0;

    // What the calls saw and left open.
    int openPrinters = 0;
    int openDCs = 0;
    std::vector<std::vector<BYTE>> dcDevModes; // every device mode given to CreateDCW and ResetDCW
};

// The system the calls answer from; a fresh one for each test (see Install).
System& Current();
void Reset();

// The calls, answering from Current().
platform::spooler_windows::SpoolerCalls Calls();

// A system device mode: `publicPart` cut or padded to `dmSize` bytes (dmSize and dmDriverExtra set
// to match), then `driverBytes`.
std::vector<BYTE> DevModeBytes(const platform::win32::SystemDevMode& publicPart, WORD dmSize,
                               const std::vector<BYTE>& driverBytes);

// A public part with the usual defaults of a driver: portrait, A4 (9), 600 dpi, one copy, the given name.
platform::win32::SystemDevMode DefaultPublicPart(const std::u16string& deviceName);

// Elements laid out as a driver writes them.
std::vector<BYTE> Ids(const std::vector<WORD>& ids);
std::vector<BYTE> Names(const std::vector<std::u16string>& names, std::size_t units);
std::vector<BYTE> Pairs(const std::vector<std::pair<LONG, LONG>>& pairs);
std::vector<BYTE> Numbers(const std::vector<LONG>& numbers);

// A list capability whose count and fill agree.
Capability List(std::vector<BYTE> written, int elements);

// A printer with one or two papers, a bin and a resolution that every collection step can record.
Printer BasicPrinter(const std::u16string& name);

} // namespace fake_system
