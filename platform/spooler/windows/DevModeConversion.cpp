/*
 * Carries print settings both ways between the system's variable-length device mode and the
 * program's fixed one. Reading bounds every listed field by the length the record claims and the
 * bytes at hand, so a short record gives zeros and cleared bits. Writing starts from a base record
 * and overlays the program's fields, which keeps the settings the program has no field for and the
 * driver's private bytes. Both directions share one mask of the fields they exchange.
 */
#include "platform/spooler/windows/DevModeConversion.h"

#include <algorithm>
#include <cstring>

namespace platform::spooler_windows {
namespace {

// The dmFields bit of each field, with where it lies in the system's record.
struct FieldPlace {
    DWORD bit;
    std::size_t end; // offset of the field's last byte + 1
};

// The order matters: FromSystemDevMode picks entries by index, so a new field goes at the end or
// the indexes there must change too. dmColor, for example, starts at 92 and ends at 94, so a
// public part of 93 bytes does not hold it.
constexpr FieldPlace kFieldPlaces[] = {
    {DM_ORIENTATION, offsetof(win32::SystemDevMode, dmOrientation) + 2},
    {DM_PAPERSIZE, offsetof(win32::SystemDevMode, dmPaperSize) + 2},
    {DM_PAPERLENGTH, offsetof(win32::SystemDevMode, dmPaperLength) + 2},
    {DM_PAPERWIDTH, offsetof(win32::SystemDevMode, dmPaperWidth) + 2},
    {DM_SCALE, offsetof(win32::SystemDevMode, dmScale) + 2},
    {DM_COPIES, offsetof(win32::SystemDevMode, dmCopies) + 2},
    {DM_DEFAULTSOURCE, offsetof(win32::SystemDevMode, dmDefaultSource) + 2},
    {DM_PRINTQUALITY, offsetof(win32::SystemDevMode, dmPrintQuality) + 2},
    {DM_COLOR, offsetof(win32::SystemDevMode, dmColor) + 2},
    {DM_DUPLEX, offsetof(win32::SystemDevMode, dmDuplex) + 2},
    {DM_YRESOLUTION, offsetof(win32::SystemDevMode, dmYResolution) + 2},
    {DM_COLLATE, offsetof(win32::SystemDevMode, dmCollate) + 2},
    {DM_FORMNAME, offsetof(win32::SystemDevMode, dmFormName) + sizeof(win32::SystemDevMode::dmFormName)},
    {DM_NUP, offsetof(win32::SystemDevMode, dmNup) + 4},
};

constexpr DWORD kOurFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE |
                             DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX |
                             DM_YRESOLUTION | DM_COLLATE | DM_FORMNAME | DM_NUP;

// Copies a zero-terminated name of at most `units` units; the copy is always terminated.
void CopyName(WCHAR* to, const wchar_t* from, std::size_t units) {
    std::size_t i = 0;
    // The last unit is kept for the terminator: with 32 units at most 31 are copied. `units` must
    // be at least 1.
    for (; i + 1 < units && from[i] != 0; ++i)
        to[i] = static_cast<WCHAR>(from[i]);
    to[i] = 0;
}

} // namespace

bool FromSystemDevMode(const win32::SystemDevMode& system, std::size_t size, DEVMODEW& ours) {
    ours = DEVMODEW{};
    // dmFields lies at 72, so 76 bytes are the least accepted; below that `ours` is left zeroed.
    if (size < offsetof(win32::SystemDevMode, dmFields) + sizeof(DWORD))
        return false;
    // The record says how long its public part is; trust it only as far as the bytes reach.
    const std::size_t publicBytes = std::min<std::size_t>(system.dmSize, size);
    CopyName(ours.dmDeviceName, system.dmDeviceName, CCHDEVICENAME);
    ours.dmSize = sizeof(DEVMODEW);
    ours.dmDriverExtra = 0;
    DWORD fields = system.dmFields & kOurFields;
    for (const FieldPlace& place : kFieldPlaces)
        if (place.end > publicBytes)
            fields &= ~place.bit;
    ours.dmFields = fields;
    // The argument is read before the length is checked, so `system` must be a full 220-byte
    // object even when `size` is smaller.
    const auto take = [publicBytes](std::size_t end, auto value) {
        return end <= publicBytes ? value : decltype(value){};
    };
    ours.dmOrientation = take(kFieldPlaces[0].end, system.dmOrientation);
    ours.dmPaperSize = take(kFieldPlaces[1].end, system.dmPaperSize);
    ours.dmPaperLength = take(kFieldPlaces[2].end, system.dmPaperLength);
    ours.dmPaperWidth = take(kFieldPlaces[3].end, system.dmPaperWidth);
    ours.dmScale = take(kFieldPlaces[4].end, system.dmScale);
    ours.dmCopies = take(kFieldPlaces[5].end, system.dmCopies);
    ours.dmDefaultSource = take(kFieldPlaces[6].end, system.dmDefaultSource);
    ours.dmPrintQuality = take(kFieldPlaces[7].end, system.dmPrintQuality);
    ours.dmColor = take(kFieldPlaces[8].end, system.dmColor);
    ours.dmDuplex = take(kFieldPlaces[9].end, system.dmDuplex);
    ours.dmYResolution = take(kFieldPlaces[10].end, system.dmYResolution);
    ours.dmCollate = take(kFieldPlaces[11].end, system.dmCollate);
    if (kFieldPlaces[12].end <= publicBytes)
        CopyName(ours.dmFormName, system.dmFormName, CCHFORMNAME);
    ours.dmNup = take(kFieldPlaces[13].end, system.dmNup);
    return true;
}

std::vector<BYTE> ToSystemDevMode(const DEVMODEW& ours, const std::vector<BYTE>& base) {
    // The base's public part is made at least as long as the record above (a driver of an older
    // layout has a shorter one), and its driver's part follows it unchanged.
    std::size_t publicBytes = 0;
    std::size_t extraBytes = 0;
    // dmSize and dmDriverExtra both lie before dmFields, so 72 bytes are enough to read them; a
    // shorter base counts as empty.
    if (base.size() >= offsetof(win32::SystemDevMode, dmFields)) {
        win32::SystemDevMode head{};
        std::memcpy(&head, base.data(), std::min(base.size(), sizeof head));
        publicBytes = std::min<std::size_t>(head.dmSize, base.size());
        // Cut to what is there: 300 bytes claiming 220 public and 100 extra give 80 extra.
        extraBytes = std::min<std::size_t>(head.dmDriverExtra, base.size() - publicBytes);
    }
    // A base with 188 public and 40 extra bytes becomes 220 + 40 = 260, its driver's part moving
    // from 188 to 220. A public part longer than 220 keeps its length.
    const std::size_t size = std::max(publicBytes, sizeof(win32::SystemDevMode));
    std::vector<BYTE> bytes(size + extraBytes, 0);
    if (publicBytes > 0)
        std::memcpy(bytes.data(), base.data(), publicBytes);
    if (extraBytes > 0)
        std::memcpy(bytes.data() + size, base.data() + publicBytes, extraBytes);
    win32::SystemDevMode system;
    std::memcpy(&system, bytes.data(), sizeof system);
    if (publicBytes == 0)
        system.dmSpecVersion = 0x0401; // the record version of the 220-byte layout
    // The driver's part begins dmSize bytes into the record, so this must match where it was
    // copied above.
    system.dmSize = static_cast<WORD>(size);
    system.dmDriverExtra = static_cast<WORD>(extraBytes);
    for (int i = 0; i < CCHDEVICENAME; ++i)
        system.dmDeviceName[i] = static_cast<wchar_t>(ours.dmDeviceName[i]);
    system.dmDeviceName[CCHDEVICENAME - 1] = 0;
    // Bits outside the mask stay as the base had them; those inside come from `ours` alone, so a
    // field cleared there is cleared here too.
    system.dmFields = (system.dmFields & ~kOurFields) | (ours.dmFields & kOurFields);
    system.dmOrientation = ours.dmOrientation;
    system.dmPaperSize = ours.dmPaperSize;
    system.dmPaperLength = ours.dmPaperLength;
    system.dmPaperWidth = ours.dmPaperWidth;
    system.dmScale = ours.dmScale;
    system.dmCopies = ours.dmCopies;
    system.dmDefaultSource = ours.dmDefaultSource;
    system.dmPrintQuality = ours.dmPrintQuality;
    system.dmColor = ours.dmColor;
    system.dmDuplex = ours.dmDuplex;
    system.dmYResolution = ours.dmYResolution;
    system.dmCollate = ours.dmCollate;
    for (int i = 0; i < CCHFORMNAME; ++i)
        system.dmFormName[i] = static_cast<wchar_t>(ours.dmFormName[i]);
    system.dmFormName[CCHFORMNAME - 1] = 0;
    system.dmNup = ours.dmNup;
    // Only the first 220 bytes are overwritten; a longer public part and the driver's bytes stay
    // as copied.
    std::memcpy(bytes.data(), &system, sizeof system);
    return bytes;
}

} // namespace platform::spooler_windows
