// The text forms of the DOM (the xml property and save): pugixml's raw form, except that every text
// is well-formed XML that reads back as it was.
#include "DomTestSupport.h"

#include "platform/text/Utf.h"
#include "tests/support/System.h"

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::xml {
namespace {

class DomPrintTest : public testing_support::DomTest {
protected:
    bool LoadText(std::u16string_view text) {
        VARIANT_BOOL loaded = VARIANT_FALSE;
        return SUCCEEDED(doc.loadXML(text, &loaded)) && loaded == VARIANT_TRUE;
    }
};

// pugixml's own print of a document parsed as the DOM parses it.
std::string PugixmlPrint(const std::string& text) {
    pugi::xml_document document;
    const unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                           pugi::parse_eol | pugi::parse_comments | pugi::parse_pi |
                           pugi::parse_ws_pcdata_single;
    if (!document.load_string(text.c_str(), flags))
        return "(pugixml does not parse it)";
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

TEST_F(DomPrintTest, TextIsPugixmlsRawFormWhereNothingNeedsReplacing) {
    // Loaded documents whose text holds no carriage return and nothing XML cannot hold print
    // exactly as pugixml prints them.
    const char* const documents[] = {
        "<r/>",
        "<r a=\"1\" b='two' c=\"&quot;&apos;&lt;&gt;&amp;\"/>",
        "<r a=\"&#9;tab&#10;line\">x</r>",
        "<r>&amp;&lt;&gt;&quot;&apos; plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</r>",
        "<r><a><b><c/></b>text<d x=\"y\">z</d></a><e></e></r>",
        "<r><!-- a comment - with dashes --><!----></r>",
        "<r><?pi value ?><?bare?><?spaced  ?></r>",
        "<r><![CDATA[<x> & ]]><![CDATA[]]></r>",
        "<!-- before --><?before x?><r/><!-- after -->",
        "<r xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><v dt:dt=\"ui4\">7</v><w dt:dt=\"string\"> x "
        "</w></r>",
        "<r>\xEF\xBB\xBF\xEF\xBF\xBD</r>", // U+FEFF and U+FFFD are characters like others
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(LoadText(Utf8ToUtf16(text)));
        EXPECT_EQ(Utf16ToUtf8(Xml()), PugixmlPrint(text));
    }
}

TEST_F(DomPrintTest, CarriageReturnsAndCharactersXmlCannotHoldAreWrittenToReadBack) {
    DomElement root = Element(u"r");
    ASSERT_EQ(root.setAttribute(u"a", Variant::Bstr(u"t\tl\nc\rx\x01y\uFFFEz")), S_OK);
    DomElement child = Element(u"v");
    ASSERT_EQ(child.put_nodeTypedValue(Variant::Bstr(u"c\rl\nt\tx\x01\x1F\uFFFF<&>\"'")), S_OK);
    ASSERT_EQ(root.appendChild(child, nullptr), S_OK);
    ASSERT_EQ(doc.appendChild(root, nullptr), S_OK);
    const std::u16string xml = Xml();
    EXPECT_EQ(xml, u"<r "
                   u"a=\"t&#09;l&#10;c&#13;x\uFFFDy\uFFFDz\"><v>c&#13;l\nt\tx\uFFFD\uFFFD\uFFFD&lt;&amp;&gt;"
                   u"\"'</v></r>");

    // Read back: the carriage return, tab and line feed as they were, the rest as U+FFFD.
    ASSERT_TRUE(LoadText(xml));
    DomElement read;
    ASSERT_EQ(doc.get_documentElement(&read), S_OK);
    std::u16string text;
    ASSERT_EQ(read.get_text(&text), S_OK);
    EXPECT_EQ(text, u"c\rl\nt\tx\uFFFD\uFFFD\uFFFD<&>\"'");
    Variant attribute;
    ASSERT_EQ(read.getAttribute(u"a", &attribute), S_OK);
    EXPECT_EQ(attribute, Variant::Bstr(u"t\tl\nc\rx\uFFFDy\uFFFDz"));
}

TEST_F(DomPrintTest, SavedFileIsTheSameText) {
    DomElement root = Element(u"r");
    ASSERT_EQ(root.put_nodeTypedValue(Variant::Bstr(u"a\rb\x02")), S_OK);
    ASSERT_EQ(doc.appendChild(root, nullptr), S_OK);
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                       ("dom-print-" + std::to_string(testsupport::ProcessId()) + ".xml");
    ASSERT_EQ(doc.save(Variant::Bstr(Utf8ToUtf16(path.string()))), S_OK);
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(path);
    EXPECT_EQ(bytes, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>a&#13;b\xEF\xBF\xBD</r>");
}

TEST_F(DomPrintTest, DeepDocumentsPrintWithoutRecursion) {
    ASSERT_EQ(doc.setProperty(u"MaxElementDepth", Variant::UI4(0)), S_OK);
    std::u16string text;
    const int depth = 100000;
    for (int i = 0; i < depth; ++i)
        text += u"<e>";
    for (int i = 0; i < depth; ++i)
        text += u"</e>";
    ASSERT_TRUE(LoadText(text));
    const std::u16string xml = Xml();
    EXPECT_EQ(xml.size(), text.size() - 3 - 4 + 4); // the innermost element is printed as <e/>
}

} // namespace
} // namespace platform::xml
