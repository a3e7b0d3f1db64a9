/*
 * Checks conversion between UTF-8, UTF-16 and Latin-1, with exact results for both good and
 * malformed input.
 */
#include "platform/text/Utf.h"

#include <gtest/gtest.h>

namespace {

TEST(UtfTest, RoundTripsEveryPlane) {
    // One character for each UTF-8 length from one to four bytes. The last needs a surrogate pair,
    // so five units become ten bytes.
    const std::u16string text = u"A\u00E9\u4E2D\U0001F5A8";
    EXPECT_EQ(platform::Utf16ToUtf8(text), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x96\xA8");
    EXPECT_EQ(platform::Utf8ToUtf16(platform::Utf16ToUtf8(text)), text);
}

TEST(UtfTest, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"\xFF", u"\uFFFD"},             // stray byte
        {"\xC3", u"\uFFFD"},             // cut-off sequence
        {"\xC0\xAF", u"\uFFFD"},         // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD"},     // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"}, // above U+10FFFF
        {"a\xE4\xB8z", u"a\uFFFDz"},     // sequence broken by an ASCII byte that is kept
    };
    // False reports the damage, yet the output is still filled. A whole bad sequence gives one
    // U+FFFD, even the four-byte one.
    for (const Case& c : cases) {
        std::u16string out;
        EXPECT_FALSE(platform::Utf8ToUtf16Exact(c.utf8, out));
        EXPECT_EQ(out, c.expected);
    }
    std::string narrow;
    EXPECT_FALSE(platform::Utf16ToUtf8Exact(std::u16string(1, char16_t(0xD800)), narrow));
    EXPECT_EQ(narrow, "\xEF\xBF\xBD");
}

TEST(UtfTest, Latin1KeepsBytesAndReplacesWiderUnits) {
    // U+00FF is the last unit that fits in a byte; U+0100 becomes "?".
    EXPECT_EQ(platform::Utf16ToLatin1(u"A\u00FF\u0100"), std::string("A\xFF?"));
}

} // namespace
