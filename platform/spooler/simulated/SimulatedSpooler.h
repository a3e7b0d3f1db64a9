// The simulated spooler: printers, drivers and device contexts answered from a printer
// description file (PrinterDescriptionFile.h), for tests, demonstrations and benchmarks.
#pragma once

#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/simulated/PackedPrinterEntries.h"
#include "platform/spooler/simulated/PrinterDescriptionFile.h"
#include "platform/system/Handle.h"
#include "platform/system/LastError.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The file is read at the first call, once. A file that cannot be read or is at fault is reported
// by one line on standard error, "harvestor: <file>: <fault>", and then every call fails with the
// same error code (ERROR_FILE_NOT_FOUND, ERROR_BAD_FORMAT ...). Only the enumeration entries are
// kept, packed (PackedPrinterEntries): a printer's other answers are read again from its part of the
// file when it is asked about, and kept until another printer is, so that memory grows with the
// number of printers by little more than the texts of their entries.
// The file must not change while the spooler is in use (a printer whose part no longer reads
// fails with ERROR_BAD_FORMAT). A capability answer stays valid until the next call, and the spooler
// answers one caller at a time.
//
// Simulated failures: `enumFails` fails the enumeration call that would hand over the entries
// (RPC_S_SERVER_UNAVAILABLE), `openFails` OpenPrinterW (ERROR_ACCESS_DENIED), `getPrinterFails`
// the GetPrinterW call that would hand over the record and `createDCFails` CreateDCW (both
// ERROR_GEN_FAILURE). PRINTER_ENUM_LOCAL selects the printers without PRINTER_ATTRIBUTE_NETWORK,
// PRINTER_ENUM_CONNECTIONS those with it.
class SimulatedSpooler : public SpoolerBackend {
public:
    explicit SimulatedSpooler(std::string path);

    bool EnumeratePrinters(DWORD flags, std::unique_ptr<const PrinterList>& printers,
                           DWORD& deliveryError) override;
    bool OpenPrinter(std::u16string_view name) override;
    bool GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info, DWORD& deliveryError) override;
    bool GetCapability(std::u16string_view device, WORD capability, const CapabilityAnswer*& answer) override;
    bool CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) override;
    bool MeasurePage(std::u16string_view device, const DEVMODEW& devMode, PageGeometry& geometry) override;

private:
    // False, with the last error set, when the file could not be used.
    bool Load();
    // Null, with ERROR_INVALID_PRINTER_NAME (or the load error), when there is no such printer.
    const SimulatedPrinter* FindPrinter(std::u16string_view name);
    // Reads the printer of entry `index` from the file into m_printer; false with the last error.
    bool ReadAgain(std::size_t index);
    // The file opened for reading, or INVALID_HANDLE_VALUE.
    HANDLE OpenDescriptionFile() const;

    // Where the file describes a printer.
    struct Place {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    std::string m_path;
    std::once_flag m_loadOnce;
    DWORD m_loadError = ERROR_SUCCESS;
    bool m_enumFails = false;
    PackedPrinterEntries m_entries;   // the enumeration entries, in the file's order
    std::vector<Place> m_places;      // by entry
    std::size_t m_current = SIZE_MAX; // the entry that m_printer holds
    SimulatedPrinter m_printer;
};

} // namespace platform
