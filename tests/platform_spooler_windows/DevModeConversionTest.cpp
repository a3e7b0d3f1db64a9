// Device modes between the system's layout and ours: public parts of other lengths, the driver's
// own bytes, names that fill their field.
#include "platform/spooler/windows/DevModeConversion.h"

#include "tests/platform_spooler_windows/FakeSystem.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

using namespace platform;
using platform::spooler_windows::FromSystemDevMode;
using platform::spooler_windows::ToSystemDevMode;
using platform::win32::SystemDevMode;

namespace {

// The dmFields bits the conversion is expected to carry over. A bit outside this mask must not
// reach our side, and must survive unchanged on the way back to the system.
constexpr DWORD kAllOurFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE |
                                DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX |
                                DM_YRESOLUTION | DM_COLLATE | DM_FORMNAME | DM_NUP;

// Every field the tests look at gets a value other than zero, so that a field the conversion
// skipped can be told from one it copied. Orientation, paper size, copies and source come from
// DefaultPublicPart.
SystemDevMode FullPublicPart() {
    SystemDevMode system = fake_system::DefaultPublicPart(u"Printer");
    system.dmFields = kAllOurFields | 0x00004000 /* DM_TTOPTION, not ours */;
    system.dmPaperLength = 2970;
    system.dmPaperWidth = 2100;
    system.dmScale = 100;
    system.dmColor = 2;
    system.dmDuplex = 3;
    system.dmCollate = 1;
    system.dmTTOption = 2;
    // A negative quality shows that the sign survives the conversion.
    system.dmPrintQuality = -4;
    system.dmYResolution = 1200;
    // Three units: the two letters and the terminator.
    std::memcpy(system.dmFormName, L"A4", 3 * sizeof(wchar_t));
    system.dmNup = 4;
    system.dmMediaType = 0x1234;
    return system;
}

// Copies at most one structure's worth of bytes. A shorter record leaves zeros behind it, and a
// 240-byte one loses its tail. With a short public part, the driver's bytes land in the fields
// that follow it, so the result is meaningful only together with dmSize.
SystemDevMode Read(const std::vector<BYTE>& bytes) {
    SystemDevMode system{};
    std::memcpy(&system, bytes.data(), std::min(bytes.size(), sizeof system));
    return system;
}

// The real byte count goes along separately, because Read returns a full structure whatever the
// length of its input. Without it the conversion could not tell padding from data.
DEVMODEW FromBytes(const std::vector<BYTE>& bytes, bool* ok = nullptr) {
    DEVMODEW ours;
    const bool read = FromSystemDevMode(Read(bytes), bytes.size(), ours);
    if (ok)
        *ok = read;
    return ours;
}

TEST(DevModeConversion, PublicPartsOfEveryLengthKeepWhatTheyHold) {
    // Older drivers have shorter public parts, newer ones longer: a field counts only when the
    // part reaches its end, and its dmFields bit goes with it.
    struct Case {
        const char* what;
        WORD dmSize;
        std::size_t bytesGiven; // of the record, 0: all of it
        DWORD fields;
    };
    // dmFormName starts at byte 102, right after dmCollate, so a part that ends at 102 or inside
    // the name loses the name and everything after it.
    const DWORD upToCollate = kAllOurFields & ~(DM_FORMNAME | DM_NUP);
    const Case cases[] = {
        {"the 220-byte layout", 220, 0, kAllOurFields},
        {"a longer part of a newer layout", 240, 0, kAllOurFields},
        {"ends before dmNup (180 bytes)", 180, 0, kAllOurFields & ~DM_NUP},
        {"ends after dmCollate (102 bytes)", 102, 0, upToCollate},
        {"ends inside dmFormName", 110, 0, upToCollate},
        {"ends before dmPaperWidth", 82, 0, DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH},
        {"says 220 but the buffer ends at 96", 220, 96, upToCollate & ~(DM_YRESOLUTION | DM_COLLATE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The three driver bytes follow the public part directly. With dmSize 82 they occupy bytes
        // 82 to 84, where dmPaperWidth would start, so a conversion that went by the buffer's
        // length alone would take them for a paper width.
        std::vector<BYTE> bytes = fake_system::DevModeBytes(FullPublicPart(), c.dmSize, {1, 2, 3});
        if (c.bytesGiven)
            bytes.resize(c.bytesGiven);
        bool ok = false;
        const DEVMODEW ours = FromBytes(bytes, &ok);
        // Stops here on a refusal, as the fields below mean nothing then.
        ASSERT_TRUE(ok);
        EXPECT_EQ(ours.dmFields, c.fields);
        EXPECT_EQ(ours.dmSize, sizeof(DEVMODEW));
        EXPECT_EQ(ours.dmDriverExtra, 0);
        EXPECT_EQ(ours.dmOrientation, 1);
        EXPECT_EQ(ours.dmPaperSize, 9);
        EXPECT_EQ(ours.dmPaperLength, 2970);
        // A field that was cut off has to read as zero, besides losing its bit. In the case cut at
        // 96 bytes the quality, at 90, is still there, while dmYResolution, which starts at 96, is
        // not.
        EXPECT_EQ(ours.dmPrintQuality, (c.fields & DM_PRINTQUALITY) ? -4 : 0);
        EXPECT_EQ(ours.dmYResolution, (c.fields & DM_YRESOLUTION) ? 1200 : 0);
        EXPECT_EQ(ours.dmCollate, (c.fields & DM_COLLATE) ? 1 : 0);
        EXPECT_EQ(std::u16string(ours.dmFormName), (c.fields & DM_FORMNAME) ? u"A4" : u"");
        EXPECT_EQ(ours.dmNup, (c.fields & DM_NUP) ? 4u : 0u);
        EXPECT_EQ(std::u16string(ours.dmDeviceName), u"Printer");
    }
    // Too short to hold even dmFields: no device mode at all.
    bool ok = true;
    // One byte short of the end of the four-byte dmFields. The flag starts as true, so the
    // conversion has to report the refusal itself.
    FromBytes(std::vector<BYTE>(offsetof(SystemDevMode, dmFields) + 3, 0), &ok);
    EXPECT_FALSE(ok);
}

TEST(DevModeConversion, NamesThatFillTheirFieldAreCutAndTerminated) {
    SystemDevMode system = FullPublicPart();
    for (int i = 0; i < 32; ++i) {
        // All 32 units are filled and no terminator is left. The alphabet starts again at index
        // 26, so index 30 holds "e" and index 31 "f"; the expected names end in "e" because the
        // last unit gives way to the terminator.
        system.dmDeviceName[i] = static_cast<wchar_t>(u'a' + i % 26);
        system.dmFormName[i] = static_cast<wchar_t>(u'A' + i % 26);
    }
    const DEVMODEW ours = FromBytes(fake_system::DevModeBytes(system, 220, {}));
    EXPECT_EQ(std::u16string(ours.dmDeviceName), u"abcdefghijklmnopqrstuvwxyzabcde");
    EXPECT_EQ(std::u16string(ours.dmFormName), u"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE");

    // And back: our names are terminated within the system's fields too.
    DEVMODEW unterminated = ours;
    // Starting from the converted record keeps DM_FORMNAME set, so the overlong name counts as a
    // field in use.
    for (int i = 0; i < CCHFORMNAME; ++i)
        unterminated.dmFormName[i] = u'x';
    const SystemDevMode back = Read(ToSystemDevMode(unterminated, {}));
    EXPECT_EQ(back.dmFormName[31], L'\0');
    EXPECT_EQ(back.dmDeviceName[31], L'\0');
    EXPECT_EQ(std::wstring(back.dmFormName), std::wstring(31, L'x'));
}

// Writes our fields over a base record from the driver and checks three things: the length of the
// public part, the place of the driver's bytes, and which fields of the base survive.
TEST(DevModeConversion, BackToTheSystemOnTheDriversOwnRecord) {
    struct Case {
        const char* what;
        WORD baseSize; // the driver's public part
        std::vector<BYTE> driverBytes;
        std::size_t baseCut;        // the base handed over, 0: all of it
        std::size_t expectedPublic; // dmSize of the result
        std::size_t expectedExtra;  // dmDriverExtra of the result
    };
    // The result's public part is the longer of 220 and the base's own. From a base of 156 the
    // driver's two bytes therefore move from offset 156 to 220. In the last case 220 + 6 bytes are
    // cut to 223, which leaves three driver bytes although dmDriverExtra says six.
    const Case cases[] = {
        {"no base: a bare 220-byte record", 0, {}, 0, 220, 0},
        {"the 220-byte layout with the driver's bytes", 220, {0xDE, 0xAD, 0xBE, 0xEF}, 0, 220, 4},
        {"a longer public part stays as long", 240, {9, 8, 7}, 0, 240, 3},
        {"a shorter public part grows to 220, the driver's bytes after it", 156, {5, 6}, 0, 220, 2},
        {"a base that claims more driver's bytes than it has", 220, {1, 2, 3, 4, 5, 6}, 223, 220, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> base;
        if (c.baseSize) {
            base = fake_system::DevModeBytes(FullPublicPart(), c.baseSize, c.driverBytes);
            if (c.baseCut)
                base.resize(c.baseCut);
        }
        DEVMODEW ours{};
        // Only three of our bits are set, while the base has them all, so the test also sees bits
        // being cleared. The values differ from the base's 9, -4 and 1200.
        ours.dmFields = DM_PAPERSIZE | DM_PRINTQUALITY | DM_YRESOLUTION;
        ours.dmPaperSize = 256;
        ours.dmPrintQuality = 300;
        ours.dmYResolution = 150;
        std::memcpy(ours.dmDeviceName, u"Printer", 8 * sizeof(char16_t));
        const std::vector<BYTE> bytes = ToSystemDevMode(ours, base);
        const SystemDevMode system = Read(bytes);
        EXPECT_EQ(system.dmSize, c.expectedPublic);
        EXPECT_EQ(system.dmDriverExtra, c.expectedExtra);
        // Has to be an assertion that ends the test: the iterators below would run past the end of
        // a shorter result.
        ASSERT_EQ(bytes.size(), c.expectedPublic + c.expectedExtra);
        // The driver finds its own bytes right after the public part.
        const std::vector<BYTE> extra(bytes.begin() + static_cast<long>(c.expectedPublic), bytes.end());
        EXPECT_EQ(extra, std::vector<BYTE>(c.driverBytes.begin(), c.driverBytes.begin() + c.expectedExtra));
        // Our fields replace the driver's; the fields that are not ours stay as the driver left them.
        EXPECT_EQ(system.dmPaperSize, 256);
        EXPECT_EQ(system.dmPrintQuality, 300);
        EXPECT_EQ(system.dmYResolution, 150);
        // The mask leaves out the bit that is not ours, which is checked separately below for the
        // cases with a base.
        EXPECT_EQ(system.dmFields & kAllOurFields, DM_PAPERSIZE | DM_PRINTQUALITY | DM_YRESOLUTION);
        EXPECT_EQ(std::wstring(system.dmDeviceName), L"Printer");
        if (c.baseSize) {
            EXPECT_EQ(system.dmFields & 0x00004000u, 0x00004000u);
            EXPECT_EQ(system.dmTTOption, 2);
            EXPECT_EQ(system.dmSpecVersion, 0x0401);
            // dmMediaType lies beyond byte 156, so the shorter base never held a value to keep.
            // dmTTOption, at 98, is inside every base used here.
            if (c.baseSize >= 220) {
                EXPECT_EQ(system.dmMediaType, 0x1234u);
            }
        } else {
            // With no base to copy from, the conversion has to supply the version itself.
            EXPECT_EQ(system.dmSpecVersion, 0x0401);
        }
        // And read back, the fields come home unchanged.
        const DEVMODEW again = FromBytes(bytes);
        // Had the base's other bits leaked into the record, they would come back here as extra
        // fields.
        EXPECT_EQ(again.dmFields, ours.dmFields);
        EXPECT_EQ(again.dmPaperSize, 256);
        EXPECT_EQ(again.dmYResolution, 150);
    }
}

} // namespace
