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

// The one decoder behind every conversion and check: what each sequence decodes to and how many
// bytes it takes, valid or not (converters that replace each faulty byte on its own take one).
TEST(UtfTest, DecodedSequencesTakeTheirBytes) {
    struct Case {
        std::string utf8;
        char32_t codePoint;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9", 0xE9, 2, true},
        {"\xE4\xB8\xAD", 0x4E2D, 3, true},
        {"\xF0\x9F\x96\xA8", 0x1F5A8, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\x80", 0xFFFD, 1, false},                 // a continuation byte cannot start
        {"\xF8\x88\x80\x80\x80", 0xFFFD, 1, false}, // nor can a five-byte lead
        {"\xE4\xB8", 0xFFFD, 2, false},             // cut short by the end
        {"\xE4\xB8z", 0xFFFD, 2, false},            // cut short by a byte that does not continue it
        {"\xC3z", 0xFFFD, 1, false},
        {"\xC0\xAF", 0xFFFD, 2, false},         // overlong: the whole sequence
        {"\xED\xA0\x80", 0xFFFD, 3, false},     // a surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 4, false}, // above U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        const platform::Utf8Sequence sequence = platform::DecodeUtf8Sequence(c.utf8, 0);
        EXPECT_EQ(sequence.codePoint, c.codePoint);
        EXPECT_EQ(sequence.length, c.length);
        EXPECT_EQ(sequence.valid, c.valid);
    }
}

} // namespace
