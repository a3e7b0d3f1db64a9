#include "platform/xml/XmlName.h"

#include "platform/text/Utf.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::xml {
namespace {

struct NameCase {
    std::u16string name;
    bool isName;
    bool isQualified;
};

TEST(XmlName, NamesFollowTheXmlRulesAndQualifiedNamesTheNamespaceRules) {
    const NameCase cases[] = {
        {u"Printer0001", true, true},
        {u"_x", true, true},
        {u"a-b.c", true, true},
        {u"dt:dt", true, true},
        {u"xml:space", true, true},
        {u"\u00C0\u00B7", true, true}, // letter, then a middle dot (allowed after the start)
        {u"\u65E5\u672C", true, true}, // CJK ideographs
        {u"\xD800\xDC00", true, true}, // U+10000 as a surrogate pair
        {u":a", true, false},          // colon first: a Name, not a qualified one
        {u"a:", true, false},
        {u"a:b:c", true, false},
        {u"a:1", true, false}, // local part may not start with a digit
        {u"", false, false},
        {u"1abc", false, false},
        {u"-a", false, false},
        {u".a", false, false},
        {u"\u00B7a", false, false}, // middle dot cannot start a name
        {u"a b", false, false},
        {u"a\tb", false, false},
        {u"a&b", false, false},
        {u"a/b", false, false},
        {u"a\xD800", false, false}, // lone surrogate
        {u"\xDC00"
         u"a",
         false, false},
        {u"a\u00D7", false, false}, // multiplication sign is no name character
        {std::u16string(u"a\0", 2), false, false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of length " << c.name.size() << " first unit "
                                        << int(c.name.empty() ? 0 : c.name[0]));
        EXPECT_EQ(IsXmlName(c.name), c.isName);
        EXPECT_EQ(IsQualifiedName(c.name), c.isQualified);
        // The same name as UTF-8 (a lone surrogate has no UTF-8 form of its own).
        bool lone = false;
        for (std::size_t i = 0; i < c.name.size(); ++i) {
            const char16_t unit = c.name[i];
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                lone = true;
            else if (unit >= 0xD800 && unit <= 0xDBFF &&
                     !(i + 1 < c.name.size() && c.name[i + 1] >= 0xDC00 && c.name[i + 1] <= 0xDFFF))
                lone = true;
            else if (unit >= 0xD800 && unit <= 0xDBFF)
                ++i;
        }
        if (!lone) {
            const std::string utf8 = Utf16ToUtf8(c.name);
            EXPECT_EQ(IsXmlNameUtf8(utf8), c.isName);
            EXPECT_EQ(IsQualifiedNameUtf8(utf8), c.isQualified);
        }
    }
}

TEST(XmlName, Utf8ThatIsNotValidIsNoName) {
    for (const char* name :
         {"a\xC3", "a\xC3(", "a\xE9", "\xC0\x80", "a\xED\xA0\x80", "a\xF4\x90\x80\x80", "a\xFF"}) {
        EXPECT_FALSE(IsXmlNameUtf8(name)) << name;
        EXPECT_FALSE(IsQualifiedNameUtf8(name)) << name;
    }
    EXPECT_TRUE(IsQualifiedNameUtf8("\xC3\xA9t\xC3\xA9:x\xF0\x90\x80\x80"));
}

} // namespace
} // namespace platform::xml
