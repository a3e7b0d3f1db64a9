/*
 * Imitates the system's printer and device context calls in memory, so that the code above them
 * can be tested without real printers. A test describes its printers in the state returned by
 * Current, passes the table from Calls to the code under test, and afterwards reads the counters
 * and recorded device modes from the same state. Handles hold a printer's name, and the calls that
 * need the printer look it up again, so it can disappear between two calls. Variable-length
 * results are laid out twice, first to measure and then to write. The builders at the end produce
 * the raw bytes that a driver would return.
 */
#include "tests/platform_spooler_windows/FakeSystem.h"

#include "platform/spooler/DevMode.h"
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Gdi.h"
#include "platform/system/LastError.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace fake_system {
namespace {

namespace win32 = platform::win32;
using platform::BOOL;

// The calls are plain functions with no context argument, so they share this one state. It
// outlives a test and has to be cleared with Reset.
System g_system;

// Holds the name instead of a pointer to the Printer, which would dangle once a test changed the
// list of printers.
struct PrinterHandle {
    std::u16string name;
};

struct DeviceContext {
    std::u16string name;
    std::vector<BYTE> devMode;
};

// With vanishesAfterFill at 1, the printer is still listed by the first fill but is gone for each
// lookup from then on. This gives the caller a name that it can no longer open.
bool Gone(const Printer& printer) {
    return printer.vanished ||
           (printer.vanishesAfterFill > 0 && g_system.enumerationFills >= printer.vanishesAfterFill);
}

// Uses <= where Gone uses >=, so the fill that makes the printer disappear still includes it. With
// the value 1, fill 1 lists it and fill 2 does not.
bool Listed(const Printer& printer) {
    return !printer.vanished &&
           (printer.vanishesAfterFill == 0 || g_system.enumerationFills <= printer.vanishesAfterFill);
}

// Returns null for a null name, an unknown name and a printer that is gone. The pointer goes into
// the shared list, so it is good only until that list changes.
Printer* FindPrinter(const wchar_t* name) {
    if (name == nullptr)
        return nullptr;
    const std::u16string wanted(win32::Units(name));
    for (Printer& printer : g_system.printers)
        if (printer.name == wanted)
            return Gone(printer) ? nullptr : &printer;
    return nullptr;
}

// Rounds up to a multiple of 8: 221 becomes 224, and 224 stays as it is.
std::size_t Align(std::size_t offset) {
    return (offset + 7) / 8 * 8;
}

// Lays records out: fixed part first, then device modes and text. Measures when `buffer` is null.
class Layout {
public:
    Layout(BYTE* buffer, std::size_t fixedBytes) : m_buffer(buffer), m_next(fixedBytes) {}

    // An absent text takes no room and gives a null pointer, while an empty one still takes its
    // terminator. When measuring, the offset advances just as it does when writing, but the
    // returned pointer is null.
    wchar_t* Text(const std::optional<std::u16string>& text) {
        if (!text)
            return nullptr;
        const std::size_t bytes = (text->size() + 1) * sizeof(char16_t);
        wchar_t* at = m_buffer ? reinterpret_cast<wchar_t*>(m_buffer + m_next) : nullptr;
        if (m_buffer)
            std::memcpy(m_buffer + m_next, text->c_str(), bytes);
        m_next += bytes;
        return at;
    }

    // The offset is rounded up because the caller reads the device mode in place as a structure,
    // and preceding text can end at any even offset. A printer without a device mode adds no
    // padding either.
    win32::SystemDevMode* DevMode(const std::vector<BYTE>& bytes) {
        if (bytes.empty())
            return nullptr;
        m_next = Align(m_next);
        auto* at = m_buffer ? reinterpret_cast<win32::SystemDevMode*>(m_buffer + m_next) : nullptr;
        if (m_buffer)
            std::memcpy(m_buffer + m_next, bytes.data(), bytes.size());
        m_next += bytes.size();
        return at;
    }

    std::size_t Size() const { return m_next; }

private:
    BYTE* m_buffer;
    std::size_t m_next;
};

// Both passes go through this function, so the measured size and the written size cannot drift
// apart when a field is added. The returned record points into the layout's buffer and is valid
// only while that buffer stays where it is.
win32::SystemPrinterInfo2 LayOut(const Printer& printer, Layout& layout) {
    win32::SystemPrinterInfo2 record{};
    record.pDevMode = layout.DevMode(printer.devMode);
    record.pPrinterName = layout.Text(printer.name);
    record.pPortName = layout.Text(printer.port);
    record.pDriverName = layout.Text(printer.driver);
    record.pComment = layout.Text(printer.comment);
    record.pLocation = layout.Text(printer.location);
    record.Attributes = printer.attributes;
    return record;
}

// Returns the failure value, so that a caller can set the error and leave in one statement.
BOOL Fail(DWORD error) {
    platform::SetLastError(error);
    return 0;
}

BOOL EnumPrinters(DWORD /*flags*/, wchar_t* /*name*/, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                  DWORD* returned) {
    if (level != 2)
        return Fail(platform::ERROR_INVALID_LEVEL);
    // Only calls with a buffer count as fills, including those that then fail because the buffer
    // is too small. Measuring calls leave the count alone.
    if (buffer != nullptr) {
        ++g_system.enumerationFills;
        // Runs before the printers are gathered, so a test can add one between the caller's
        // measuring and filling. The buffer is then too small and the caller has to try again. The
        // pointers below must be collected after it, as it may reallocate the list.
        if (g_system.beforeEnumerationFill)
            g_system.beforeEnumerationFill(g_system, g_system.enumerationFills);
    }
    std::vector<const Printer*> listed;
    for (const Printer& printer : g_system.printers)
        if (Listed(printer))
            listed.push_back(&printer);
    // The fixed records form an array at the front, and the device modes and texts of all printers
    // follow it.
    const std::size_t fixed = listed.size() * sizeof(win32::SystemPrinterInfo2);
    Layout measure(nullptr, fixed);
    for (const Printer* printer : listed)
        LayOut(*printer, measure);
    *needed = static_cast<DWORD>(measure.Size());
    *returned = 0;
    // With no printers the needed size is 0, so even a call with a null buffer and size 0 succeeds
    // and returns no records.
    if (size < measure.Size())
        return Fail(platform::ERROR_INSUFFICIENT_BUFFER);
    Layout write(buffer, fixed);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const win32::SystemPrinterInfo2 record = LayOut(*listed[i], write);
        // Copied as bytes, since the caller's buffer promises no alignment.
        std::memcpy(buffer + i * sizeof record, &record, sizeof record);
    }
    *returned = static_cast<DWORD>(listed.size());
    return 1;
}

BOOL OpenPrinter(const wchar_t* name, win32::HANDLE* handle, void* /*defaults*/) {
    *handle = nullptr;
    // The output handle is already null here, so a failed open leaves no stale handle behind.
    const Printer* printer = FindPrinter(name);
    if (!printer)
        return Fail(platform::ERROR_INVALID_PRINTER_NAME);
    *handle = new PrinterHandle{printer->name};
    ++g_system.openPrinters;
    return 1;
}

// Fails for a printer that disappeared after it was opened, because the name is looked up anew.
BOOL GetPrinter(win32::HANDLE handle, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
    const auto* opened = static_cast<PrinterHandle*>(handle);
    const Printer* printer = FindPrinter(reinterpret_cast<const wchar_t*>(opened->name.c_str()));
    if (!printer)
        return Fail(platform::ERROR_INVALID_PRINTER_NAME);
    if (level == 2) {
        Layout measure(nullptr, sizeof(win32::SystemPrinterInfo2));
        LayOut(*printer, measure);
        *needed = static_cast<DWORD>(measure.Size());
        if (size < measure.Size())
            return Fail(platform::ERROR_INSUFFICIENT_BUFFER);
        Layout write(buffer, sizeof(win32::SystemPrinterInfo2));
        const win32::SystemPrinterInfo2 record = LayOut(*printer, write);
        std::memcpy(buffer, &record, sizeof record);
        return 1;
    }
    if (level != 8 && level != 9)
        return Fail(platform::ERROR_INVALID_LEVEL);
    // Level 9 gives the user's device mode and level 8 the printer's own. If it is empty, the call
    // still succeeds, with a null pointer in the record.
    const std::vector<BYTE>& devMode = level == 9 ? printer->userDevMode : printer->devMode;
    Layout measure(nullptr, sizeof(win32::SystemPrinterInfoDevMode));
    measure.DevMode(devMode);
    *needed = static_cast<DWORD>(measure.Size());
    if (size < measure.Size())
        return Fail(platform::ERROR_INSUFFICIENT_BUFFER);
    Layout write(buffer, sizeof(win32::SystemPrinterInfoDevMode));
    const win32::SystemPrinterInfoDevMode record{write.DevMode(devMode)};
    std::memcpy(buffer, &record, sizeof record);
    return 1;
}

// Takes a handle from OpenPrinter, once. The count is back at zero when each opened printer has
// been closed.
BOOL ClosePrinter(win32::HANDLE handle) {
    delete static_cast<PrinterHandle*>(handle);
    --g_system.openPrinters;
    return 1;
}

// Returns -1 for a printer that cannot be found and 0 for a capability it does not have. A null
// output asks for the count only.
int DeviceCapabilities(const wchar_t* device, const wchar_t* /*port*/, WORD capability, wchar_t* output,
                       const win32::SystemDevMode* /*devMode*/) {
    const Printer* printer = FindPrinter(device);
    if (!printer) {
        platform::SetLastError(platform::ERROR_INVALID_PRINTER_NAME);
        return -1;
    }
    const auto it = printer->capabilities.find(capability);
    if (it == printer->capabilities.end())
        return 0;
    if (output == nullptr)
        return it->second.count;
    // The call carries no buffer size, so the caller must have room for all the bytes in
    // `written`. The value returned afterwards is separate from the count, which lets a test play
    // a driver whose two answers differ.
    std::memcpy(output, it->second.written.data(), it->second.written.size());
    return it->second.fill;
}

LONG DocumentProperties(void* /*window*/, win32::HANDLE handle, wchar_t* /*device*/,
                        win32::SystemDevMode* output, win32::SystemDevMode* /*input*/, DWORD mode) {
    const auto* opened = static_cast<PrinterHandle*>(handle);
    const Printer* printer = FindPrinter(reinterpret_cast<const wchar_t*>(opened->name.c_str()));
    if (!printer || printer->devMode.empty()) {
        platform::SetLastError(platform::ERROR_INVALID_PRINTER_NAME);
        return -1;
    }
    // Mode 0 asks for the size in bytes, driver's bytes included: 220 + 4 = 224 for a
    // BasicPrinter. Other modes copy the device mode and return 1.
    if (mode == 0)
        return static_cast<LONG>(printer->devMode.size());
    std::memcpy(output, printer->devMode.data(), printer->devMode.size());
    return 1;
}

// The length comes from the record's own header, so dmSize and dmDriverExtra must describe memory
// that is really there. A null device mode becomes an empty vector.
std::vector<BYTE> DevModeCopy(const win32::SystemDevMode* devMode) {
    if (!devMode)
        return {};
    const std::size_t size = static_cast<std::size_t>(devMode->dmSize) + devMode->dmDriverExtra;
    const auto* bytes = reinterpret_cast<const BYTE*>(devMode);
    return std::vector<BYTE>(bytes, bytes + size);
}

win32::HDC CreateDC(const wchar_t* /*driver*/, const wchar_t* device, const wchar_t* /*output*/,
                    const win32::SystemDevMode* devMode) {
    const Printer* printer = FindPrinter(device);
    if (!printer || printer->createDCFails) {
        platform::SetLastError(platform::ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    // Creations and resets go into one list in call order, so a test can see which device mode was
    // passed when. A failed creation is not recorded.
    g_system.dcDevModes.push_back(DevModeCopy(devMode));
    ++g_system.openDCs;
    return new DeviceContext{printer->name, DevModeCopy(devMode)};
}

// Keeps the same handle and swaps its device mode, so the number of open contexts does not change.
win32::HDC ResetDC(win32::HDC dc, const win32::SystemDevMode* devMode) {
    g_system.dcDevModes.push_back(DevModeCopy(devMode));
    static_cast<DeviceContext*>(dc)->devMode = DevModeCopy(devMode);
    return dc;
}

int GetDeviceCaps(win32::HDC dc, int index) {
    const auto* context = static_cast<DeviceContext*>(dc);
    const Printer* printer = FindPrinter(reinterpret_cast<const wchar_t*>(context->name.c_str()));
    // A context made without a device mode, or with one shorter than the structure, measures 0 for
    // every index.
    if (!printer || context->devMode.size() < sizeof(win32::SystemDevMode))
        return 0;
    if (printer->fixedMeasurements) {
        // The order has to match that of the values in fixedMeasurements. The resolutions are not
        // among them and are still worked out from the device mode below.
        const int indexes[] = {platform::PHYSICALWIDTH,   platform::PHYSICALHEIGHT, platform::PHYSICALOFFSETX,
                               platform::PHYSICALOFFSETY, platform::HORZRES,        platform::VERTRES};
        for (std::size_t i = 0; i < 6; ++i)
            if (indexes[i] == index)
                return (*printer->fixedMeasurements)[i];
    }
    win32::SystemDevMode devMode;
    std::memcpy(&devMode, context->devMode.data(), sizeof devMode);
    // A quality that is not positive is no resolution, so -4 gives 600. The vertical resolution
    // falls back to the horizontal one: 300 without DM_YRESOLUTION means 300 by 300.
    const int dpiX = (devMode.dmFields & platform::DM_PRINTQUALITY) && devMode.dmPrintQuality > 0
                         ? devMode.dmPrintQuality
                         : 600;
    const int dpiY = (devMode.dmFields & platform::DM_YRESOLUTION) && devMode.dmYResolution > 0
                         ? devMode.dmYResolution
                         : dpiX;
    const auto paper = printer->paperSizes.find(devMode.dmPaperSize);
    // Sizes are in tenths of a millimetre, 254 to the inch. A paper missing from the table
    // measures 0.
    const LONG width = paper == printer->paperSizes.end() ? 0 : paper->second.first;
    const LONG length = paper == printer->paperSizes.end() ? 0 : paper->second.second;
    // Quarter-inch margins all round.
    switch (index) {
    case platform::PHYSICALWIDTH:
        // Multiplies before dividing to keep the precision: 2100 * 600 / 254 = 4960, whereas 600 /
        // 254 alone would already be cut to 2.
        return width * dpiX / 254;
    case platform::PHYSICALHEIGHT:
        return length * dpiY / 254;
    case platform::PHYSICALOFFSETX:
        return dpiX / 4;
    case platform::PHYSICALOFFSETY:
        return dpiY / 4;
    case platform::HORZRES:
        // Takes off both margins: 4960 - 300 = 4660 at 600 dpi. For an unknown paper the
        // difference would be -300, which is raised to 0.
        return std::max(0, width * dpiX / 254 - dpiX / 2);
    case platform::VERTRES:
        return std::max(0, length * dpiY / 254 - dpiY / 2);
    case platform::LOGPIXELSX:
        return dpiX;
    case platform::LOGPIXELSY:
        return dpiY;
    default:
        return 0;
    }
}

BOOL DeleteDC(win32::HDC dc) {
    delete static_cast<DeviceContext*>(dc);
    --g_system.openDCs;
    return 1;
}

// Appends the value's memory as it is, so the type sets the width of an element. It suits plain
// number types only.
template <class T> void Append(std::vector<BYTE>& bytes, const T& value) {
    const auto* at = reinterpret_cast<const BYTE*>(&value);
    bytes.insert(bytes.end(), at, at + sizeof value);
}

} // namespace

System& Current() {
    return g_system;
}

// Replaces printers, counters, recorded device modes and the hook together. Handles should be
// closed before it, or their closing would be taken off the new counts.
void Reset() {
    g_system = System{};
}

// The functions are matched to the table's members by position, so their order must follow its
// declaration.
platform::spooler_windows::SpoolerCalls Calls() {
    return {EnumPrinters,       OpenPrinter, GetPrinter, ClosePrinter,  DeviceCapabilities,
            DocumentProperties, CreateDC,    ResetDC,    GetDeviceCaps, DeleteDC};
}

// Builds a record with a public part of exactly dmSize bytes. A size of 240 adds 20 zero bytes
// after the structure, and a size of 156 cuts it short; the driver's bytes follow directly in both
// cases.
std::vector<BYTE> DevModeBytes(const win32::SystemDevMode& publicPart, WORD dmSize,
                               const std::vector<BYTE>& driverBytes) {
    win32::SystemDevMode head = publicPart;
    head.dmSize = dmSize;
    head.dmDriverExtra = static_cast<WORD>(driverBytes.size());
    std::vector<BYTE> bytes(dmSize, 0);
    std::memcpy(bytes.data(), &head, std::min<std::size_t>(dmSize, sizeof head));
    bytes.insert(bytes.end(), driverBytes.begin(), driverBytes.end());
    return bytes;
}

win32::SystemDevMode DefaultPublicPart(const std::u16string& deviceName) {
    win32::SystemDevMode devMode{};
    // Stops at 31 units, so the last of the 32 stays zero and ends the name.
    for (std::size_t i = 0; i < deviceName.size() && i < 31; ++i)
        devMode.dmDeviceName[i] = static_cast<wchar_t>(deviceName[i]);
    devMode.dmSpecVersion = 0x0401;
    devMode.dmSize = sizeof devMode;
    // Names the fields given values below. A value whose bit is missing here would count as not
    // set.
    devMode.dmFields = platform::DM_ORIENTATION | platform::DM_PAPERSIZE | platform::DM_COPIES |
                       platform::DM_PRINTQUALITY | platform::DM_YRESOLUTION | platform::DM_DEFAULTSOURCE;
    devMode.dmOrientation = 1;
    devMode.dmPaperSize = 9;
    devMode.dmCopies = 1;
    devMode.dmDefaultSource = 7;
    devMode.dmPrintQuality = 600;
    devMode.dmYResolution = 600;
    return devMode;
}

std::vector<BYTE> Ids(const std::vector<WORD>& ids) {
    std::vector<BYTE> bytes;
    for (WORD id : ids)
        Append(bytes, id);
    return bytes;
}

// Elements have a fixed width and no separators. With 4 units, "A4" is padded with two zeros,
// while "Letter" becomes "Lett" and has no terminator, which is how a name that fills its element
// looks to the reader.
std::vector<BYTE> Names(const std::vector<std::u16string>& names, std::size_t units) {
    std::vector<BYTE> bytes;
    for (const std::u16string& name : names) {
        std::u16string element = name.substr(0, units);
        element.resize(units, u'\0');
        for (char16_t unit : element)
            Append(bytes, unit);
    }
    return bytes;
}

std::vector<BYTE> Pairs(const std::vector<std::pair<LONG, LONG>>& pairs) {
    std::vector<BYTE> bytes;
    for (const auto& [x, y] : pairs) {
        Append(bytes, x);
        Append(bytes, y);
    }
    return bytes;
}

std::vector<BYTE> Numbers(const std::vector<LONG>& numbers) {
    std::vector<BYTE> bytes;
    for (LONG number : numbers)
        Append(bytes, number);
    return bytes;
}

// For a driver whose two answers agree. The number counts elements, not bytes: two paper names are
// 2, however wide they are.
Capability List(std::vector<BYTE> written, int elements) {
    return Capability{elements, elements, std::move(written)};
}

Printer BasicPrinter(const std::u16string& name) {
    Printer printer;
    printer.name = name;
    printer.devMode =
        DevModeBytes(DefaultPublicPart(name), sizeof(win32::SystemDevMode), {0xDE, 0xAD, 0xBE, 0xEF});
    auto& caps = printer.capabilities;
    // The three paper lists belong together by index: id 9 is "A4" at 2100 by 2970, and id 1 is
    // "Letter". A test that changes one of them has to change the others, unless a mismatch is
    // what it wants.
    caps[platform::DC_PAPERS] = List(Ids({9, 1}), 2);
    caps[platform::DC_PAPERNAMES] = List(Names({u"A4", u"Letter"}, platform::DC_PAPERNAME_LENGTH), 2);
    caps[platform::DC_PAPERSIZE] = List(Pairs({{2100, 2970}, {2159, 2794}}), 2);
    caps[platform::DC_BINS] = List(Ids({7}), 1);
    caps[platform::DC_BINNAMES] = List(Names({u"Automatically Select"}, platform::DC_BINNAME_LENGTH), 1);
    caps[platform::DC_ENUMRESOLUTIONS] = List(Pairs({{600, 600}}), 1);
    // The returned number is itself the answer here, so there are no bytes to write.
    caps[platform::DC_COPIES] = Capability{999, 999, {}};
    caps[platform::DC_ORIENTATION] = Capability{90, 90, {}};
    // GetDeviceCaps measures from this table and not from DC_PAPERSIZE, so the two have to be kept
    // in step.
    printer.paperSizes = {{9, {2100, 2970}}, {1, {2159, 2794}}};
    return printer;
}

} // namespace fake_system
