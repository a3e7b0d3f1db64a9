/*
 * Checks that printers packed into one list come back unchanged and can be found by name. Records
 * go in through Add, Index follows once the last is in, and only then are they read by position or
 * looked up. Copied turns the entry handed to a Read callback back into a PrinterInfo, which
 * ExpectSame compares with the record that was added. The six records of Printers() differ in text
 * width, length and the optional parts they have.
 */
#include "platform/spooler/simulated/PackedPrinterEntries.h"

#include "platform/spooler/TextCut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform;

namespace {

// The numbers set here are all non-zero and some sit at the edge of their type, so a field dropped
// or narrowed in packing shows in the byte comparison of ExpectSame.
DEVMODEW EveryField(std::u16string_view deviceName, std::u16string_view formName) {
    DEVMODEW devMode{};
    CopyTerminated(deviceName, devMode.dmDeviceName, CCHDEVICENAME);
    devMode.dmSize = sizeof(DEVMODEW);
    devMode.dmDriverExtra = 3;
    devMode.dmFields = 0x1FFFF;
    devMode.dmOrientation = 2;
    // As a 16-bit value -256 is 0xFF00: keeping only the low byte would turn it into 0.
    devMode.dmPaperSize = -256;
    devMode.dmPaperLength = 2970;
    devMode.dmPaperWidth = 2100;
    devMode.dmScale = 100;
    devMode.dmCopies = 32767;
    devMode.dmDefaultSource = 15;
    devMode.dmPrintQuality = -4;
    devMode.dmColor = 2;
    devMode.dmDuplex = 3;
    devMode.dmYResolution = 1200;
    devMode.dmCollate = 1;
    CopyTerminated(formName, devMode.dmFormName, CCHFORMNAME);
    devMode.dmNup = 0xFFFFFFFF;
    return devMode;
}

// An optional text is copied only when the entry has it, so a missing text stays distinct from an
// empty one, such as the location of the "Label" printer.
PrinterInfo Copied(const PrinterEntry& entry) {
    PrinterInfo info;
    info.name = entry.name;
    info.port = entry.port;
    if (entry.driver)
        info.driver = std::u16string(*entry.driver);
    if (entry.comment)
        info.comment = std::u16string(*entry.comment);
    if (entry.location)
        info.location = std::u16string(*entry.location);
    info.attributes = entry.attributes;
    if (entry.devMode)
        info.devMode = *entry.devMode;
    return info;
}

void ExpectSame(const PrinterInfo& read, const PrinterInfo& added) {
    EXPECT_EQ(read.name, added.name);
    EXPECT_EQ(read.port, added.port);
    EXPECT_EQ(read.driver, added.driver);
    EXPECT_EQ(read.comment, added.comment);
    EXPECT_EQ(read.location, added.location);
    EXPECT_EQ(read.attributes, added.attributes);
    // ASSERT leaves this function when only one side has a device mode, so the dereferences below
    // never meet an empty optional.
    ASSERT_EQ(read.devMode.has_value(), added.devMode.has_value());
    if (added.devMode) {
        EXPECT_EQ(std::memcmp(&*read.devMode, &*added.devMode, sizeof(DEVMODEW)), 0);
    }
}

std::vector<PrinterInfo> Printers() {
    std::vector<PrinterInfo> printers(6);
    printers[0].name = u"Office Laser";
    printers[0].port = u"socket://10.0.0.5:9100";
    printers[0].driver = u"PCL 6";
    printers[0].comment = u"2nd floor";
    printers[0].location = u"Room 201";
    printers[0].attributes = 0x40;
    printers[0].devMode = EveryField(u"Office Laser", u"A4");

    // Nothing optional, an empty port, and a name of odd length.
    printers[1].name = u"\\\\srv\\Lab";
    printers[1].attributes = 0x10;

    // Texts beyond Latin-1 (a surrogate pair among them), beside Latin-1 ones; names that fill
    // the device mode's arrays, and a zero inside a name.
    printers[2].name = u"Drucker B\u00FCro \U0001F5A8";
    printers[2].port = u"usb://Hersteller/\u00C4";
    printers[2].driver = u"\u6253\u5370\u673A";
    // The explicit length 3 keeps the zero and the b; built from the bare literal, the text would
    // end after the a.
    printers[2].comment = std::u16string(u"a\0b", 3);
    printers[2].devMode = EveryField(u"0123456789012345678901234567890123", std::u16string_view(u"A\0B", 3));

    // Texts longer than a short length tells, one of them longer than a block.
    printers[3].name = std::u16string(20000, u'n');
    printers[3].port = std::u16string(70000, u'\u0100');
    printers[3].location = std::u16string(0x3FFF, u'x');
    // All zero yet present: it must read back as a device mode, unlike the second and last
    // printers, which have none.
    printers[3].devMode = DEVMODEW{};

    printers[4].name = u"Label";
    printers[4].location = u"";
    printers[4].devMode = EveryField(u"", u"");

    printers[5].name = u"After the long one";
    printers[5].driver = u"Thermal";
    return printers;
}

TEST(PackedPrinterEntries, EveryEntryReadsBackAsItWasAdded) {
    const std::vector<PrinterInfo> printers = Printers();
    PackedPrinterEntries entries;
    for (const PrinterInfo& printer : printers)
        entries.Add(printer);
    entries.Index();
    ASSERT_EQ(entries.Size(), printers.size());
    for (std::size_t i = 0; i < printers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries.Name(i), printers[i].name);
        EXPECT_EQ(entries.Attributes(i), printers[i].attributes);
        // The comparisons sit inside the callback, so without this count a Read that never called
        // it would pass.
        int calls = 0;
        entries.Read(i, [&](const PrinterEntry& entry) {
            ++calls;
            ExpectSame(Copied(entry), printers[i]);
        });
        EXPECT_EQ(calls, 1);
    }
}

// A hit gives the position in the order of adding, whatever the case of the query. A trailing
// blank or an empty name matches none of the six.
TEST(PackedPrinterEntries, NamesAreFoundWithTheLettersAToZInAnyCase) {
    const std::vector<PrinterInfo> printers = Printers();
    PackedPrinterEntries entries;
    for (const PrinterInfo& printer : printers)
        entries.Add(printer);
    entries.Index();
    const struct {
        std::u16string name;
        std::size_t found;
    } cases[] = {
        {u"Office Laser", 0},
        {u"OFFICE laser", 0},
        {u"\\\\SRV\\lab", 1},
        {u"drucker b\u00FCro \U0001F5A8", 2},
        {u"Drucker B\u00DCro \U0001F5A8", PackedPrinterEntries::kNone}, // only A to Z are folded
        {std::u16string(20000, u'N'), 3},
        {u"Label ", PackedPrinterEntries::kNone},
        {u"", PackedPrinterEntries::kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entries.Find(c.name), c.found) << entries.Size();
}

// "Label" was at position 4 before Clear and must now be at 0, so an index left over from the
// first filling would be caught by either lookup.
TEST(PackedPrinterEntries, ClearStartsAfresh) {
    PackedPrinterEntries entries;
    for (const PrinterInfo& printer : Printers())
        entries.Add(printer);
    entries.Index();
    entries.Clear();
    PrinterInfo only;
    only.name = u"Label";
    only.port = u"lpt1:";
    entries.Add(only);
    entries.Index();
    ASSERT_EQ(entries.Size(), 1u);
    EXPECT_EQ(entries.Find(u"Office Laser"), PackedPrinterEntries::kNone);
    EXPECT_EQ(entries.Find(u"label"), 0u);
    entries.Read(0, [&](const PrinterEntry& entry) { ExpectSame(Copied(entry), only); });
}

} // namespace
