// ASCII letter case: A-Z against a-z and nothing else, for bytes and UTF-16 units alike.
#include "platform/text/AsciiCase.h"

#include <gtest/gtest.h>

namespace {

using platform::EqualIgnoringAsciiCase;
using platform::StartsWithIgnoringAsciiCase;

TEST(AsciiCaseTest, OnlyAsciiLettersFold) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {"Office LASER", "office laser", true},
        {"", "", true},
        {"@[`{", "@[`{", true}, // the neighbours of the letters are themselves
        {"@", "`", false},      // 0x40 and 0x60 differ by the case bit, yet are no letters
        {"[", "{", false},
        {"\xC3\x89", "\xC3\xA9", false}, // É and é are different bytes in UTF-8
        {"\xC9", "\xE9", false},         // and in Latin-1, whatever a locale would say
        {"abc", "abcd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.equal);
    }
    EXPECT_EQ(platform::AsciiLowered("A\xC9Z@"), "a\xC9z@");
    EXPECT_EQ(platform::AsciiLowered(u"\u00C9TAGE Zz"), u"\u00C9tage zz");
    EXPECT_TRUE(EqualIgnoringAsciiCase(u"\\\\SRV\\Lab", u"\\\\srv\\lab"));
    EXPECT_FALSE(EqualIgnoringAsciiCase(u"\u00C9", u"\u00E9"));
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("custom.8x10in", "Custom."));
    EXPECT_FALSE(StartsWithIgnoringAsciiCase("Cust", "Custom."));
}

} // namespace
