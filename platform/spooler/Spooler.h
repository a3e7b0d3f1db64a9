// The print spooler: printer enumeration, printer handles and printer records.
//
// Records are laid out as the spooler lays them out: the fixed-size structures first, then the
// device modes and strings they point to, all inside the caller's buffer, which must be aligned
// for the structure (any buffer from new, malloc or std::vector is). A call whose buffer is too
// small writes nothing, fails with ERROR_INSUFFICIENT_BUFFER and reports the bytes it needs, so
// the usual pattern is a sizing call without a buffer followed by one with exactly that size.
// Every failure sets the thread's last error.
#pragma once

#include "platform/Types.h"
#include "platform/spooler/DevMode.h"
#include "platform/system/Handle.h"

namespace platform {

// EnumPrintersW flags.
enum : DWORD {
    PRINTER_ENUM_LOCAL = 0x00000002,
    PRINTER_ENUM_CONNECTIONS = 0x00000004,
};

// PRINTER_INFO_2W::Attributes bits.
enum : DWORD {
    PRINTER_ATTRIBUTE_QUEUED = 0x00000001,
    PRINTER_ATTRIBUTE_DIRECT = 0x00000002,
    PRINTER_ATTRIBUTE_DEFAULT = 0x00000004,
    PRINTER_ATTRIBUTE_SHARED = 0x00000008,
    PRINTER_ATTRIBUTE_NETWORK = 0x00000010,
    PRINTER_ATTRIBUTE_LOCAL = 0x00000040,
};

// Access rights for OpenPrinterW.
enum : DWORD {
    PRINTER_ACCESS_ADMINISTER = 0x00000004,
    PRINTER_ACCESS_USE = 0x00000008,
};

// One printer. Null string pointers stand for values the printer does not have.
struct PRINTER_INFO_2W {
    WCHAR* pPrinterName;
    WCHAR* pPortName;
    WCHAR* pDriverName;
    WCHAR* pComment;
    WCHAR* pLocation;
    DEVMODEW* pDevMode; // the printer's default device mode, or null
    DWORD Attributes;   // PRINTER_ATTRIBUTE_* bits
};

// The printer's global default device mode (level 8) and the user's own one (level 9).
struct PRINTER_INFO_8W {
    DEVMODEW* pDevMode;
};
struct PRINTER_INFO_9W {
    DEVMODEW* pDevMode;
};

struct PRINTER_DEFAULTSW {
    WCHAR* pDatatype;
    DEVMODEW* pDevMode;
    DWORD DesiredAccess;
};

// Lists the printers that `flags` selects (PRINTER_ENUM_LOCAL: printers of this machine,
// PRINTER_ENUM_CONNECTIONS: connections to printers of a print server) at `level` 2, as an array
// of PRINTER_INFO_2W. `name` names a print server and must be null or empty. On return
// *pcbNeeded holds the bytes the answer needs and *pcReturned the number of entries written.
BOOL EnumPrintersW(DWORD flags, const WCHAR* name, DWORD level, BYTE* pPrinterEnum, DWORD cbBuf,
                   DWORD* pcbNeeded, DWORD* pcReturned);

// Opens the printer named `printerName` (letter case of A-Z ignored). `defaults` may be null.
// The handle is released with ClosePrinter (CloseHandle does the same).
BOOL OpenPrinterW(const WCHAR* printerName, HANDLE* phPrinter, const PRINTER_DEFAULTSW* defaults);

// Reads the printer's record at `level` 2 (PRINTER_INFO_2W), 8 (PRINTER_INFO_8W) or 9
// (PRINTER_INFO_9W). A level 8 or 9 record without a device mode needs only the structure itself,
// sizeof(PRINTER_INFO_8W) bytes, and comes back with a null pDevMode.
BOOL GetPrinterW(HANDLE hPrinter, DWORD level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded);

BOOL ClosePrinter(HANDLE hPrinter);

// A printer handle released with ClosePrinter; null holds nothing.
struct ClosePrinterTraits {
    using Handle = HANDLE;
    static HANDLE Empty() { return nullptr; }
    static bool Holds(HANDLE printer) { return printer != nullptr; }
    static void Close(HANDLE printer) { ClosePrinter(printer); }
};
using ScopedPrinter = Scoped<ClosePrinterTraits>;

} // namespace platform
