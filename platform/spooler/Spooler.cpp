/*
 * Answers printer enumeration, open, query and close calls by checking the arguments, asking a
 * backend and laying its answer out in the caller's buffer. Opening records the backend and name
 * in a process-wide table keyed by handle; queries look them up there and closing removes them. A
 * caller can ask first for the size and then again with a buffer that large. Failures found here
 * set the last error; when the backend fails, its error is left as it stands.
 */
#include "platform/spooler/Spooler.h"

#include "platform/spooler/PrinterInfoLayout.h"
#include "platform/spooler/SpoolerBackend.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

struct OpenedPrinter {
    std::shared_ptr<SpoolerBackend> backend;
    std::u16string name;
};

// The printers open in this process, by handle. A handle is only looked up here, never trusted.
std::mutex g_printersLock;
// Guarded by g_printersLock. The key is the bare address, so an unknown handle is found missing
// without being dereferenced.
std::unordered_map<const HandleObject*, std::shared_ptr<const OpenedPrinter>> g_openPrinters;

class PrinterHandle : public HandleObject {
public:
    ~PrinterHandle() override {
        // CloseHandle may end a printer handle too.
        std::lock_guard<std::mutex> lock(g_printersLock);
        g_openPrinters.erase(this);
    }
};

std::shared_ptr<const OpenedPrinter> FindOpenedPrinter(HANDLE handle) {
    std::lock_guard<std::mutex> lock(g_printersLock);
    const auto it = g_openPrinters.find(handle);
    // The shared pointer keeps the record alive for a query still running when another thread
    // closes the handle.
    return it == g_openPrinters.end() ? nullptr : it->second;
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// The last steps shared by EnumPrintersW and GetPrinterW: report the size, then write when the
// buffer holds the answer and the backend hands it over.
template <typename LayOut>
BOOL Deliver(LayOut layOut, BYTE* buffer, DWORD cbBuf, DWORD* pcbNeeded, DWORD deliveryError) {
    // If 300 bytes are needed, a call with cbBuf 0 stores 300 and fails with
    // ERROR_INSUFFICIENT_BUFFER; a second call with 300 goes on to write.
    const std::size_t needed = layOut(nullptr);
    if (needed > std::numeric_limits<DWORD>::max())
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *pcbNeeded = static_cast<DWORD>(needed);
    if (cbBuf < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Checked after the size, so a caller still learns how much room the answer takes when the
    // backend can describe it but not hand it over.
    if (deliveryError != ERROR_SUCCESS)
        return Fail(deliveryError);
    // An empty list needs 0 bytes and succeeds without touching the buffer, which may then be
    // null.
    if (needed > 0) {
        if (!IsRecordAligned(buffer))
            return Fail(ERROR_INVALID_PARAMETER);
        layOut(buffer);
    }
    return TRUE;
}

} // namespace

BOOL EnumPrintersW(DWORD flags, const WCHAR* name, DWORD level, BYTE* pPrinterEnum, DWORD cbBuf,
                   DWORD* pcbNeeded, DWORD* pcReturned) {
    if (pcbNeeded == nullptr || pcReturned == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    *pcbNeeded = 0;
    *pcReturned = 0;
    if ((flags & ~(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS)) != 0)
        return Fail(ERROR_INVALID_FLAGS);
    if (name != nullptr && *name != u'\0')
        return Fail(ERROR_INVALID_NAME);
    if (level != 2)
        return Fail(ERROR_INVALID_LEVEL);
    if (pPrinterEnum == nullptr && cbBuf != 0)
        return Fail(ERROR_INVALID_PARAMETER);

    // Laid out from where the backend keeps the printers: the caller's buffer is their only copy.
    const std::shared_ptr<SpoolerBackend> backend = CurrentSpoolerBackend();
    std::unique_ptr<const PrinterList> printers;
    DWORD deliveryError = ERROR_SUCCESS;
    if (!backend->EnumeratePrinters(flags, printers, deliveryError))
        return FALSE;
    const auto layOut = [&](BYTE* buffer) { return LayOutPrinterInfo2(*printers, buffer); };
    if (!Deliver(layOut, pPrinterEnum, cbBuf, pcbNeeded, deliveryError))
        return FALSE;
    *pcReturned = static_cast<DWORD>(printers->Count());
    return TRUE;
}

BOOL OpenPrinterW(const WCHAR* printerName, HANDLE* phPrinter, const PRINTER_DEFAULTSW* /*defaults*/) {
    if (phPrinter == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    *phPrinter = nullptr;
    if (printerName == nullptr || *printerName == u'\0')
        return Fail(ERROR_INVALID_PRINTER_NAME);

    auto opened = std::make_shared<OpenedPrinter>();
    // Kept with the handle, so later queries go to this backend even if the current one changes.
    opened->backend = CurrentSpoolerBackend();
    opened->name = printerName;
    if (!opened->backend->OpenPrinter(opened->name))
        return FALSE;

    auto handle = std::make_unique<PrinterHandle>();
    {
        std::lock_guard<std::mutex> lock(g_printersLock);
        // Done while the unique_ptr still owns the handle, so a failed insertion frees it; only
        // afterwards does the caller become the owner.
        g_openPrinters.emplace(handle.get(), std::move(opened));
    }
    *phPrinter = handle.release();
    return TRUE;
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded) {
    if (pcbNeeded == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    *pcbNeeded = 0;
    const std::shared_ptr<const OpenedPrinter> opened = FindOpenedPrinter(hPrinter);
    if (!opened)
        return Fail(ERROR_INVALID_HANDLE);
    if (level != 2 && level != 8 && level != 9)
        return Fail(ERROR_INVALID_LEVEL);
    if (pPrinter == nullptr && cbBuf != 0)
        return Fail(ERROR_INVALID_PARAMETER);

    PrinterInfo info;
    DWORD deliveryError = ERROR_SUCCESS;
    // Asked anew on each call, so the needed size can differ between the size query and the fetch.
    if (!opened->backend->GetPrinter(opened->name, level, info, deliveryError))
        return FALSE;
    if (level == 2) {
        // Wrapped as a list of one, so level 2 shares the array layout with EnumPrintersW.
        std::vector<PrinterInfo> record;
        record.push_back(std::move(info));
        const OwnPrinterList one(std::move(record));
        return Deliver([&](BYTE* buffer) { return LayOutPrinterInfo2(one, buffer); }, pPrinter, cbBuf,
                       pcbNeeded, deliveryError);
    }
    return Deliver([&](BYTE* buffer) { return LayOutDevModeRecord(level, info.devMode, buffer); }, pPrinter,
                   cbBuf, pcbNeeded, deliveryError);
}

BOOL ClosePrinter(HANDLE hPrinter) {
    {
        // This lock must end before the delete below, because the handle's destructor takes the
        // same non-recursive mutex. Erasing first also means that only one of two concurrent
        // closes gets as far as the delete.
        std::lock_guard<std::mutex> lock(g_printersLock);
        if (g_openPrinters.erase(hPrinter) == 0)
            return Fail(ERROR_INVALID_HANDLE);
    }
    delete hPrinter;
    return TRUE;
}

} // namespace platform
