// The DOM's UTF-8 to UTF-16 conversion replaces every byte of a faulty sequence on its own (unlike
// platform/text's, which replaces a sequence once): the lengths it reserves count on that.
#include "platform/xml/TextConvert.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::xml {
namespace {

TEST(TextConvertTest, EachFaultyByteBecomesOneReplacement) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"plain ASCII, longer than eight", u"plain ASCII, longer than eight"},
        {"a\xC3\xA9\xF0\x9F\x96\xA8", u"a\u00E9\U0001F5A8"},
        {"a\xE4\xB8z", u"a\uFFFD\uFFFDz"},       // cut short: lead and continuation each
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xE4\xB8", u"\uFFFD\uFFFD"}, // cut short by the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        std::u16string out = u">";
        const bool valid = AppendUtf8AsUtf16(c.utf8, out);
        EXPECT_EQ(out, u">" + c.expected);
        EXPECT_EQ(valid, c.expected.find(u'\uFFFD') == std::u16string::npos);
        EXPECT_EQ(Utf16LengthOfUtf8(c.utf8), c.expected.size());
    }
}

} // namespace
} // namespace platform::xml
