/*
 * Checks that a GUID turns into braced text and back without loss, and that parsing takes only the
 * full 38-character form.
 */
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The eight trailing bytes are split in the text: the first two make the fourth group, B20E, and
// the other six the last. The 0x0E and 0x00 show that bytes keep their leading zeros.
constexpr GUID kDomDocumentClass{
    0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

TEST(Guid, StringFormIsBracedUpperCaseHex) {
    EXPECT_EQ(GuidToString(kDomDocumentClass), u"{2933BF90-7B36-11D2-B20E-00C04F983E60}");
    EXPECT_EQ(GuidToStringA(kDomDocumentClass), "{2933BF90-7B36-11D2-B20E-00C04F983E60}");
    EXPECT_EQ(GuidToStringA(IID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParsingAcceptsEitherCaseAndRoundTrips) {
    GUID parsed;
    ASSERT_TRUE(GuidFromString(u"{2933bf90-7b36-11d2-b20e-00c04f983e60}", parsed));
    EXPECT_EQ(parsed, kDomDocumentClass);
    GUID again;
    // Parses the upper-case text made from a lower-case input, so both spellings must lead to one
    // value.
    ASSERT_TRUE(GuidFromString(GuidToString(parsed), again));
    EXPECT_EQ(again, parsed);
}

TEST(Guid, ParsingRefusesOtherForms) {
    const char16_t* bad[] = {
        u"",
        u"2933BF90-7B36-11D2-B20E-00C04F983E60",    // no braces
        u"{2933BF90-7B36-11D2-B20E-00C04F983E6}",   // one digit short
        u"{2933BF90-7B36-11D2-B20E-00C04F983E600}", // one digit long
        u"{2933BF90+7B36-11D2-B20E-00C04F983E60}",  // wrong separator
        u"{2933BF9G-7B36-11D2-B20E-00C04F983E60}",  // not a hex digit
    };
    for (const char16_t* text : bad) {
        // Set again for each text, so that even a partial write by a refused parse would show.
        GUID guid = kDomDocumentClass;
        EXPECT_FALSE(GuidFromString(text, guid));
        EXPECT_EQ(guid, kDomDocumentClass) << "left unchanged";
    }
}

} // namespace
} // namespace platform
