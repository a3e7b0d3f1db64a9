#include "platform/xml/XmlName.h"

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
    }
}

} // namespace
} // namespace platform::xml
