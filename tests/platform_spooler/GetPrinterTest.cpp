/*
 * Exercises OpenPrinterW, GetPrinterW and ClosePrinter against printers described in JSON. The
 * fixture loads kPrinters, Open gives a handle, Needed asks for the size with no buffer, and Read
 * then fetches the record into a buffer of that size, which As views as the record type. The
 * record sits at the start of the buffer and what it points to follows in the same buffer, so the
 * buffer has to outlive the view. Levels 2, 8 and 9 each take their device mode from a different
 * member of the description.
 */
#include "platform/spooler/Spooler.h"

#include "platform/system/Handle.h"
#include "platform/system/LastError.h"
#include "tests/platform_spooler/SpoolerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// Each device mode of Full has its own paper size, 9, 1, 5 or 11, so the number read back tells
// which one was delivered. Bare has only the enumeration's mode, for the fallback.
const char* const kPrinters = R"({"printers": [
    {"name": "Full", "port": "lpt1", "driver": "Drv", "attributes": 64,
     "devmode": {"dmPaperSize": 9},
     "level2Devmode": {"dmPaperSize": 1, "dmCopies": 3},
     "printerDevmode": {"dmPaperSize": 5},
     "userDevmode": {"dmPaperSize": 11, "dmPrintQuality": -4}},
    {"name": "Bare", "devmode": {"dmPaperSize": 9}},
    {"name": "Closed", "openFails": true},
    {"name": "Stubborn", "getPrinterFails": true, "userDevmode": {"dmPaperSize": 9}}
]})";

class GetPrinter : public spooler_test::SpoolerTest {
protected:
    void SetUp() override { UseDescription(kPrinters); }

    HANDLE Open(const char16_t* name) {
        HANDLE handle = nullptr;
        EXPECT_TRUE(OpenPrinterW(name, &handle, nullptr)) << GetLastError();
        return handle;
    }

    // With no buffer the call must fail with ERROR_INSUFFICIENT_BUFFER and still report the size;
    // any other error would mean there is no size to use.
    static DWORD Needed(HANDLE handle, DWORD level) {
        DWORD needed = 0;
        EXPECT_FALSE(GetPrinterW(handle, level, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
        return needed;
    }

    // Two calls: the size, then a buffer of exactly that size.
    static std::vector<BYTE> Read(HANDLE handle, DWORD level) {
        std::vector<BYTE> buffer(Needed(handle, level));
        DWORD needed = 0;
        EXPECT_TRUE(GetPrinterW(handle, level, buffer.data(), static_cast<DWORD>(buffer.size()), &needed))
            << GetLastError();
        EXPECT_EQ(needed, buffer.size());
        return buffer;
    }

    // Returns a view, not a copy. Read hands its vector over without moving the bytes, so the
    // pointers inside the record stay right; the record in a copied vector would still point into
    // the old one.
    template <typename Record> static const Record& As(const std::vector<BYTE>& buffer) {
        return *reinterpret_cast<const Record*>(buffer.data());
    }
};

TEST_F(GetPrinter, LevelsWithoutDeviceModeNeedOnlyTheirPointer) {
    HANDLE handle = Open(u"Bare");
    // The 8 is one pointer of a 64-bit build. Levels 8 and 9 share the layout of a single
    // pDevMode, so PRINTER_INFO_9W can read both.
    for (DWORD level : {8u, 9u}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(Needed(handle, level), 8u);
        const std::vector<BYTE> buffer = Read(handle, level);
        EXPECT_EQ(As<PRINTER_INFO_9W>(buffer).pDevMode, nullptr);
    }
    EXPECT_TRUE(ClosePrinter(handle));
}

TEST_F(GetPrinter, LevelsWithDeviceMode) {
    HANDLE handle = Open(u"Full");
    EXPECT_EQ(Needed(handle, 9), sizeof(PRINTER_INFO_9W) + sizeof(DEVMODEW));
    EXPECT_EQ(Needed(handle, 8), sizeof(PRINTER_INFO_8W) + sizeof(DEVMODEW));

    const std::vector<BYTE> user = Read(handle, 9);
    const DEVMODEW* userMode = As<PRINTER_INFO_9W>(user).pDevMode;
    ASSERT_NE(userMode, nullptr);
    EXPECT_EQ(userMode->dmPaperSize, 11);
    EXPECT_EQ(userMode->dmPrintQuality, -4);
    EXPECT_EQ(userMode->dmFields, DWORD{DM_PAPERSIZE | DM_PRINTQUALITY});
    EXPECT_EQ(userMode->dmSize, sizeof(DEVMODEW));

    const std::vector<BYTE> global = Read(handle, 8);
    ASSERT_NE(As<PRINTER_INFO_8W>(global).pDevMode, nullptr);
    EXPECT_EQ(As<PRINTER_INFO_8W>(global).pDevMode->dmPaperSize, 5);

    const std::vector<BYTE> full = Read(handle, 2);
    const PRINTER_INFO_2W& info = As<PRINTER_INFO_2W>(full);
    EXPECT_EQ(std::u16string(info.pPrinterName), u"Full");
    EXPECT_EQ(std::u16string(info.pPortName), u"lpt1");
    EXPECT_EQ(std::u16string(info.pDriverName), u"Drv");
    // The file gives no comment for Full, and that arrives as a null pointer, not as an empty
    // string.
    EXPECT_EQ(info.pComment, nullptr);
    EXPECT_EQ(info.Attributes, 64u);
    ASSERT_NE(info.pDevMode, nullptr);
    EXPECT_EQ(info.pDevMode->dmPaperSize, 1); // level2Devmode, not devmode
    EXPECT_EQ(info.pDevMode->dmCopies, 3);
    EXPECT_TRUE(ClosePrinter(handle));
}

TEST_F(GetPrinter, LevelTwoFallsBackToTheEnumerationDeviceMode) {
    HANDLE handle = Open(u"Bare");
    const std::vector<BYTE> full = Read(handle, 2);
    ASSERT_NE(As<PRINTER_INFO_2W>(full).pDevMode, nullptr);
    EXPECT_EQ(As<PRINTER_INFO_2W>(full).pDevMode->dmPaperSize, 9);
    EXPECT_TRUE(ClosePrinter(handle));
}

TEST_F(GetPrinter, SmallBufferIsLeftUntouched) {
    HANDLE handle = Open(u"Full");
    const DWORD needed = Needed(handle, 9);
    // One byte short is the nearest miss. The 0xCD filling shows a partial write, which zeros
    // could hide.
    std::vector<BYTE> buffer(needed, 0xCD);
    DWORD reported = 0;
    EXPECT_FALSE(GetPrinterW(handle, 9, buffer.data(), needed - 1, &reported));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
    EXPECT_EQ(reported, needed);
    for (BYTE b : buffer)
        ASSERT_EQ(b, 0xCD);
    EXPECT_TRUE(ClosePrinter(handle));
}

// getPrinterFails leaves the size query working, so the failure comes only once the buffer is
// large enough; a caller must check the second call as well.
TEST_F(GetPrinter, GetPrinterFailsOnlyWhenDelivering) {
    HANDLE handle = Open(u"Stubborn");
    const DWORD needed = Needed(handle, 9);
    EXPECT_EQ(needed, sizeof(PRINTER_INFO_9W) + sizeof(DEVMODEW));
    std::vector<BYTE> buffer(needed);
    DWORD reported = 0;
    EXPECT_FALSE(GetPrinterW(handle, 9, buffer.data(), needed, &reported));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_GEN_FAILURE});
    EXPECT_TRUE(ClosePrinter(handle));
}

TEST_F(GetPrinter, OpenPrinterMatchesNamesWithoutRegardToLetterCase) {
    HANDLE handle = Open(u"fULL");
    ASSERT_NE(handle, nullptr);
    const std::vector<BYTE> full = Read(handle, 2);
    EXPECT_EQ(std::u16string(As<PRINTER_INFO_2W>(full).pPrinterName), u"Full");
    EXPECT_TRUE(ClosePrinter(handle));
}

TEST_F(GetPrinter, OpenFailures) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    struct Case {
        const char16_t* name;
        DWORD error;
    };
    const Case cases[] = {
        {u"Closed", ERROR_ACCESS_DENIED},
        {u"Nobody", ERROR_INVALID_PRINTER_NAME},
        {u"", ERROR_INVALID_PRINTER_NAME},
        {nullptr, ERROR_INVALID_PRINTER_NAME},
    };
    for (const Case& c : cases) {
        // The handle starts as some address that is not null, so the test sees that a failed open
        // writes null.
        HANDLE handle = reinterpret_cast<HANDLE>(&defaults);
        EXPECT_FALSE(OpenPrinterW(c.name, &handle, &defaults));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_FALSE(OpenPrinterW(u"Full", nullptr, &defaults));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

// The level and the size pointer are checked on an open handle first. After ClosePrinter the old
// value is refused, and null gets the same ERROR_INVALID_HANDLE.
TEST_F(GetPrinter, HandlesAreChecked) {
    HANDLE handle = Open(u"Full");
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(handle, 3, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_LEVEL});
    EXPECT_FALSE(GetPrinterW(handle, 2, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});

    EXPECT_TRUE(ClosePrinter(handle));
    EXPECT_FALSE(ClosePrinter(handle));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_FALSE(GetPrinterW(handle, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_FALSE(GetPrinterW(nullptr, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_FALSE(ClosePrinter(nullptr));
}

// Printer handles can be ended through the general CloseHandle too, so no ClosePrinter follows.
TEST_F(GetPrinter, CloseHandleEndsAPrinterHandle) {
    HANDLE handle = Open(u"Full");
    EXPECT_TRUE(CloseHandle(handle));
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(handle, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

TEST_F(GetPrinter, HandleKeepsItsBackend) {
    HANDLE handle = Open(u"Full");
    // The new description has no Full, so the answer can come only from the backend the handle was
    // opened on.
    UseDescription(R"({"printers": [{"name": "Other"}]})");
    const std::vector<BYTE> full = Read(handle, 2);
    EXPECT_EQ(std::u16string(As<PRINTER_INFO_2W>(full).pPrinterName), u"Full");
    EXPECT_TRUE(ClosePrinter(handle));
}

} // namespace
