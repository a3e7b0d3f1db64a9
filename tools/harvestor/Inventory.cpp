#include "tools/harvestor/Inventory.h"

#include "general/logging/Logger.h"
#include "general/propertysets/SetProperty.h"
#include "general/propertysets/WinXml.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/com/Apartment.h"
#include "platform/files/WholeFile.h"
#include "platform/spooler/Spooler.h"
#include "platform/system/LastError.h"
#include "platform/system/Process.h"
#include "platform/text/Format.h"
#include "tools/harvestor/CollectionState.h"
#include "tools/harvestor/DeviceQueries.h"
#include "tools/harvestor/PrinterRecord.h"
#include "tools/harvestor/Stopwatch.h"

#include <bit>
#include <string_view>

using PropertySets::PropertySet;
using PropertySets::SetProperty;
using namespace platform;

namespace {

char16_t FoldAsciiLetter(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool IsSelected(const std::vector<std::u16string>& names, const WCHAR* printerName) {
    if (names.empty())
        return true;
    const std::u16string_view printer = printerName ? printerName : u"";
    for (const std::u16string& name : names)
        if (NameSelectsPrinter(name, printer))
            return true;
    return false;
}

} // namespace

bool NameSelectsPrinter(std::u16string_view name, std::u16string_view printerName) {
    if (name.size() != printerName.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (FoldAsciiLetter(name[i]) != FoldAsciiLetter(printerName[i]))
            return false;
    return true;
}

bool InventoryPrinters(PropertySet& root, DWORD flags, const std::vector<std::u16string>& names) {
    const DWORD enumFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD start = StopwatchStart(u"Enum printers count");
    DWORD needed = 0;
    DWORD returned = 0;
    EnumPrintersW(enumFlags, nullptr, 2, nullptr, 0, &needed, &returned);
    StopwatchElapsed(start, nullptr);

    // The entries point into the buffer, so it is aligned for them (calloc) and lives to the end.
    ScratchBuffer<BYTE> buffer(needed);
    start = StopwatchStart(u"Enum printers data");
    returned = 0;
    if (!EnumPrintersW(enumFlags, nullptr, 2, buffer.Data(), static_cast<DWORD>(buffer.Count()), &needed,
                       &returned))
        return false;
    StopwatchElapsed(start, nullptr);

    auto* entries = reinterpret_cast<PRINTER_INFO_2W*>(buffer.Data());
    PropertySet printers;
    int recorded = 0;
    for (DWORD i = 0; i < returned; ++i) {
        PRINTER_INFO_2W& entry = entries[i];
        if (!IsSelected(names, entry.pPrinterName))
            continue;
        PropertySet record;
        const std::u16string progress = FormatW(u"collecting printer info for: %s (%d of %d)",
                                                entry.pPrinterName, recorded + 1, returned);
        const DWORD printerStart = StopwatchStart(progress.c_str());
        if (BuildPrinterRecord(entry, record, flags)) {
            SetProperty(printers, FormatA("Printer%04d", recorded).c_str(), record);
            ++recorded;
        }
        StopwatchElapsed(printerStart, progress.c_str());
    }
    SetProperty(root, "Printers", printers);
    return true;
}

namespace {

// Makes the text little-endian UTF-16 in place: a no-op on little-endian machines.
void ToLittleEndian(std::u16string& text) {
    if constexpr (std::endian::native == std::endian::big)
        for (char16_t& unit : text)
            unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
}

// Writes the bytes so that the file keeps what it is (WriteWholeFile), logging a failure as the
// step that failed.
bool WriteFileContent(const std::u16string& fileName, std::string_view bytes) {
    switch (WriteWholeFile(fileName.c_str(), bytes.data(), bytes.size())) {
    case WholeFileResult::Written:
        return true;
    case WholeFileResult::CreateFailed:
        LogLastError(LogLevelError, 0, 0, u"Failed to create file \"%s\"\n", fileName);
        return false;
    case WholeFileResult::WriteFailed:
        LogLastError(LogLevelError, 0, 0, u"Failed to write XML to file (%d bytes)\n", bytes.size());
        return false;
    }
    return false;
}

} // namespace

bool WriteInventoryFile(PropertySet root, const std::u16string& fileName) {
    CoInitialize();
    bool result = true;
    try {
        XmlWriteReport report;
        std::u16string text = PropertySetToXml(root, "PrintersInfo", 0xFFFFFFFF, report);
        // The record tree is no longer needed: its memory goes back before the file is written.
        root = PropertySet();
        ReleaseFreedMemory();
        if (report.replacedCharacters > 0)
            LogMessage(LogLevelWarning, 0, 0,
                       u"Characters that XML cannot hold, written as U+FFFD in \"%s\": %d\n", fileName,
                       report.replacedCharacters);
        ToLittleEndian(text);
        result = WriteFileContent(fileName, std::string_view(reinterpret_cast<const char*>(text.data()),
                                                             text.size() * sizeof(char16_t)));
    } catch (...) {
        LogLastError(LogLevelError, 0, 0, u"Failed to geenrate XML\n");
    }
    CoUninitialize();
    return result;
}

int HarvestorMain(const std::vector<std::u16string>& arguments) {
    EnableConsoleOutput();
    SetFileLogLevel(LogLevelVerbose);
    const DWORD start = StopwatchStart(u"Entry point");
    PropertySet root;
    if (!InventoryPrinters(root, kDefaultCollectFlags, arguments)) {
        LogMessage(LogLevelError, 0, 0, u"Failed to collect info\n");
        return -1;
    }
    WriteInventoryFile(std::move(root), u"nuvprintersdata.xml");
    StopwatchElapsed(start, u"Exit point");
    return 0;
}
