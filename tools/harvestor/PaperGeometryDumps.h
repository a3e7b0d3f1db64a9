// The ".standardpapers" and ".custompapers" files: the printable geometry of every paper at every
// resolution, in master units, one line per paper and resolution.
#pragma once

#include "platform/spooler/Spooler.h"

#include <cstdint>

// Measures through the printer's device context (changing its enumeration device mode) and writes
// both files into the current folder. False when a file cannot be created or written.
bool WritePaperGeometryDumps(platform::PRINTER_INFO_2W& printer, std::int64_t masterX, std::int64_t masterY);
