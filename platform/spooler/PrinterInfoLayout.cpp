/*
 * Packs printer records into one contiguous caller buffer, fixed-size structures first and the
 * data they point to behind them. The same code runs for both passes: with a null buffer it only
 * adds up sizes, with a real one it also writes, so both must take the same pieces in the same
 * order for the measured size to hold. The stored pointers lead into that same buffer, so the
 * records are valid only while it stays in place.
 */
#include "platform/spooler/PrinterInfoLayout.h"

#include "platform/spooler/Spooler.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace platform {
namespace {

static_assert(alignof(PRINTER_INFO_8W) <= alignof(PRINTER_INFO_2W) &&
                  alignof(PRINTER_INFO_9W) <= alignof(PRINTER_INFO_2W),
              "IsRecordAligned checks the strictest alignment");

// Hands out aligned pieces of the buffer in order; without a buffer it only counts.
class Packer {
public:
    explicit Packer(BYTE* base) : m_base(base) {}

    BYTE* Take(std::size_t bytes, std::size_t alignment) {
        // Rounds the offset up to the alignment: 13 used bytes at alignment 8 give (13 + 7) / 8 *
        // 8 = 16. Only the offset is rounded, so a piece is aligned only if the base is too.
        m_used = (m_used + alignment - 1) / alignment * alignment;
        BYTE* piece = m_base ? m_base + m_used : nullptr;
        m_used += bytes;
        return piece;
    }

    std::size_t Used() const { return m_used; }

private:
    BYTE* m_base;
    std::size_t m_used = 0;
};

WCHAR* PackString(Packer& packer, std::u16string_view text) {
    BYTE* piece = packer.Take((text.size() + 1) * sizeof(WCHAR), alignof(WCHAR));
    // The space is already counted at this point, so the measuring pass can stop.
    if (piece == nullptr)
        return nullptr;
    WCHAR* out = new (piece) WCHAR[text.size() + 1];
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = u'\0';
    return out;
}

WCHAR* PackOptionalString(Packer& packer, const std::optional<std::u16string_view>& text) {
    // An absent text stays a null pointer and takes no bytes; a present but empty one still takes
    // its terminator.
    return text ? PackString(packer, *text) : nullptr;
}

DEVMODEW* PackDevMode(Packer& packer, const DEVMODEW* devMode) {
    if (!devMode)
        return nullptr;
    BYTE* piece = packer.Take(sizeof(DEVMODEW), alignof(DEVMODEW));
    if (piece == nullptr)
        return nullptr;
    DEVMODEW* out = new (piece) DEVMODEW(*devMode);
    // No driver-private bytes travel with the copy.
    out->dmSize = sizeof(DEVMODEW);
    out->dmDriverExtra = 0;
    return out;
}

template <typename Record>
std::size_t LayOutDevModeRecordOf(const std::optional<DEVMODEW>& devMode, BYTE* buffer) {
    Packer packer(buffer);
    BYTE* record = packer.Take(sizeof(Record), alignof(Record));
    Record entry{};
    entry.pDevMode = PackDevMode(packer, devMode ? &*devMode : nullptr);
    if (record != nullptr)
        new (record) Record(entry);
    return packer.Used();
}

} // namespace

std::size_t LayOutPrinterInfo2(const PrinterList& printers, BYTE* buffer) {
    Packer packer(buffer);
    const std::size_t count = printers.Count();
    // Reserved before any string or device mode, so the array starts at offset 0 and its entries
    // lie side by side.
    BYTE* records = packer.Take(count * sizeof(PRINTER_INFO_2W), alignof(PRINTER_INFO_2W));
    std::size_t i = 0;
    printers.ForEach([&](const PrinterEntry& printer) {
        if (i >= count)
            return; // a list that hands over more than it counts writes no further
        // Built locally because the measuring pass has no record to write to; fields not set below
        // stay zero.
        PRINTER_INFO_2W entry{};
        entry.pDevMode = PackDevMode(packer, printer.devMode);
        entry.pPrinterName = PackString(packer, printer.name);
        entry.pPortName = PackString(packer, printer.port);
        entry.pDriverName = PackOptionalString(packer, printer.driver);
        entry.pComment = PackOptionalString(packer, printer.comment);
        entry.pLocation = PackOptionalString(packer, printer.location);
        entry.Attributes = printer.attributes;
        if (records != nullptr)
            new (records + i * sizeof(PRINTER_INFO_2W)) PRINTER_INFO_2W(entry);
        ++i;
    });
    return packer.Used();
}

std::size_t LayOutDevModeRecord(DWORD level, const std::optional<DEVMODEW>& devMode, BYTE* buffer) {
    // Any level other than 8 is laid out as level 9, so the caller must have checked it.
    return level == 8 ? LayOutDevModeRecordOf<PRINTER_INFO_8W>(devMode, buffer)
                      : LayOutDevModeRecordOf<PRINTER_INFO_9W>(devMode, buffer);
}

bool IsRecordAligned(const BYTE* buffer) {
    return reinterpret_cast<std::uintptr_t>(buffer) % alignof(PRINTER_INFO_2W) == 0;
}

} // namespace platform
