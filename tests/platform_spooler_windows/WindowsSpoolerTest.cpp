// The Windows backend seen through the platform's own calls, with the system's answers made up by
// the test: lists that change while they are read, drivers that answer garbage, printers that go.
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Gdi.h"
#include "platform/spooler/Spooler.h"
#include "platform/system/LastError.h"
#include "tests/platform_spooler_windows/FakeSystemTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform;
using fake_system::Capability;

namespace {

// Outcome of one sizing and reading pair. `error` stays 0 on success, and `names` is filled only
// on success, so a failed run compares equal to an expectation with an empty list.
struct Enumeration {
    BOOL ok = FALSE;
    DWORD error = 0;
    std::vector<std::u16string> names;
};

// The two-call pattern of the collector: size, then read into exactly that size.
Enumeration Enumerate() {
    // Only the second call decides the result. The first is there for `needed`, so its return
    // value is ignored.
    Enumeration result;
    DWORD needed = 0, returned = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &returned);
    // Eight-byte elements keep the records aligned for the pointers they hold. The division rounds
    // down, so one element is added: 20 bytes needed gives 3 elements, 24 bytes. It also keeps the
    // buffer from being empty when nothing is needed. The call is still told `needed`, not the
    // rounded size.
    std::vector<std::uint64_t> buffer(needed / 8 + 1);
    result.ok = EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2,
                              reinterpret_cast<BYTE*>(buffer.data()), needed, &needed, &returned);
    // Read before any other call can change the last error, and only on failure, since a
    // successful call need not clear an older value.
    result.error = result.ok ? 0 : GetLastError();
    const auto* entries = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    // After a failed call the buffer holds no records to rely on, so `ok` guards the loop as well
    // as the count.
    for (DWORD i = 0; result.ok && i < returned; ++i)
        result.names.emplace_back(entries[i].pPrinterName);
    return result;
}

using FakeSystemEnumeration = FakeSystemTest;

// Changes the printer list at a chosen reading. `fill` counts the system's reading calls, not the
// caller's: with a steady list the caller's sizing call makes fill 1 and its reading call makes
// fill 2. A change at fill 1 is therefore already in the size the caller gets, while a change at
// fill 2 comes too late for its buffer.
TEST_F(FakeSystemEnumeration, ListThatChangesWhileItIsRead) {
    struct Case {
        const char* what;
        void (*change)(fake_system::System&, int fill);
        BOOL ok;
        DWORD error;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {"unchanged", [](fake_system::System&, int) {}, TRUE, 0, {u"One", u"Two"}},
        // Between the system's sizing call and its reading call inside one enumeration: asked again.
        {"grows once inside one enumeration",
         [](fake_system::System& s, int fill) {
             // The system's reading at fill 1 now finds three printers where two were sized, so
             // the backend has to size and read again before it can answer the caller.
             if (fill == 1)
                 s.printers.push_back(fake_system::BasicPrinter(u"Three"));
         },
         TRUE,
         0,
         {u"One", u"Two", u"Three"}},
        {"shrinks",
         [](fake_system::System& s, int fill) {
             // A shorter list still fits the buffer sized for two, so no second attempt is needed
             // and the answer simply has one entry.
             if (fill == 1)
                 s.printers.pop_back();
         },
         TRUE,
         0,
         {u"One"}},
        // Between the caller's sizing call and its reading call: the caller's buffer is too small,
        // which its reading call reports.
        {"grows between the caller's two calls",
         [](fake_system::System& s, int fill) {
             // The backend can still get all three by asking again, but the caller brought a
             // buffer measured for two, so the error is the caller's to handle.
             if (fill == 2)
                 s.printers.push_back(fake_system::BasicPrinter(u"Three"));
         },
         FALSE,
         ERROR_INSUFFICIENT_BUFFER,
         {}},
        // A list that never holds still is a failure, not an empty list.
        {"grows at every reading",
         [](fake_system::System& s, int fill) {
             // Each attempt lengthens the list again, so this case ends only if the backend gives
             // up after a limited number of attempts. The digit keeps the added names equally
             // long.
             s.printers.push_back(fake_system::BasicPrinter(u"More" + std::u16string(1, u'0' + fill % 10)));
         },
         FALSE,
         ERROR_INSUFFICIENT_BUFFER,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake's reading counter must start from zero for every case, or the tests on `fill`
        // above would not match. A new backend goes with it, so nothing carries over from the case
        // before.
        fake_system::Reset();
        SetSpoolerBackend(std::make_shared<WindowsSpooler>(fake_system::Calls()));
        System().printers = {fake_system::BasicPrinter(u"One"), fake_system::BasicPrinter(u"Two")};
        System().beforeEnumerationFill = c.change;
        const Enumeration result = Enumerate();
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.names, c.names);
    }
}

TEST_F(FakeSystemEnumeration, RecordsLaidOutBadlyLoseOnlyWhatIsBad) {
    // A record whose text lies outside the answer, or whose name is missing, as no sound spooler
    // writes it: the text is left out, a record without a name is skipped, nothing is read astray.
    System().printers = {fake_system::BasicPrinter(u"Good")};
    // A text inside the answer, to show that dropping the bad location does not cost the same
    // record its good fields.
    System().printers[0].comment = u"kept";
    // Static, so that the lambda below can use it without a capture and the pointer stays valid.
    // Because the memory is readable, a backend that followed the pointer would return "elsewhere"
    // and fail the check instead of crashing.
    static std::vector<std::u16string> outside = {u"elsewhere"};
    spooler_windows::SpoolerCalls calls = fake_system::Calls();
    calls.enumPrinters = [](DWORD flags, wchar_t* name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                            DWORD* returned) -> BOOL {
        // Two entries: the fake system's one printer, then one without a name.
        const DWORD extra = sizeof(win32::SystemPrinterInfo2);
        // The fake writes one record further into the buffer, which leaves a free slot in front.
        // The pointers in its record are absolute, so they remain right when the record is copied
        // forward. A null buffer must stay null to remain a sizing query, and the comparison keeps
        // the unsigned subtraction from wrapping when `size` is 0.
        const BOOL ok =
            fake_system::Calls().enumPrinters(flags, name, level, buffer ? buffer + extra : nullptr,
                                              size > extra ? size - extra : 0, needed, returned);
        *needed += extra;
        // A sizing query or a failed reading has left no records to rearrange, but `needed`
        // already includes the extra slot.
        if (!ok || !buffer)
            return ok;
        // The sound record is copied to the front before its old place is overwritten with the
        // nameless one. The texts lie behind both slots and are not touched.
        win32::SystemPrinterInfo2 first;
        std::memcpy(&first, buffer + extra, sizeof first);
        first.pLocation = reinterpret_cast<wchar_t*>(outside[0].data()); // outside the answer
        std::memcpy(buffer, &first, sizeof first);
        // All pointers start as null. Only the port is set, so the record is missing its name
        // without being entirely blank.
        win32::SystemPrinterInfo2 nameless{};
        nameless.pPortName = first.pPortName;
        std::memcpy(buffer + extra, &nameless, sizeof nameless);
        *returned = 2;
        return ok;
    };
    SetSpoolerBackend(std::make_shared<WindowsSpooler>(calls));
    DWORD needed = 0, returned = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<std::uint64_t> buffer(needed / 8 + 1);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, reinterpret_cast<BYTE*>(buffer.data()), needed,
                              &needed, &returned));
    // The system answered two records and one comes through, so the count is of the records kept,
    // not of those received.
    ASSERT_EQ(returned, 1u);
    const auto& entry = *reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(entry.pPrinterName), u"Good");
    EXPECT_EQ(std::u16string(entry.pComment), u"kept");
    EXPECT_EQ(entry.pLocation, nullptr);
    ASSERT_NE(entry.pDevMode, nullptr);
    EXPECT_EQ(entry.pDevMode->dmPaperSize, 9);
}

using FakeSystemDriver = FakeSystemTest;

// Makes a count query and then a fill query for one odd answer at a time. Return values mostly
// pass through unchanged, while the bytes that reach the caller are limited by the count, by the
// caller's buffer and by whether the fill succeeded.
TEST_F(FakeSystemDriver, GarbageAnswersAreHandedOnAsTheDriverGaveThem) {
    struct Case {
        const char* what;
        WORD capability;
        Capability answer;
        // Expected from the query with a null buffer.
        int countAnswer;
        // Expected from the query with a buffer. It can exceed the number of elements delivered:
        // with a count of 2 and a fill of 3, the caller is told 3 but receives 2.
        int fillAnswer;
        std::vector<BYTE> expected; // what the caller's buffer, of this size, holds afterwards
    };
    const std::vector<BYTE> none;
    // In the name case, 25 characters meet a field of 24, so the field is full and has no
    // terminator. A fill of -7 discards the bytes written with it. With a count of 0x7FFFFFFF or
    // -5, the fill the driver would give (1 or 3) is not what the caller sees: it gets -1 or the
    // count itself. A resolution count of -1 is different, as the two pairs still arrive.
    const Case cases[] = {
        {"counts more than it fills: the rest stays zero", DC_PAPERS,
         Capability{3, 2, fake_system::Ids({9, 1})}, 3, 2, fake_system::Ids({9, 1, 0})},
        {"fills more than it counts: only the counted reach the caller", DC_PAPERS,
         Capability{2, 3, fake_system::Ids({9, 1, 5})}, 2, 3, fake_system::Ids({9, 1})},
        {"fails the fill", DC_BINS, Capability{2, -1, {}}, 2, -1, fake_system::Ids({0, 0})},
        {"answers garbage to the fill", DC_BINS, Capability{2, -7, fake_system::Ids({4, 4})}, 2, -7,
         fake_system::Ids({0, 0})},
        {"unterminated names", DC_BINNAMES,
         Capability{1, 1, fake_system::Names({u"Large Capacity Cassette 1"}, DC_BINNAME_LENGTH)}, 1, 1,
         fake_system::Names({u"Large Capacity Cassette "}, DC_BINNAME_LENGTH)},
        {"cannot count resolutions but fills two", DC_ENUMRESOLUTIONS,
         Capability{-1, 2, fake_system::Pairs({{300, 300}, {600, 600}})}, -1, 2,
         fake_system::Pairs({{300, 300}, {600, 600}, {0, 0}, {0, 0}})},
        {"counts more than anyone could hold", DC_PAPERNAMES, Capability{0x7FFFFFFF, 1, none}, 0x7FFFFFFF, -1,
         fake_system::Names({u""}, DC_PAPERNAME_LENGTH)},
        {"a negative count other than -1", DC_NUP, Capability{-5, 3, fake_system::Numbers({1, 2, 4})}, -5, -5,
         fake_system::Numbers({0})},
        {"a value of -1", DC_STAPLE, Capability{-1, -1, {}}, -1, -1, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_system::Reset();
        SetSpoolerBackend(std::make_shared<WindowsSpooler>(fake_system::Calls()));
        fake_system::Printer printer = fake_system::BasicPrinter(u"Odd");
        // Replaces a single answer of an otherwise sound printer, so a failure points at that
        // capability.
        printer.capabilities[c.capability] = c.answer;
        System().printers = {printer};
        EXPECT_EQ(DeviceCapabilitiesW(u"Odd", u"LPT1:", c.capability, nullptr, 0, nullptr), c.countAnswer);
        // The caller's buffer, then a guard that must stay untouched.
        const std::size_t bytes = c.expected.size();
        // The 64 guard bytes also keep `data()` from being null when nothing is expected, so the
        // last case is still a fill query, with a size of 0.
        std::vector<BYTE> buffer(bytes + 64, 0);
        const int fill = DeviceCapabilitiesW(u"Odd", u"LPT1:", c.capability, buffer.data(),
                                             static_cast<DWORD>(bytes), nullptr);
        EXPECT_EQ(fill, c.fillAnswer);
        // Compares the part the call was told about, then the guard. In the case that fills three
        // ids but counts two, the buffer is 4 bytes long and a leaked third id, 5, would show up
        // in the guard.
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + static_cast<long>(bytes)), c.expected);
        EXPECT_EQ(std::vector<BYTE>(buffer.begin() + static_cast<long>(bytes), buffer.end()),
                  std::vector<BYTE>(64, 0));
    }
}

// Goes through each way of reaching a printer by name after it was listed: opening, a list
// capability, a single-value capability and a device context. All must report failure through
// their return values.
TEST_F(FakeSystemDriver, PrinterThatVanishesAfterTheEnumeration) {
    System().printers = {fake_system::BasicPrinter(u"Gone")};
    const Enumeration listed = Enumerate();
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.names, std::vector<std::u16string>{u"Gone"});
    // The fake answers from this same list, so the change takes effect for the next call without a
    // new backend.
    System().printers[0].vanished = true;

    HANDLE handle = nullptr;
    // A failed open leaves no handle to close. The fixture's check of open printers would notice
    // one left behind.
    EXPECT_FALSE(OpenPrinterW(u"Gone", &handle, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(DeviceCapabilitiesW(u"Gone", u"LPT1:", DC_PAPERS, nullptr, 0, nullptr), -1);
    EXPECT_EQ(DeviceCapabilitiesW(u"Gone", u"LPT1:", DC_COPIES, nullptr, 0, nullptr), -1);
    EXPECT_EQ(CreateDCW(nullptr, u"Gone", nullptr, nullptr), nullptr);
}

TEST_F(FakeSystemDriver, PrinterThatVanishesWhileOpen) {
    System().printers = {fake_system::BasicPrinter(u"Going")};
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Going", &handle, nullptr));
    System().printers[0].vanished = true;
    DWORD needed = 0;
    // A query without a buffer fails for a sound printer too, for lack of room, so the error code
    // is what shows that the printer has gone.
    EXPECT_FALSE(GetPrinterW(handle, 9, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    // A handle must still be closable after its printer has gone, or the fixture would count it as
    // left open.
    EXPECT_TRUE(ClosePrinter(handle));
}

// Tells the user's defaults (level 9) from the printer's own (levels 8 and 2) by paper size: 1 in
// the first, 9 in the second. The second printer has no user defaults, which is a successful
// answer with a null device mode.
TEST_F(FakeSystemDriver, DeviceModesOfEveryLevel) {
    fake_system::Printer printer = fake_system::BasicPrinter(u"Levels");
    win32::SystemDevMode user = fake_system::DefaultPublicPart(u"Levels");
    user.dmPaperSize = 1;
    user.dmPrintQuality = -4;
    // A public part of 220 bytes followed by two driver bytes, so the record is 222 bytes long and
    // the checks below can tell whether the driver's part was taken off.
    printer.userDevMode = fake_system::DevModeBytes(user, 220, {7, 7});
    System().printers = {printer, fake_system::BasicPrinter(u"NoUserDefaults")};

    struct Case {
        const char16_t* printer;
        DWORD level;
        DWORD needed; // 0: more than a bare record
        // 0 means that no device mode is expected at all.
        SHORT paperSize;
    };
    const Case cases[] = {
        {u"Levels", 9, 0, 1},
        {u"Levels", 8, 0, 9},
        {u"Levels", 2, 0, 9},
        {u"NoUserDefaults", 9, sizeof(PRINTER_INFO_9W), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level);
        HANDLE handle = nullptr;
        ASSERT_TRUE(OpenPrinterW(c.printer, &handle, nullptr));
        DWORD needed = 0;
        // Called for `needed` alone, so the result is ignored.
        GetPrinterW(handle, c.level, nullptr, 0, &needed);
        if (c.needed) {
            EXPECT_EQ(needed, c.needed);
        }
        std::vector<std::uint64_t> buffer(needed / 8 + 1);
        ASSERT_TRUE(GetPrinterW(handle, c.level, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed));
        // Levels 8 and 9 share one layout, a single device mode pointer, so one cast serves both.
        // Level 2 keeps its pointer inside a larger record.
        const DEVMODEW* devMode = c.level == 2 ? reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pDevMode
                                               : reinterpret_cast<PRINTER_INFO_9W*>(buffer.data())->pDevMode;
        if (c.paperSize == 0) {
            EXPECT_EQ(devMode, nullptr);
        } else {
            ASSERT_NE(devMode, nullptr);
            EXPECT_EQ(devMode->dmPaperSize, c.paperSize);
            EXPECT_EQ(devMode->dmSize, sizeof(DEVMODEW));
            EXPECT_EQ(devMode->dmDriverExtra, 0); // the driver's bytes stay with the backend
        }
        ClosePrinter(handle);
    }
}

// The caller's device mode has only the public part, with `dmDriverExtra` 0, yet the driver must
// receive its own bytes too. The measurements show that the caller's paper and resolution got
// through, and the recorded device modes show that the driver's bytes were joined on.
TEST_F(FakeSystemDriver, DeviceContextsGetTheDriversOwnBytesBack) {
    System().printers = {fake_system::BasicPrinter(u"Measured")};
    DEVMODEW devMode{};
    devMode.dmSize = sizeof devMode;
    // Marks which members carry a value; the others stay zero and unmarked.
    devMode.dmFields = DM_PAPERSIZE | DM_PRINTQUALITY | DM_YRESOLUTION;
    devMode.dmPaperSize = 1;
    devMode.dmPrintQuality = 300;
    devMode.dmYResolution = 300;
    const HDC dc = CreateDCW(nullptr, u"Measured", nullptr, &devMode);
    ASSERT_NE(dc, nullptr);
    // Paper sizes are in tenths of a millimetre, 254 to the inch: 2159 * 300 / 254 is 2550 pixels.
    // The printable width is 150 less, 2400.
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 2159 * 300 / 254);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2159 * 300 / 254 - 150);
    devMode.dmPaperSize = 9;
    devMode.dmPrintQuality = 600;
    // The two resolutions differ so that mixing up the axes would show. Height follows the
    // vertical one: 2970 * 1200 / 254 is 14031 after truncation, while the horizontal offset
    // follows 600.
    devMode.dmYResolution = 1200;
    ASSERT_EQ(ResetDCW(dc, &devMode), dc);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 2970 * 1200 / 254);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 150);
    EXPECT_TRUE(DeleteDC(dc));

    // Every device mode the driver was given carries its own bytes after the public part.
    ASSERT_FALSE(System().dcDevModes.empty());
    for (const std::vector<BYTE>& given : System().dcDevModes) {
        // 220 bytes of public part and the four driver bytes.
        ASSERT_EQ(given.size(), 224u);
        EXPECT_EQ(std::vector<BYTE>(given.begin() + 220, given.end()),
                  (std::vector<BYTE>{0xDE, 0xAD, 0xBE, 0xEF}));
    }
}

// Both edges of the printable area are limited to the page on each axis, and its size is what
// remains between them.
TEST_F(FakeSystemDriver, PrintableAreaIsCutToThePage) {
    // As some drivers report from PPD files whose imageable area reaches beyond the paper.
    struct Case {
        const char* what;
        std::vector<int> reported; // PHYSICALWIDTH, PHYSICALHEIGHT, offsets X and Y, HORZRES, VERTRES
        std::vector<int> measured;
    };
    // With an offset of -18 and a width of 1036 the right edge is at 1018, so the area becomes 0
    // to 1000. An offset of 50 with a width of 1000 would end at 1050, which leaves 950. An area
    // wholly outside collapses onto the nearest edge with size 0: offset 1200 becomes 1000, and
    // -3000 becomes 0. A negative page size counts as 0.
    const Case cases[] = {
        {"on the page", {1000, 2000, 50, 60, 900, 1880}, {1000, 2000, 50, 60, 900, 1880}},
        {"negative offsets", {1000, 2000, -18, -36, 1036, 2072}, {1000, 2000, 0, 0, 1000, 2000}},
        {"beyond the right and bottom edges",
         {1000, 2000, 50, 60, 1000, 2000},
         {1000, 2000, 50, 60, 950, 1940}},
        {"entirely off the page", {1000, 2000, 1200, -3000, 10, 20}, {1000, 2000, 1000, 0, 0, 0}},
        {"a page of negative size", {-5, -1, 0, 0, 10, 10}, {0, 0, 0, 0, 0, 0}},
    };
    // Must keep the order of the columns in `reported` and `measured`, as the results are compared
    // as whole vectors.
    const int indexes[] = {PHYSICALWIDTH, PHYSICALHEIGHT, PHYSICALOFFSETX, PHYSICALOFFSETY, HORZRES, VERTRES};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_system::Reset();
        SetSpoolerBackend(std::make_shared<WindowsSpooler>(fake_system::Calls()));
        fake_system::Printer printer = fake_system::BasicPrinter(u"Bleed");
        printer.fixedMeasurements = c.reported;
        System().printers = {printer};
        const HDC dc = CreateDCW(nullptr, u"Bleed", nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        std::vector<int> measured;
        for (int index : indexes)
            measured.push_back(GetDeviceCaps(dc, index));
        EXPECT_EQ(measured, c.measured);
        DeleteDC(dc);
        // Done while this case's fake system is still the current one, so that the closing is
        // counted where the opening was, before the next round resets the counts.
        SetSpoolerBackend(nullptr); // the backend's own context goes with it
    }
}

// Two separate causes give the same null: the system refuses the context, or the printer has no
// device mode to make one from. The fixture then checks that neither path left a printer handle or
// a context open.
TEST_F(FakeSystemDriver, DeviceContextThatCannotBeMade) {
    fake_system::Printer printer = fake_system::BasicPrinter(u"NoContext");
    printer.createDCFails = true;
    fake_system::Printer noDevMode = fake_system::BasicPrinter(u"NoDevMode");
    noDevMode.devMode.clear();
    System().printers = {printer, noDevMode};
    EXPECT_EQ(CreateDCW(nullptr, u"NoContext", nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCW(nullptr, u"NoDevMode", nullptr, nullptr), nullptr);
}

} // namespace
