#include "platform/text/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

using platform::FormatA;
using platform::FormatW;
using platform::RuntimeA;
using platform::RuntimeW;

namespace {

std::string Narrow(const std::u16string& wide) {
    return std::string(wide.begin(), wide.end());
}

TEST(FormatTest, IntegersTakeTheConversionsSize) {
    // Unsigned bits printed as signed, as the inventory's printf-style code expects.
    EXPECT_EQ(FormatA("%d", std::uint32_t{4294967295u}), "-1");
    EXPECT_EQ(FormatA("%u", -1), "4294967295");
    EXPECT_EQ(FormatA("%x", -2), "fffffffe");
    EXPECT_EQ(FormatA("%X", 0xBEEFu), "BEEF");
    EXPECT_EQ(FormatA("%I64i", std::int64_t{-5000000000}), "-5000000000");
    EXPECT_EQ(FormatA("%I64i", std::uint32_t{4294967295u}), "4294967295");
    EXPECT_EQ(FormatA("%lld", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(FormatA("%hd", 65535), "-1");
    EXPECT_EQ(FormatA("%hu", -1), "65535");
    EXPECT_EQ(FormatA("%d", INT32_MIN), "-2147483648");
    EXPECT_EQ(FormatA("%o", 8), "10");
    EXPECT_EQ(FormatA("%d", std::int64_t{0x1FFFFFFFF}), "-1"); // low 32 bits, as a 32-bit read sees them
}

TEST(FormatTest, FlagsWidthAndPrecision) {
    struct Case {
        std::string expected;
        std::string actual;
    };
    const Case cases[] = {
        {"0042", FormatA("%04d", 42)},
        {"-042", FormatA("%04d", -42)},
        {"  42", FormatA("%4d", 42)},
        {"42  |", FormatA("%-4d|", 42)},
        {"+42", FormatA("%+d", 42)},
        {" 42", FormatA("% d", 42)},
        {"0x1f", FormatA("%#x", 31)},
        {"0X1F", FormatA("%#X", 31)},
        {"0", FormatA("%#x", 0)},
        {"017", FormatA("%#o", 15)},
        {"00042", FormatA("%.5d", 42)},
        {"   00042", FormatA("%8.5d", 42)},
        {"", FormatA("%.0d", 0)},
        {"0000ABCD", FormatA("%08X", 0xABCDu)},
        {"  42", FormatA("%*d", 4, 42)},
        {"42  |", FormatA("%*d|", -4, 42)},
        {"abc", FormatA("%.*s", 3, "abcdef")},
        {"abcdef", FormatA("%.*s", -1, "abcdef")},
        {"   ab", FormatA("%5.2s", "abcdef")},
        {"ab   |", FormatA("%-5s|", "ab")},
        {"100%", FormatA("%d%%", 100)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(FormatTest, TextWidthFollowsTheFormatsWidth) {
    const char16_t* wide = u"wide";
    const char* narrow = "narrow";
    // Wide format: %s wide, %S / %hs narrow, %ls wide.
    EXPECT_EQ(FormatW(u"%s|%S|%hs|%ls", wide, narrow, narrow, wide), u"wide|narrow|narrow|wide");
    // Narrow format: %s narrow, %S / %ls wide, %hs narrow.
    EXPECT_EQ(FormatA("%s|%S|%ls|%hs", narrow, wide, wide, narrow), "narrow|wide|wide|narrow");
    // Both directions convert UTF-8 <-> UTF-16.
    EXPECT_EQ(FormatW(u"%S", "Gr\xC3\xBC\xC3\x9F"
                             "e"),
              u"Gr\u00FC\u00DFe");
    EXPECT_EQ(FormatA("%S", u"\u00E9t\u00E9"), "\xC3\xA9t\xC3\xA9");
    // String objects and views carry their own length, embedded characters included.
    EXPECT_EQ(FormatW(u"[%s]", std::u16string(u"a\0b", 3)), std::u16string(u"[a\0b]", 5));
    EXPECT_EQ(FormatA("[%s]", std::string_view("xyz").substr(1)), "[yz]");
}

TEST(FormatTest, CharactersAndNullText) {
    EXPECT_EQ(FormatW(u"[%c %02X/%08X/T%08X] %s - ", u'I', 0, 0u, 0x1234u, u"Tue"),
              u"[I 00/00000000/T00001234] Tue - ");
    EXPECT_EQ(FormatA("%c%hc%C", 'a', 'b', u'\u00E9'), "ab\xC3\xA9");
    EXPECT_EQ(FormatA("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(FormatW(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
}

TEST(FormatTest, RuntimeFormatsNeverReadMissingOrMismatchedArguments) {
    // A conversion without an argument, or with one of the wrong kind, is copied as written.
    EXPECT_EQ(FormatA(RuntimeA("%d and %d")), "%d and %d");
    EXPECT_EQ(FormatA(RuntimeA("%d and %d"), 7), "7 and %d");
    EXPECT_EQ(FormatA(RuntimeA("%s"), 7), "%s");
    EXPECT_EQ(FormatA(RuntimeA("%d"), "text"), "%d");
    EXPECT_EQ(FormatW(RuntimeW(u"%S"), u"wide where narrow is due"), u"%S");
    EXPECT_EQ(FormatA(RuntimeA("%*d"), 5), "%*d");
    // Unknown and cut-off conversions stay as they are.
    EXPECT_EQ(FormatA(RuntimeA("%q %")), "%q %");
    EXPECT_EQ(FormatA(RuntimeA("100%")), "100%");
    // A huge width is bounded instead of exhausting memory.
    EXPECT_LE(FormatA(RuntimeA("%999999999d"), 1).size(), 100001u);
    // Extra arguments are ignored at run time.
    EXPECT_EQ(FormatA(RuntimeA("%d"), 1, 2), "1");
}

TEST(FormatTest, PrecisionBoundsTheReadOfATextWithoutTerminator) {
    const char unterminated[3] = {'a', 'b', 'c'};
    const char* pointer = unterminated;
    EXPECT_EQ(FormatA("%.3s", pointer), "abc");
}

TEST(FormatTest, AppendKeepsWhatWasThere) {
    std::u16string line = u"prefix ";
    platform::AppendFormatW(line, u"%d of %d", 1, 3);
    EXPECT_EQ(Narrow(line), "prefix 1 of 3");
}

} // namespace
