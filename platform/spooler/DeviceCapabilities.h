// Device capabilities: what a printer's driver reports about papers, bins, resolutions and features.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DevMode.h"

namespace platform {

// Capabilities. List capabilities answer an element count and, given a buffer, write the elements;
// the others answer a value and never write.
enum : WORD {
    DC_PAPERS = 2,           // list of WORD paper ids
    DC_PAPERSIZE = 3,        // list of POINT, width and length in tenths of a millimetre
    DC_MINEXTENT = 4,        // value
    DC_MAXEXTENT = 5,        // value
    DC_BINS = 6,             // list of WORD bin ids
    DC_DUPLEX = 7,           // value
    DC_BINNAMES = 12,        // list of names, DC_BINNAME_LENGTH units each
    DC_ENUMRESOLUTIONS = 13, // list of LONG pairs, X and Y dots per inch
    DC_PAPERNAMES = 16,      // list of names, DC_PAPERNAME_LENGTH units each
    DC_ORIENTATION = 17,     // value
    DC_COPIES = 18,          // value
    DC_COLLATE = 22,         // value
    DC_PERSONALITY = 25,     // list of names, DC_PERSONALITY_LENGTH units each
    DC_MEDIAREADY = 29,      // list of names, DC_PAPERNAME_LENGTH units each
    DC_STAPLE = 30,          // value
    DC_COLORDEVICE = 32,     // value
    DC_NUP = 33,             // list of LONG
};

// Units of one name element; a name that fills its element has no terminator.
constexpr DWORD DC_PAPERNAME_LENGTH = 64;
constexpr DWORD DC_BINNAME_LENGTH = 24;
constexpr DWORD DC_PERSONALITY_LENGTH = 32;

struct POINT {
    LONG x;
    LONG y;
};

// Asks the driver of printer `device` for `capability`. Without an output buffer the answer is
// the element count (or the value); with one, the elements are written as far as
// `outputCapacityBytes` holds whole elements, never further, and the answer is the number of
// elements the driver reports. -1, with the last error set, when the query fails.
// `port` and `devMode` may be null; this platform's drivers do not depend on them.
int DeviceCapabilitiesW(const WCHAR* device, const WCHAR* port, WORD capability, void* pOutput,
                        DWORD outputCapacityBytes, const DEVMODEW* devMode);

} // namespace platform
