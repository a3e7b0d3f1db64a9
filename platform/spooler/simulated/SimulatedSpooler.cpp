/*
 * Answers questions about printers, drivers and pages from a JSON description file. The first
 * question runs Load, which streams the file once, keeps a packed entry and a byte range for each
 * printer, and remembers any failure for later calls. Enumeration needs only the packed entries.
 * The other questions go through FindPrinter, which turns a name into an index and has ReadAgain
 * parse that printer's byte range into m_printer, unless it is already there. Pointers handed out
 * reach into that single slot, so asking about another printer overwrites what they show.
 */
#include "platform/spooler/simulated/SimulatedSpooler.h"

#include "platform/files/File.h"
#include "platform/files/FileContents.h"
#include "platform/text/Utf.h"

#include "platform/spooler/CapabilityFormats.h"
#include "platform/spooler/PageMeasure.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/TextCut.h"
#include "platform/system/LastError.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <streambuf>
#include <utility>

namespace platform {
namespace {

// One line on standard error: control characters would break it.
std::string Printable(std::string text) {
    // The cast keeps UTF-8 text intact: where char is signed, a byte such as 0xC3 is negative and
    // would count as a control character.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// Each printer is either a connection or local, so both flags together select every printer and
// neither flag selects none.
bool SelectedBy(DWORD flags, DWORD attributes) {
    const bool connection = (attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
    return (flags & (connection ? PRINTER_ENUM_CONNECTIONS : PRINTER_ENUM_LOCAL)) != 0;
}

// Where DC_PAPERS lists `id`, and that position's DC_PAPERSIZE element; 0 by 0 when either is missing.
POINT PaperSize(const SimulatedPrinter& printer, WORD id) {
    const auto papers = printer.capabilities.find(DC_PAPERS);
    const auto sizes = printer.capabilities.find(DC_PAPERSIZE);
    if (papers == printer.capabilities.end() || sizes == printer.capabilities.end())
        return POINT{0, 0};
    // The two lists are matched by position: with ids {1, 9}, paper 9 takes the second size. A
    // size list shorter than that gives 0 by 0.
    const std::vector<WORD>& ids = papers->second.ids;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return i < sizes->second.points.size() ? sizes->second.points[i] : POINT{0, 0};
    return POINT{0, 0};
}

// A file read as a stream buffer, a piece at a time from the start. A failed read ends the text;
// Failed() then tells.
class FileText final : public std::streambuf {
public:
    // The handle stays the caller's, who closes it once reading is over.
    explicit FileText(HANDLE file) : m_file(file) {}
    bool Failed() const { return m_failed; }

protected:
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        // Counts the spent buffer before it is replaced. After a first full piece of 65536 bytes
        // m_start is 65536, and with 10 characters taken from the second, seekoff answers 65546.
        // Before the first read the pointers are null and add 0.
        m_start += static_cast<std::uint64_t>(egptr() - eback());
        DWORD read = 0;
        if (m_failed || !ReadFile(m_file, m_buffer, sizeof m_buffer, &read, nullptr)) {
            m_failed = true;
            read = 0;
        }
        // At the end or after a failure the buffer is left empty, so the position stays put and a
        // further call adds nothing to m_start.
        setg(m_buffer, m_buffer, m_buffer + read);
        return read == 0 ? traits_type::eof() : traits_type::to_int_type(m_buffer[0]);
    }

    // Answers only the question of the current position, which the reader needs for each printer's
    // byte range; real seeks are refused.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override {
        if (offset != 0 || direction != std::ios_base::cur)
            return pos_type(off_type(-1));
        return pos_type(static_cast<off_type>(m_start + static_cast<std::uint64_t>(gptr() - eback())));
    }

private:
    HANDLE m_file;
    bool m_failed = false;
    std::uint64_t m_start = 0; // where the buffer's first byte lies in the file
    char m_buffer[1 << 16];
};

} // namespace

SimulatedSpooler::SimulatedSpooler(std::string path) : m_path(std::move(path)) {}

HANDLE SimulatedSpooler::OpenDescriptionFile() const {
    // Not held: others may write the file anew or remove it meanwhile (tests do).
    return CreateFileW(Utf8ToUtf16(m_path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SimulatedSpooler::Load() {
    // Runs once even when it fails: the outcome stays in m_loadError, and the file is not tried
    // again.
    std::call_once(m_loadOnce, [this] {
        std::string fault;
        const auto take = [this](SimulatedPrinter&& printer, std::size_t index, std::size_t begin,
                                 std::size_t end) {
            // An index of 0 can come more than once, when a later "printers" member replaces an
            // earlier one. Entries and places are cleared together because they share their
            // indexes.
            if (index == 0) {
                m_entries.Clear();
                m_places.clear();
            }
            m_entries.Add(printer.info);
            m_places.push_back(Place{begin, end});
        };
        // The file is read a piece at a time.
        const HANDLE file = OpenDescriptionFile();
        bool read = false;
        if (file != INVALID_HANDLE_VALUE) {
            FileText text(file);
            const bool parsed = ReadPrinterDescriptions(text, m_enumFails, take, fault);
            // A failed read looks to the parser like text that ends early, so it is checked first
            // and a disk error is not reported as a bad format.
            read = !text.Failed();
            if (read && !parsed)
                m_loadError = ERROR_BAD_FORMAT;
            CloseHandle(file);
        }
        if (!read) {
            // Told in the C runtime's words, as every system says them.
            std::string unused;
            int errorNumber = 0;
            // Reads the file a second time only to obtain an errno value. If that attempt succeeds
            // there is none, and EIO stands in.
            ReadFileContents(m_path, unused, errorNumber);
            fault = std::string("cannot read the file: ") + std::strerror(errorNumber ? errorNumber : EIO);
            m_loadError = ErrorFromErrno(errorNumber ? errorNumber : EIO);
        }
        if (m_loadError != ERROR_SUCCESS) {
            m_entries.Clear();
            m_places.clear();
            const std::string line = "harvestor: " + Printable(m_path) + ": " + fault + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            return;
        }
        // Find relies on this, and it must follow the last Add.
        m_entries.Index();
        m_places.shrink_to_fit();
    });
    // Set again on every call, since other calls may have changed the last error in between.
    if (m_loadError != ERROR_SUCCESS) {
        SetLastError(m_loadError);
        return false;
    }
    return true;
}

bool SimulatedSpooler::ReadAgain(std::size_t index) {
    const Place& entry = m_places[index];
    std::string text(entry.end - entry.begin, '\0');
    const HANDLE file = OpenDescriptionFile();
    bool read = file != INVALID_HANDLE_VALUE;
    if (read) {
        // The offset goes in as two 32-bit halves: 0x140000000 becomes high 1 and low 0x40000000.
        // Widening first keeps the shift by 32 defined where size_t has 32 bits.
        LONG high = static_cast<LONG>(static_cast<std::uint64_t>(entry.begin) >> 32);
        // A low half of 0xFFFFFFFF equals INVALID_SET_FILE_POINTER though the move succeeded. Only
        // the last error tells the two apart, so it must be cleared beforehand.
        SetLastError(ERROR_SUCCESS);
        read = SetFilePointer(file, static_cast<LONG>(entry.begin & 0xFFFFFFFF), &high, FILE_BEGIN) !=
                   INVALID_SET_FILE_POINTER ||
               GetLastError() == ERROR_SUCCESS;
        // One read may bring fewer bytes than asked, so it goes on until the range is full.
        // Getting 0 bytes means the file now ends earlier, and counts as failure rather than
        // looping forever.
        for (std::size_t done = 0; read && done < text.size();) {
            DWORD got = 0;
            read =
                ReadFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &got, nullptr) &&
                got > 0;
            done += got;
        }
        CloseHandle(file);
    }
    std::string fault;
    // Forgotten before parsing, which may leave m_printer half overwritten; after a failure the
    // next lookup then reads afresh. The name comparison catches a changed file whose bytes still
    // parse, but as another printer.
    m_current = SIZE_MAX;
    if (!read || !ReadPrinterDescription(text, index, m_printer, fault) ||
        m_printer.info.name != m_entries.Name(index)) {
        SetLastError(ERROR_BAD_FORMAT); // the file has changed, or gone, since it was read
        return false;
    }
    m_current = index;
    return true;
}

const SimulatedPrinter* SimulatedSpooler::FindPrinter(std::u16string_view name) {
    if (!Load())
        return nullptr;
    const std::size_t index = m_entries.Find(name);
    if (index == PackedPrinterEntries::kNone) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    // Repeated questions about one printer cost no file access.
    if (m_current != index && !ReadAgain(index))
        return nullptr;
    return &m_printer;
}

bool SimulatedSpooler::EnumeratePrinters(DWORD flags, std::unique_ptr<const PrinterList>& printers,
                                         DWORD& deliveryError) {
    if (!Load())
        return false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < m_entries.Size(); ++i)
        count += SelectedBy(flags, m_entries.Attributes(i)) ? 1 : 0;
    // The list copies no entries: it filters them anew when visited, by the same test that gave
    // the count. It holds `this`, so it must not be visited after the spooler is gone.
    printers = std::make_unique<VisitedPrinterList>(count, [this, flags](const auto& each) {
        for (std::size_t i = 0; i < m_entries.Size(); ++i)
            if (SelectedBy(flags, m_entries.Attributes(i)))
                m_entries.Read(i, each);
    });
    // The simulated failure travels beside a successful return, with the list already set, so the
    // caller decides when it takes effect.
    deliveryError = m_enumFails ? RPC_S_SERVER_UNAVAILABLE : ERROR_SUCCESS;
    return true;
}

bool SimulatedSpooler::OpenPrinter(std::u16string_view name) {
    const SimulatedPrinter* printer = FindPrinter(name);
    if (printer == nullptr)
        return false;
    if (printer->openFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool SimulatedSpooler::GetPrinter(std::u16string_view name, DWORD level, PrinterInfo& info,
                                  DWORD& deliveryError) {
    const SimulatedPrinter* printer = FindPrinter(name);
    if (printer == nullptr)
        return false;
    switch (level) {
    case 2:
        info = printer->info;
        // Replaces the enumeration's device mode, which the copy brought along; the file may give
        // level 2 a different one or none.
        info.devMode = printer->level2DevMode;
        break;
    case 8:
        info = PrinterInfo{};
        info.devMode = printer->printerDevMode;
        break;
    case 9:
        info = PrinterInfo{};
        info.devMode = printer->userDevMode;
        break;
    default:
        SetLastError(ERROR_INVALID_LEVEL);
        return false;
    }
    // As in EnumeratePrinters, the record is filled and the call succeeds even when delivery is to
    // fail.
    deliveryError = printer->getPrinterFails ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
    return true;
}

bool SimulatedSpooler::GetCapability(std::u16string_view device, WORD capability,
                                     const CapabilityAnswer*& answer) {
    // A capability the file leaves out answers 0, with or without a buffer.
    static const CapabilityAnswer absent = CapabilityAnswer::Value(0);
    const SimulatedPrinter* printer = FindPrinter(device);
    if (printer == nullptr)
        return false;
    // Checked after the lookup, so an unknown printer is reported as such even for an unsupported
    // capability.
    if (FindCapabilityFormat(capability) == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    const auto it = printer->capabilities.find(capability);
    answer = it == printer->capabilities.end() ? &absent : &it->second;
    return true;
}

bool SimulatedSpooler::CreateDeviceContext(std::u16string_view device, DEVMODEW& defaultDevMode) {
    const SimulatedPrinter* printer = FindPrinter(device);
    if (printer == nullptr)
        return false;
    if (printer->createDCFails) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    if (printer->info.devMode) {
        defaultDevMode = *printer->info.devMode;
    } else {
        // Without a device mode in the file, the context still gets a minimal one, with the
        // printer's name cut to fit dmDeviceName.
        defaultDevMode = DEVMODEW{};
        CopyTerminated(printer->info.name, defaultDevMode.dmDeviceName, CCHDEVICENAME);
        defaultDevMode.dmSize = sizeof(DEVMODEW);
    }
    return true;
}

bool SimulatedSpooler::MeasurePage(std::u16string_view device, const DEVMODEW& devMode,
                                   PageGeometry& geometry) {
    const SimulatedPrinter* printer = FindPrinter(device);
    if (printer == nullptr)
        return false;
    // dmPaperSize is signed while the file's ids run to 65535: an id of 65535 is held as -1, and
    // the cast restores it for the lookups.
    const auto id = static_cast<WORD>(devMode.dmPaperSize);
    const auto margins = printer->margins.find(id);
    int dpiX = 0;
    int dpiY = 0;
    ResolutionOfDevMode(devMode, printer->dpi, dpiX, dpiY);
    // A paper without margins of its own takes the printer's default ones; one without a listed
    // size is passed on as 0 by 0.
    geometry = MeasurePaper(PaperSize(*printer, id),
                            margins == printer->margins.end() ? printer->defaultMargins : margins->second,
                            dpiX, dpiY);
    return true;
}

} // namespace platform
