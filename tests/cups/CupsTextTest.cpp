/*
 * Runs a table of texts through PpdTextToUtf16 and compares each result with the expected UTF-16,
 * from plain ASCII through doubly encoded UTF-8 to stray bytes, control characters and an empty
 * string.
 */
#include "platform/spooler/cups/CupsText.h"

#include <gtest/gtest.h>

using platform::PpdTextToUtf16;

namespace {

TEST(CupsText, TextsReachUtf16ReadableOrVisiblyReplaced) {
    struct Case {
        const char* what;
        std::string libcups; // what libcups hands over (UTF-8 converted from the file's encoding)
        std::u16string expected;
    };
    // The doubly encoded case holds U+00C3 U+00BC, whose Latin-1 bytes C3 BC are the UTF-8 of ü.
    // Literals are split before B, since a hex escape would take it as another digit.
    const Case cases[] = {
        {"ASCII", "Tray 1", u"Tray 1"},
        {"Latin-1 read right", "Fach f\xc3\xbcr Briefumschl\xc3\xa4ge", u"Fach für Briefumschläge"},
        {"UTF-8 file labelled ISOLatin1", "F\xc3\x83\xc2\xbcr", u"Für"},
        {"Japanese", "\xe3\x83\x88\xe3\x83\xac\xe3\x82\xa4\xef\xbc\x91", u"トレイ１"},
        {"Windows-1252 quote labelled ISOLatin1", "Printer\xc2\x92s tray", u"Printer’s tray"},
        {"Windows-1252 byte without a character",
         "A\xc2\x81"
         "B",
         u"A\uFFFDB"},
        {"control characters",
         "A\x01"
         "B\tC\nD",
         u"A\uFFFDB C D"},
        {"bytes that are no UTF-8",
         "A\xff"
         "B",
         u"A\uFFFDB"},
        {"sequence cut short at the end", "Caf\xc3", u"Caf\uFFFD"},
        {"empty", "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PpdTextToUtf16(c.libcups), c.expected);
    }
}

} // namespace
