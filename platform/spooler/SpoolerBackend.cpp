/*
 * Keeps the one backend that the process asks about printers and picks it lazily, under a single
 * lock, when the slot is found empty. Callers receive a shared_ptr, so a replaced backend lives on
 * while someone still holds it. The remaining code turns owned printer records into short-lived
 * views for enumeration.
 */
#include "platform/spooler/SpoolerBackend.h"

#include "platform/spooler/simulated/SimulatedSpooler.h"
#include "platform/text/AsciiCase.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex g_backendLock;
std::shared_ptr<SpoolerBackend> g_backend; // guarded by g_backendLock

std::shared_ptr<SpoolerBackend> ChooseBackend() {
    const char* fixture = std::getenv(kFixtureVariable);
    if (fixture != nullptr && *fixture != '\0')
        return std::make_shared<SimulatedSpooler>(fixture);
    return MakeSystemSpoolerBackend();
}

} // namespace

std::shared_ptr<SpoolerBackend> CurrentSpoolerBackend() {
    std::lock_guard<std::mutex> lock(g_backendLock);
    if (!g_backend)
        g_backend = ChooseBackend();
    return g_backend;
}

std::shared_ptr<SpoolerBackend> SetSpoolerBackend(std::shared_ptr<SpoolerBackend> backend) {
    std::lock_guard<std::mutex> lock(g_backendLock);
    // The old backend leaves through the return value, so if its last reference goes, that happens
    // in the caller, after the lock is released.
    return std::exchange(g_backend, std::move(backend));
}

PrinterEntry EntryOf(const PrinterInfo& info) {
    PrinterEntry entry;
    entry.name = info.name;
    entry.port = info.port;
    if (info.driver)
        entry.driver = *info.driver;
    if (info.comment)
        entry.comment = *info.comment;
    if (info.location)
        entry.location = *info.location;
    entry.attributes = info.attributes;
    // Points into `info`, as the views above do.
    entry.devMode = info.devMode ? &*info.devMode : nullptr;
    return entry;
}

void OwnPrinterList::ForEach(const std::function<void(const PrinterEntry&)>& each) const {
    for (const PrinterInfo& printer : m_printers)
        each(EntryOf(printer));
}

std::u16string FoldPrinterName(std::u16string_view name) {
    return AsciiLowered(name);
}

} // namespace platform
