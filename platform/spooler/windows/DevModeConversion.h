// Device modes between the system's record (WinSpool.h) and the one the program sees (DevMode.h).
#pragma once

#include "platform/spooler/DevMode.h"
#include "platform/spooler/windows/WinSpool.h"

#include <cstddef>
#include <vector>

namespace platform::spooler_windows {

// The fields the program's record holds, taken from the system's record of `size` bytes (its
// dmSize and dmDriverExtra bytes, as far as `size` reaches). Fields the system's record is too short
// to hold stay 0 and their dmFields bits are cleared. False when `size` cannot even hold dmFields.
bool FromSystemDevMode(const win32::SystemDevMode& system, std::size_t size, DEVMODEW& ours);

// A system record of the program's fields on top of `base`, a whole system record of the same
// printer (public part and driver's part, as DocumentPropertiesW gave it), so that the driver finds
// its own bytes where it left them. An empty `base` gives a record without a driver's part.
std::vector<BYTE> ToSystemDevMode(const DEVMODEW& ours, const std::vector<BYTE>& base);

} // namespace platform::spooler_windows
