/*
 * Checks EnumPrintersW at level 2: the size-then-fill protocol, the records it builds from a JSON
 * description, the choice by flags, and its failures. Enumerate makes the two calls and Entries
 * views the resulting bytes as an array of records. The strings and device modes those records
 * point to lie in the same buffer, so it must stay alive and unchanged in size while the entries
 * are in use. A test has to call UseDescription before its first enumeration.
 */
#include "platform/spooler/Spooler.h"

#include "platform/system/LastError.h"
#include "tests/platform_spooler/SpoolerFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr DWORD kAll = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;

// One printer with all the fields, one network connection with few, and one without port or
// attributes. JSON halves the backslashes, so the second name reads \\srv\Lab.
const char* const kThreePrinters = R"({"printers": [
    {"name": "Office Laser", "port": "socket://10.0.0.5:9100", "driver": "PCL 6", "comment": "2nd floor",
     "location": "Room 201", "attributes": 64,
     "devmode": {"dmPaperSize": 9, "dmPrintQuality": 600, "dmFormName": "A4"}},
    {"name": "\\\\srv\\Lab", "port": "ipp://srv/printers/lab", "attributes": 16},
    {"name": "Label", "driver": "Thermal", "devmode": {"dmCopies": 2}}
]})";

bool Inside(const void* pointer, const std::vector<BYTE>& buffer) {
    const BYTE* at = static_cast<const BYTE*>(pointer);
    // The end is exclusive: an address just past the last byte counts as outside.
    return at >= buffer.data() && at < buffer.data() + buffer.size();
}

class EnumPrinters : public spooler_test::SpoolerTest {
protected:
    // The two-call pattern: the size, then a buffer of exactly that size.
    bool Enumerate(DWORD flags, std::vector<BYTE>& buffer, DWORD& returned) {
        DWORD needed = 0;
        // The result is ignored because both outcomes are normal: FALSE when bytes are needed,
        // TRUE when no printer matches and needed stays 0.
        EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &returned);
        buffer.assign(needed, 0);
        return EnumPrintersW(flags, nullptr, 2, buffer.data(), needed, &needed, &returned) == TRUE;
    }

    static const PRINTER_INFO_2W* Entries(const std::vector<BYTE>& buffer) {
        // A view, not a copy: assigning to the buffer again invalidates the entries.
        return reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    }
};

TEST_F(EnumPrinters, SizingCallThenFill) {
    UseDescription(kThreePrinters);
    DWORD needed = 0;
    // Starts at 99 so that the 0 expected below must have been written by the failing call.
    DWORD returned = 99;
    EXPECT_FALSE(EnumPrintersW(kAll, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
    EXPECT_EQ(returned, 0u);
    // A lower bound only, since the strings need room on top of the three records and two device
    // modes.
    EXPECT_GE(needed, 3 * sizeof(PRINTER_INFO_2W) + 2 * sizeof(DEVMODEW));

    std::vector<BYTE> buffer(needed);
    DWORD neededAgain = 0;
    ASSERT_TRUE(EnumPrintersW(kAll, nullptr, 2, buffer.data(), needed, &neededAgain, &returned));
    EXPECT_EQ(neededAgain, needed);
    ASSERT_EQ(returned, 3u);

    const PRINTER_INFO_2W* entries = Entries(buffer);
    EXPECT_EQ(std::u16string(entries[0].pPrinterName), u"Office Laser");
    EXPECT_EQ(std::u16string(entries[0].pPortName), u"socket://10.0.0.5:9100");
    EXPECT_EQ(std::u16string(entries[0].pDriverName), u"PCL 6");
    EXPECT_EQ(std::u16string(entries[0].pComment), u"2nd floor");
    EXPECT_EQ(std::u16string(entries[0].pLocation), u"Room 201");
    EXPECT_EQ(entries[0].Attributes, 64u);
    ASSERT_NE(entries[0].pDevMode, nullptr);
    EXPECT_EQ(entries[0].pDevMode->dmSize, sizeof(DEVMODEW));
    // Exactly the members named in the description are flagged. dmDeviceName, checked below, is
    // filled from the printer's name without a flag of its own.
    EXPECT_EQ(entries[0].pDevMode->dmFields, DWORD{DM_PAPERSIZE | DM_PRINTQUALITY | DM_FORMNAME});
    EXPECT_EQ(entries[0].pDevMode->dmPaperSize, 9);
    EXPECT_EQ(std::u16string(entries[0].pDevMode->dmFormName), u"A4");
    EXPECT_EQ(std::u16string(entries[0].pDevMode->dmDeviceName), u"Office Laser");

    EXPECT_EQ(std::u16string(entries[1].pPrinterName), u"\\\\srv\\Lab");
    EXPECT_EQ(entries[1].Attributes, DWORD{PRINTER_ATTRIBUTE_NETWORK});
    // A driver, comment, location or device mode missing from the description becomes a null
    // pointer, which callers have to test for.
    EXPECT_EQ(entries[1].pDriverName, nullptr);
    EXPECT_EQ(entries[1].pComment, nullptr);
    EXPECT_EQ(entries[1].pLocation, nullptr);
    EXPECT_EQ(entries[1].pDevMode, nullptr);

    // A missing port differs from the other missing texts: it is an empty string, not null.
    EXPECT_EQ(std::u16string(entries[2].pPortName), u"");
    EXPECT_EQ(entries[2].pDevMode->dmCopies, 2);

    // Everything the entries point to lies in the caller's buffer, and the device modes do not overlap.
    for (DWORD i = 0; i < returned; ++i) {
        EXPECT_TRUE(Inside(entries[i].pPrinterName, buffer));
        EXPECT_TRUE(Inside(entries[i].pPortName, buffer));
        if (entries[i].pDevMode != nullptr) {
            EXPECT_TRUE(Inside(entries[i].pDevMode, buffer));
            // Tests the last byte of the device mode, as one that ends exactly at the end of the
            // buffer would have its past-the-end address refused by Inside.
            EXPECT_TRUE(
                Inside(reinterpret_cast<const BYTE*>(entries[i].pDevMode) + sizeof(DEVMODEW) - 1, buffer));
        }
    }
    EXPECT_NE(entries[0].pDevMode, entries[2].pDevMode);
}

TEST_F(EnumPrinters, DeviceModesAreTheCallersToChange) {
    UseDescription(kThreePrinters);
    std::vector<BYTE> first;
    DWORD returned = 0;
    ASSERT_TRUE(Enumerate(kAll, first, returned));
    // The records are const, but the device mode they point to is not, so this write goes into the
    // caller's buffer.
    Entries(first)[0].pDevMode->dmPaperSize = 1;

    std::vector<BYTE> second;
    ASSERT_TRUE(Enumerate(kAll, second, returned));
    // Still the described 9: the change to the first buffer did not reach what the spooler hands
    // out next.
    EXPECT_EQ(Entries(second)[0].pDevMode->dmPaperSize, 9);
}

TEST_F(EnumPrinters, SmallBufferIsLeftUntouched) {
    UseDescription(kThreePrinters);
    DWORD needed = 0;
    DWORD returned = 0;
    EnumPrintersW(kAll, nullptr, 2, nullptr, 0, &needed, &returned);

    std::vector<BYTE> buffer(needed, 0xAB);
    DWORD reported = 0;
    // The buffer is real but declared one byte too small. Filling is all or nothing: no record is
    // written, and reported gives the whole size, not the shortage.
    EXPECT_FALSE(EnumPrintersW(kAll, nullptr, 2, buffer.data(), needed - 1, &reported, &returned));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
    EXPECT_EQ(reported, needed);
    EXPECT_EQ(returned, 0u);
    // ASSERT_EQ stops at the first changed byte instead of reporting each one.
    for (BYTE b : buffer)
        ASSERT_EQ(b, 0xAB);
}

TEST_F(EnumPrinters, FlagsSelectLocalPrintersAndConnections) {
    UseDescription(kThreePrinters);
    struct Case {
        DWORD flags;
        std::vector<std::u16string> names;
    };
    // Attribute 16 makes the Lab printer a connection; 64 or no attributes at all count as local.
    // The order of the description is kept, and flags of 0 select nothing but still succeed.
    const Case cases[] = {
        {kAll, {u"Office Laser", u"\\\\srv\\Lab", u"Label"}},
        {PRINTER_ENUM_LOCAL, {u"Office Laser", u"Label"}},
        {PRINTER_ENUM_CONNECTIONS, {u"\\\\srv\\Lab"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<BYTE> buffer;
        DWORD returned = 0;
        ASSERT_TRUE(Enumerate(c.flags, buffer, returned));
        std::vector<std::u16string> names;
        for (DWORD i = 0; i < returned; ++i)
            names.emplace_back(Entries(buffer)[i].pPrinterName);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(EnumPrinters, NoPrintersNeedNoBytes) {
    UseDescription(R"({"printers": []})");
    // Both start at 1 so that the zeros below must come from the call.
    DWORD needed = 1;
    DWORD returned = 1;
    // With nothing to deliver a null buffer is large enough, so the sizing call itself succeeds.
    EXPECT_TRUE(EnumPrintersW(kAll, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
}

TEST_F(EnumPrinters, EnumFailsFailsTheCallThatWouldDeliver) {
    UseDescription(R"({"enumFails": true, "printers": [{"name": "A"}]})");
    DWORD needed = 0;
    DWORD returned = 0;
    // Sizing still behaves as usual and reports a size; the described failure waits for the call
    // whose buffer is large enough.
    EXPECT_FALSE(EnumPrintersW(kAll, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
    EXPECT_GT(needed, 0u);

    std::vector<BYTE> buffer(needed);
    EXPECT_FALSE(EnumPrintersW(kAll, nullptr, 2, buffer.data(), needed, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD{RPC_S_SERVER_UNAVAILABLE});
    EXPECT_EQ(returned, 0u);
}

TEST_F(EnumPrinters, EnumFailsWithoutPrintersStillFails) {
    UseDescription(R"({"enumFails": true, "printers": []})");
    DWORD needed = 0;
    DWORD returned = 0;
    // No printers need no bytes, so this first call is already the one that would deliver, and it
    // meets the failure at once.
    EXPECT_FALSE(EnumPrintersW(kAll, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), DWORD{RPC_S_SERVER_UNAVAILABLE});
}

TEST_F(EnumPrinters, BadArguments) {
    UseDescription(kThreePrinters);
    DWORD needed = 0;
    DWORD returned = 0;
    std::vector<BYTE> buffer(4096);
    struct Case {
        const char* what;
        // Wrapped in a function so that the call runs in the loop, after the last error has been
        // cleared.
        std::function<BOOL()> call;
        DWORD error;
    };
    // Each refused case spoils a single argument and keeps the rest valid, so the error can be put
    // down to that one. The unknown flag is refused even beside two known ones, and the misaligned
    // case gives 4095 because one byte of the 4096 is skipped.
    const Case cases[] = {
        {"unknown flag",
         [&] { return EnumPrintersW(0x8 | kAll, nullptr, 2, nullptr, 0, &needed, &returned); },
         ERROR_INVALID_FLAGS},
        {"server name", [&] { return EnumPrintersW(kAll, u"\\\\srv", 2, nullptr, 0, &needed, &returned); },
         ERROR_INVALID_NAME},
        {"level 1", [&] { return EnumPrintersW(kAll, nullptr, 1, nullptr, 0, &needed, &returned); },
         ERROR_INVALID_LEVEL},
        {"no needed", [&] { return EnumPrintersW(kAll, nullptr, 2, nullptr, 0, nullptr, &returned); },
         ERROR_INVALID_PARAMETER},
        {"no returned", [&] { return EnumPrintersW(kAll, nullptr, 2, nullptr, 0, &needed, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"size without buffer",
         [&] { return EnumPrintersW(kAll, nullptr, 2, nullptr, 4096, &needed, &returned); },
         ERROR_INVALID_PARAMETER},
        {"misaligned buffer",
         [&] { return EnumPrintersW(kAll, nullptr, 2, buffer.data() + 1, 4095, &needed, &returned); },
         ERROR_INVALID_PARAMETER},
        // An empty server name is this machine: only the missing buffer is at fault.
        {"empty server name", [&] { return EnumPrintersW(kAll, u"", 2, nullptr, 0, &needed, &returned); },
         ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

} // namespace
