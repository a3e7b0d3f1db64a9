// Laying printer records out into a caller's buffer: the structures first, then the device modes
// and strings their pointers lead to. Each function measures when `buffer` is null and writes
// otherwise; the buffer must hold the measured bytes and be aligned for the structure.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/SpoolerBackend.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace platform {

// An array of PRINTER_INFO_2W, one per printer.
std::size_t LayOutPrinterInfo2(const PrinterList& printers, BYTE* buffer);

// One PRINTER_INFO_8W (`level` 8) or PRINTER_INFO_9W (`level` 9) with its device mode, if any.
std::size_t LayOutDevModeRecord(DWORD level, const std::optional<DEVMODEW>& devMode, BYTE* buffer);

// Whether `buffer` is aligned for the structures of all these records.
bool IsRecordAligned(const BYTE* buffer);

} // namespace platform
