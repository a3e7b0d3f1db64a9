/*
 * Checks what a DOM document does when XML is loaded from a string or a file, and what save writes
 * back. A test hands text to LoadText, or writes bytes with WriteFile and passes the path to
 * LoadFile, then asks the same document for its content, its XML text or its parse error. Tables
 * of inputs are run in loops against one document, so an answer belongs to the latest load and has
 * to be read before the next one. Refused input must leave an error behind and, where the tests
 * look, an empty document. Files live in a folder that the fixture makes for the running test and
 * removes afterwards.
 */
#include "DomTestSupport.h"

#include "platform/system/LastError.h"
#include "platform/text/Utf.h"
#include "tests/support/System.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace platform::xml {
namespace {

namespace fs = std::filesystem;

// Adds a scratch folder and load helpers to the base fixture, which supplies the document `doc`
// and Xml(). The helpers use EXPECT, so a failed check inside one is recorded but the calling test
// goes on.
class DomLoadTest : public testing_support::DomTest {
protected:
    void SetUp() override {
        DomTest::SetUp();
        // The folder carries the name of the running test, so two tests of this suite do not touch
        // each other's files.
        m_folder = fs::path(testing::TempDir()) /
                   ("dom-load-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An aborted run can leave the folder behind. Clearing it first matters to the save test,
        // which counts the entries in it.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the folder goes first, then the base fixture is torn
        // down.
        fs::remove_all(m_folder);
        DomTest::TearDown();
    }

    // Binary mode keeps bytes such as "\r\n" and UTF-16 units as given on systems that would
    // translate line ends. The stream is a temporary, so it is flushed and closed at the end of
    // the statement, before the path is returned for loading.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    // A file that cannot be opened reads as an empty string, so a comparison with expected content
    // fails instead of throwing.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool LoadText(std::u16string_view text) {
        // Starts as true, so a loadXML that fails without writing its result would be noticed as a
        // wrong success.
        VARIANT_BOOL loaded = VARIANT_TRUE;
        const HRESULT hr = doc.loadXML(text, &loaded);
        // S_FALSE is a success code to SUCCEEDED, so the exact value is compared: the return code
        // and the flag must tell the same outcome.
        EXPECT_EQ(hr, loaded ? S_OK : S_FALSE);
        return loaded == VARIANT_TRUE;
    }

    // Same contract as LoadText, but the path travels as a UTF-16 string variant. A file that
    // cannot be read is also expected to give S_FALSE and not a failure code.
    bool LoadFile(const std::string& path) {
        VARIANT_BOOL loaded = VARIANT_TRUE;
        const HRESULT hr = doc.load(Variant::Bstr(Utf8ToUtf16(path)), &loaded);
        EXPECT_EQ(hr, loaded ? S_OK : S_FALSE);
        return loaded == VARIANT_TRUE;
    }

    // Asks the document anew at each call, so the answer changes with the next load. Keep the
    // returned object if several fields of one error are needed later.
    DomParseError ParseError() {
        DomParseError error;
        EXPECT_EQ(doc.get_parseError(&error), S_OK);
        return error;
    }

    // The text of the root's first child element.
    std::u16string FirstValue() {
        DomElement root;
        EXPECT_EQ(doc.get_documentElement(&root), S_OK);
        DomNode child;
        EXPECT_EQ(root.get_firstChild(&child), S_OK);
        Variant value;
        EXPECT_EQ(child.get_nodeTypedValue(&value), S_OK);
        // The sample declares its value as dt:dt="string", which gives a VT_BSTR. The marker text
        // makes a comparison fail with a readable message if another type comes back.
        return value.vt() == VT_BSTR ? value.bstrVal() : u"<not text>";
    }

    // S_FALSE here means that there is no root element. Together with the empty XML text it shows
    // that a refused load leaves neither the earlier content nor a half-built tree.
    void ExpectEmptyDocument() {
        DomElement root;
        EXPECT_EQ(doc.get_documentElement(&root), S_FALSE);
        EXPECT_EQ(Xml(), u"");
    }

private:
    fs::path m_folder;
};

// Works on code units, not code points, so a surrogate pair stays two units in order. U+1F5A8 is
// D83D DDA8, which becomes 3D D8 A8 DD in little-endian order and D8 3D DD A8 in big-endian order.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian, bool bom) {
    std::string bytes;
    if (bom)
        bytes += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        // The strings are built from a list of two characters because one of them is often zero:
        // "<" is 3C 00. Appending through a C string would stop at that zero.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Holds characters that take one, two, three and four bytes in UTF-8, the last of them a surrogate
// pair in UTF-16. It is written just as the document prints it, without a declaration, so tests
// can compare it directly with Xml().
const std::u16string kSample =
    u"<r xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><v dt:dt=\"string\">Dr\u00FCcker "
    u"\u20AC \U0001F5A8</v></r>";
const std::u16string kSampleValue = u"Dr\u00FCcker \u20AC \U0001F5A8";

TEST_F(DomLoadTest, FilesLoadInEveryUnicodeEncodingWithOrWithoutByteOrderMark) {
    const std::string utf8 = Utf16ToUtf8(kSample);
    // The same content in different bytes. The two UTF-16 files with neither mark nor declaration
    // can be told apart only by their bytes: the first "<" is 3C 00 in one and 00 3C in the other.
    const std::pair<std::string, std::string> files[] = {
        {"utf8.xml", utf8},
        {"utf8-bom.xml", "\xEF\xBB\xBF" + utf8},
        {"utf8-declared.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + utf8},
        {"utf16le-bom.xml", Utf16Bytes(kSample, false, true)},
        {"utf16le.xml", Utf16Bytes(kSample, false, false)},
        {"utf16be-bom.xml", Utf16Bytes(kSample, true, true)},
        {"utf16be.xml", Utf16Bytes(kSample, true, false)},
        {"utf16-declared.xml",
         Utf16Bytes(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + kSample, false, true)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // The value checks below need a loaded document, so a failed load ends the whole test
        // here, and the trace names the file.
        ASSERT_TRUE(LoadFile(WriteFile(name, bytes)));
        EXPECT_EQ(FirstValue(), kSampleValue);
        EXPECT_EQ(Xml(), kSample) << "the declaration is not kept";
        EXPECT_EQ(ParseError().errorCode, S_OK);
    }
}

TEST_F(DomLoadTest, TextLoadsWithOrWithoutByteOrderMark) {
    ASSERT_TRUE(LoadText(kSample));
    EXPECT_EQ(FirstValue(), kSampleValue);
    ASSERT_TRUE(LoadText(u"\uFEFF" + kSample));
    EXPECT_EQ(Xml(), kSample);
    // The text is already UTF-16 in memory. Its declaration is accepted, and neither it nor the
    // line end after it shows up in the XML text.
    ASSERT_TRUE(LoadText(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + kSample));
    EXPECT_EQ(Xml(), kSample);
}

TEST_F(DomLoadTest, EightBitFilesFollowTheirDeclaredEncoding) {
    // The literal is split after \xFC because a hex escape takes every hex digit that follows, and
    // the "c" of "cker" is one.
    ASSERT_TRUE(LoadFile(WriteFile("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><v>Dr\xFC"
                                                 "cker</v></r>")));
    EXPECT_EQ(FirstValue(), u"Dr\u00FCcker");

    // An encoding that is not supported must be refused by name, not read as some other eight-bit
    // encoding.
    EXPECT_FALSE(LoadFile(WriteFile("sjis.xml", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r/>")));
    EXPECT_EQ(ParseError().errorCode, XML_E_UNSUPPORTED_ENCODING);
    EXPECT_NE(ParseError().reason.find(u"Shift_JIS"), std::u16string::npos);

    // C3 opens a two-byte sequence, but 28 is "(" and cannot continue it. The "<r>" before it
    // fills positions 1 to 3, so the fault is at 4.
    EXPECT_FALSE(LoadFile(WriteFile("bad-utf8.xml", "<r>\xC3\x28</r>")));
    EXPECT_EQ(ParseError().errorCode, XML_E_INVALID_CHARACTER);
    EXPECT_EQ(ParseError().linepos, 4);

    // Two bytes of mark and eight of text plus one "x" make 11 bytes, so the last UTF-16 unit is
    // only half there.
    EXPECT_FALSE(LoadFile(WriteFile("odd-utf16.xml", Utf16Bytes(u"<r/>", false, true) + "x")));
    EXPECT_EQ(ParseError().errorCode, XML_E_INVALID_CHARACTER);
}

// Lines and positions count from 1, which leaves 0 free to mean that the value is not compared.
struct Malformed {
    std::u16string text;
    HRESULT code;
    LONG line;    // 0: not checked
    LONG linepos; // 0: not checked
};

TEST_F(DomLoadTest, MalformedTextFailsWithReasonAndPosition) {
    // Positions point at the start of the offending construct. In "<a/><b/>" the first element
    // fills 1 to 4, so the second root is at 5; in "<a x='1' x='2'/>" the repeated name is at 10.
    // A bad element name is reported at its "<", a bad attribute name at the name itself. The case
    // with a zero character passes its length, 8, because the literal would otherwise end at the
    // zero.
    const Malformed cases[] = {
        {u"", XML_E_NO_ROOT, 0, 0},
        {u"  <!-- only a comment -->  ", XML_E_NO_ROOT, 0, 0},
        {u"<a><b></a>", XML_E_TAG_MISMATCH, 1, 0},
        {u"<a>", XML_E_TAG_MISMATCH, 0, 0},
        {u"<a/><b/>", XML_E_MULTIPLE_ROOTS, 1, 5},
        {u"<a/>text", XML_E_MALFORMED, 1, 5},
        {u"text<a/>", XML_E_MALFORMED, 1, 1},
        {u"<a x='1' x='2'/>", XML_E_DUPLICATE_ATTRIBUTE, 1, 10},
        {u"<a>\n  <b>&nbsp;</b>\n</a>", XML_E_UNDEFINED_ENTITY, 2, 6},
        {u"<a>fish & chips</a>", XML_E_MALFORMED, 1, 9},
        {u"<a>&#0;</a>", XML_E_INVALID_CHARACTER, 1, 4},
        {u"<a>&#xD800;</a>", XML_E_INVALID_CHARACTER, 1, 4},
        {u"<a>&#x110000;</a>", XML_E_INVALID_CHARACTER, 1, 4},
        {u"<a>&#12a;</a>", XML_E_MALFORMED, 1, 4},
        {std::u16string(u"<a>\0</a>", 8), XML_E_INVALID_CHARACTER, 1, 4},
        {u"<a>\xD800</a>", XML_E_INVALID_CHARACTER, 1, 4},
        {u"<1a/>", XML_E_MALFORMED, 0, 0},
        {u"<a/><?xml version='1.0'?>", XML_E_MALFORMED, 1, 5},
        {u" <?xml version='1.0'?><a/>", XML_E_MALFORMED, 0, 0},
        {u"<a><![CDATA[x</a>", XML_E_MALFORMED, 0, 0},
        {u"<a>\r\n<b attr=x/></a>", XML_E_MALFORMED, 2, 0},
        {u"<a b=\"<!--\" c=\"&foo;\"/><!-- -->", XML_E_MALFORMED, 1, 7},
        {u"<a b='x&y'/>", XML_E_MALFORMED, 1, 8},
        {u"<a b='&unknown;'/>", XML_E_UNDEFINED_ENTITY, 1, 7},
        // Characters that XML cannot hold, as they stand anywhere in the text.
        {u"<a>\n x\u0001</a>", XML_E_INVALID_CHARACTER, 2, 3},
        {u"<a b='\u001F'/>", XML_E_INVALID_CHARACTER, 1, 7},
        {u"<a><!-- \u000B --></a>", XML_E_INVALID_CHARACTER, 1, 9},
        {u"<a>x\uFFFE</a>", XML_E_INVALID_CHARACTER, 1, 5},
        {u"<a>\uFFFF</a>", XML_E_INVALID_CHARACTER, 1, 4},
        {u"\uFEFF\uFEFF<a/>", XML_E_MALFORMED, 1, 1},
        {u"<a>x]]>y</a>", XML_E_MALFORMED, 1, 5},
        // Names: name characters only, and colons as namespaces allow them.
        {u"<a\u00D7b/>", XML_E_INVALID_NAME, 1, 1},
        {u"<r><a:/></r>", XML_E_INVALID_NAME, 1, 4},
        {u"<r><:a/></r>", XML_E_INVALID_NAME, 1, 4},
        {u"<r><a:b:c/></r>", XML_E_INVALID_NAME, 1, 4},
        {u"<r><xmlns:p/></r>", XML_E_INVALID_NAME, 1, 4},
        {u"<r b\u00D7='1'/>", XML_E_INVALID_NAME, 1, 4},
        {u"<r :b='1'/>", XML_E_INVALID_NAME, 1, 4},
        // Comments, processing instructions and the declaration.
        {u"<r><!-- a -- b --></r>", XML_E_MALFORMED, 1, 8},
        {u"<!-- a ---><r/>", XML_E_MALFORMED, 1, 5},
        {u"<r><?XmL x?></r>", XML_E_MALFORMED, 1, 0},
        {u"<r><?a:b x?></r>", XML_E_MALFORMED, 1, 6},
        {u"<?xml encoding='UTF-8'?><r/>", XML_E_MALFORMED, 1, 1},
        {u"<?xml version='2.0'?><r/>", XML_E_MALFORMED, 1, 1},
        {u"<?xml version='1.0' standalone='maybe'?><r/>", XML_E_MALFORMED, 1, 1},
        {u"<?xml version='1.0' standalone='no' encoding='UTF-8'?><r/>", XML_E_MALFORMED, 1, 1},
        {u"<?xml version='1.0' color='red'?><r/>", XML_E_MALFORMED, 1, 1},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        // The next case replaces the parse error, so it is fetched right after the load and kept
        // for the comparisons below.
        EXPECT_FALSE(LoadText(c.text));
        const DomParseError error = ParseError();
        EXPECT_EQ(error.errorCode, c.code);
        EXPECT_FALSE(error.reason.empty());
        if (c.line) {
            EXPECT_EQ(error.line, c.line);
        }
        if (c.linepos) {
            EXPECT_EQ(error.linepos, c.linepos);
        }
        ExpectEmptyDocument();
    }
}

TEST_F(DomLoadTest, ParseErrorShowsTheLineOfTheFault) {
    // filepos counts from 0, while line and linepos count from 1. The first line takes 4
    // characters with its line feed and the second 13, so the third starts at offset 17. Five
    // characters, "  <w>", come before the "&", which gives filepos 22 and linepos 6.
    EXPECT_FALSE(LoadText(u"<r>\n  <v>one</v>\n  <w>&bad;</w>\n</r>"));
    const DomParseError error = ParseError();
    EXPECT_EQ(error.errorCode, XML_E_UNDEFINED_ENTITY);
    EXPECT_EQ(error.line, 3);
    EXPECT_EQ(error.linepos, 6);
    EXPECT_EQ(error.filepos, 22);
    EXPECT_EQ(error.srcText, u"  <w>&bad;</w>");
    EXPECT_NE(error.reason.find(u"'bad'"), std::u16string::npos);
    EXPECT_EQ(error.url, u"");

    // A fault that the parser finds (after it has changed its copy of the text) is placed too.
    EXPECT_FALSE(LoadText(u"<r>\n<v a=\"&amp;\">x</w>\n</r>"));
    EXPECT_EQ(ParseError().errorCode, XML_E_TAG_MISMATCH);
    EXPECT_EQ(ParseError().line, 2);
    // The source line is shown as it was passed in, with "&amp;" still unexpanded.
    EXPECT_EQ(ParseError().srcText, u"<v a=\"&amp;\">x</w>");
}

TEST_F(DomLoadTest, DocumentTypeDeclarationsAreRefusedSoNothingIsExpandedOrFetched) {
    // The file really exists, so the refusal below cannot be put down to a missing target.
    const std::string secret = WriteFile("secret.txt", "SECRET");
    // Each level multiplies the one before: lol2 stands for 10 copies of "lol" and lol3 for 9 of
    // lol2, so the short text would grow to 90 copies if entities were expanded.
    const std::u16string laughs =
        u"<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        u"<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        u"<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
        u"<lolz>&lol3;</lolz>";
    const std::u16string external =
        u"<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + Utf8ToUtf16(secret) + u"\">]><r>&xxe;</r>";
    // The place of the declaration does not matter: after the root or after the XML declaration it
    // gets the same error code, not a general one for malformed text.
    const std::u16string cases[] = {laughs, external,
                                    u"<!DOCTYPE r SYSTEM \"" + Utf8ToUtf16(secret) + u"\"><r/>",
                                    u"<r/><!DOCTYPE r>", u"<?xml version=\"1.0\"?>\n<!DOCTYPE r><r/>"};
    for (const std::u16string& text : cases) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_FALSE(LoadText(text));
        EXPECT_EQ(ParseError().errorCode, XML_E_DTD_PROHIBITED);
        ExpectEmptyDocument();
    }
    EXPECT_FALSE(LoadText(u"<r>&xxe;</r>")) << "entity references without a DTD are undefined";
    EXPECT_EQ(ParseError().errorCode, XML_E_UNDEFINED_ENTITY);

    // The same words in a comment or CDATA section are only text.
    ASSERT_TRUE(LoadText(u"<!-- <!DOCTYPE r> & --><r><![CDATA[<!DOCTYPE x> &foo;]]></r>"));
    std::u16string text;
    DomElement root;
    ASSERT_EQ(doc.get_documentElement(&root), S_OK);
    ASSERT_EQ(root.get_text(&text), S_OK);
    EXPECT_EQ(text, u"<!DOCTYPE x> &foo;");
}

TEST_F(DomLoadTest, ReferencesToPredefinedEntitiesAndCharactersAreUnderstood) {
    // Covers named, decimal and hexadecimal references: 65 is "A", hexadecimal 42 is 66 or "B",
    // and 1F5A8 needs two UTF-16 units. The tab from "&#9;" must survive as text.
    ASSERT_TRUE(LoadText(u"<r a=\"&quot;&apos;&lt;\">&amp;&lt;&gt;&#65;&#x42;&#x1F5A8;&#9;</r>"));
    DomElement root;
    ASSERT_EQ(doc.get_documentElement(&root), S_OK);
    std::u16string text;
    ASSERT_EQ(root.get_text(&text), S_OK);
    EXPECT_EQ(text, u"&<>AB\U0001F5A8\t");
    Variant a;
    ASSERT_EQ(root.getAttribute(u"a", &a), S_OK);
    EXPECT_EQ(a, Variant::Bstr(u"\"'<"));
}

TEST_F(DomLoadTest, NestingDepthIsLimited) {
    // The root counts as level one: nested(3) is three "<e>" followed by three "</e>".
    const auto nested = [](int depth) {
        std::u16string text;
        for (int i = 0; i < depth; ++i)
            text += u"<e>";
        for (int i = 0; i < depth; ++i)
            text += u"</e>";
        return text;
    };
    Variant depth;
    ASSERT_EQ(doc.getProperty(u"MaxElementDepth", &depth), S_OK);
    EXPECT_EQ(depth, Variant::I4(static_cast<std::int32_t>(kDefaultMaxElementDepth)));
    // The limit itself is still allowed; one level more is refused.
    EXPECT_TRUE(LoadText(nested(1024)));
    EXPECT_FALSE(LoadText(nested(1025)));
    EXPECT_EQ(ParseError().errorCode, XML_E_TOO_DEEP);

    // The property acts on later loads of the same document, so the limit can be changed between
    // them.
    ASSERT_EQ(doc.setProperty(u"MaxElementDepth", Variant::I4(3)), S_OK);
    EXPECT_TRUE(LoadText(nested(3)));
    EXPECT_FALSE(LoadText(nested(4)));
    ASSERT_EQ(doc.setProperty(u"MaxElementDepth", Variant::UI4(0)), S_OK);
    EXPECT_TRUE(LoadText(nested(20000))) << "0 lifts the limit";

    // A negative number and a number given as text are both refused; the text "5" is not
    // converted.
    EXPECT_EQ(doc.setProperty(u"MaxElementDepth", Variant::I4(-1)), E_INVALIDARG);
    EXPECT_EQ(doc.setProperty(u"MaxElementDepth", Variant::Bstr(u"5")), E_INVALIDARG);
    // Document type declarations cannot be let in through this property.
    EXPECT_EQ(doc.setProperty(u"ProhibitDTD", Variant::Bool(false)), E_INVALIDARG);
}

TEST_F(DomLoadTest, TypedElementsAreCheckedOnLoad) {
    const std::u16string ns = u" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"";
    // Each value breaks its type in another way: "12x" is not a number, -1 is below the unsigned
    // range, "AQI" has three base64 characters where groups have four, and 2001 was no leap year.
    // An unknown type name and a child element inside a typed element have codes of their own.
    const Malformed cases[] = {
        {u"<r" + ns + u"><v dt:dt=\"ui4\">12x</v></r>", XML_E_BAD_TYPED_VALUE, 1, 0},
        {u"<r" + ns + u"><v dt:dt=\"ui4\">-1</v></r>", XML_E_BAD_TYPED_VALUE, 0, 0},
        {u"<r" + ns + u"><v dt:dt=\"bin.base64\">AQI</v></r>", XML_E_BAD_TYPED_VALUE, 0, 0},
        {u"<r" + ns + u"><v dt:dt=\"date\">2001-02-29</v></r>", XML_E_BAD_TYPED_VALUE, 0, 0},
        {u"<r" + ns + u"><v dt:dt=\"quaternion\">1</v></r>", XML_E_INVALID_DATATYPE, 0, 0},
        {u"<r" + ns + u"><v dt:dt=\"string\"><w/></v></r>", XML_E_TYPED_ELEMENT_CONTENT, 0, 0},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        EXPECT_FALSE(LoadText(c.text));
        EXPECT_EQ(ParseError().errorCode, c.code);
        if (c.line) {
            EXPECT_EQ(ParseError().line, c.line);
        }
    }
}

TEST_F(DomLoadTest, TheDataTypeAttributeIsFoundThroughItsNamespace) {
    struct Case {
        std::u16string text;
        Variant expected;
    };
    // The namespace URI decides, not the prefix. "t" works when bound to the datatypes URI, "dt"
    // bound to another URI is an ordinary attribute and leaves the value as text, and an inner
    // binding overrides the outer one. The spaces around -3 do not spoil the number.
    const Case cases[] = {
        {u"<r xmlns:t=\"urn:schemas-microsoft-com:datatypes\"><v t:dt=\"i4\"> -3 </v></r>", Variant::I4(-3)},
        {u"<r xmlns:dt=\"urn:other\"><v dt:dt=\"i4\">x</v></r>", Variant::Bstr(u"x")},
        {u"<r xmlns:dt=\"urn:other\"><v xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" "
         u"dt:dt=\"boolean\">true</v></r>",
         Variant::Bool(true)},
        {u"<r><v dt:dt=\"ui1\">255</v></r>", Variant::UI1(255)}, // undeclared "dt": the usual prefix
        {u"<r><v>7</v></r>", Variant::Bstr(u"7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        ASSERT_TRUE(LoadText(c.text));
        DomElement root;
        ASSERT_EQ(doc.get_documentElement(&root), S_OK);
        DomNode v;
        ASSERT_EQ(root.get_firstChild(&v), S_OK);
        Variant value;
        ASSERT_EQ(v.get_nodeTypedValue(&value), S_OK);
        // Compares type and value together, so the text "7" of an untyped element must not come
        // back as a number.
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(DomLoadTest, WhiteSpaceOnlyContentIsKeptOnlyWhenPreserved) {
    ASSERT_TRUE(
        LoadText(u"<r xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\n  <a dt:dt=\"string\">   </a>\n"
                 u"  <b dt:dt=\"string\" xml:space=\"preserve\">   </b>\n"
                 u"  <c xml:space=\"preserve\"><d>\t</d></c>\n  <e> x </e>\n</r>"));
    DomElement root;
    ASSERT_EQ(doc.get_documentElement(&root), S_OK);
    DomNodeList children;
    ASSERT_EQ(root.get_childNodes(&children), S_OK);
    LONG count = 0;
    ASSERT_EQ(children.get_length(&count), S_OK);
    EXPECT_EQ(count, 4) << "indentation between elements is not content";
    // In document order: three spaces are dropped without xml:space, kept with it, and a tab in
    // "d" is kept because "c" above it asks for that. The spaces around "x" stay because the
    // content is not white space alone.
    const std::u16string expected[] = {u"", u"   ", u"\t", u" x "};
    for (const std::u16string& text : expected) {
        DomNode child;
        ASSERT_EQ(children.nextNode(&child), S_OK);
        std::u16string actual;
        ASSERT_EQ(child.get_text(&actual), S_OK);
        EXPECT_EQ(actual, text);
    }
    EXPECT_EQ(Xml(),
              u"<r xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><a dt:dt=\"string\"/>"
              u"<b dt:dt=\"string\" xml:space=\"preserve\">   </b><c xml:space=\"preserve\"><d>\t</d></c>"
              u"<e> x </e></r>");
}

TEST_F(DomLoadTest, WellFormedCornersStillLoad) {
    // What the checks above must not catch: a byte-order mark once, U+FEFF inside text, "]]>"
    // escaped or in an attribute, single dashes in comments, names beyond ASCII, the declaration
    // with all its parts, and the character references to control characters that earlier
    // versions wrote.
    const std::u16string texts[] = {
        u"\uFEFF<a>\uFEFF</a>",
        u"<a b=']]>'>]]&gt;]]</a>",
        u"<a><!-- a - b --><?a-b c?></a>",
        u"<\u00E9t\u00E9 x:\u00E9='1' xmlns:x='urn:x'/>",
        u"<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>",
        u"<a>a&#1;b&#x1F;\t\r\n</a>",
    };
    // The checks after the loop read the last text of the list, so new entries belong before it.
    for (const std::u16string& text : texts)
        EXPECT_TRUE(LoadText(text)) << Utf16ToUtf8(text) << ": " << Utf16ToUtf8(ParseError().reason);
    DomElement root;
    ASSERT_EQ(doc.get_documentElement(&root), S_OK);
    std::u16string value;
    ASSERT_EQ(root.get_text(&value), S_OK);
    // "\r\n" in the source becomes a single line feed, while the characters given by reference
    // stay. The literal is split because "b" is a hex digit and would join the escape \x01.
    EXPECT_EQ(value, u"a\x01"
                     u"b\x1F\t\n");
}

TEST_F(DomLoadTest, FilesWithCharactersXmlCannotHoldDoNotLoad) {
    // In the Latin-1 file E9 and 7F are allowed characters, so the fault is 1B. EF BF BF is the
    // UTF-8 form of U+FFFF.
    const std::pair<std::string, std::string> files[] = {
        {"control-utf8.xml", "<a>x\x02</a>"},
        {"nonchar-utf8.xml", "<a>\xEF\xBF\xBF</a>"},
        {"control-latin1.xml", "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>\xE9\x7F\x1B</a>"},
        {"two-boms-utf8.xml", "\xEF\xBB\xBF\xEF\xBB\xBF<a/>"},
        {"two-boms-utf16.xml", Utf16Bytes(u"\uFEFF<a/>", false, true)},
        {"control-utf16.xml", Utf16Bytes(u"<a>\u0008</a>", true, true)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(LoadFile(WriteFile(name, bytes)));
        // Two codes are accepted because the list mixes faults: a doubled byte-order mark in text
        // counts as malformed, a control character as invalid.
        EXPECT_TRUE(ParseError().errorCode == XML_E_INVALID_CHARACTER ||
                    ParseError().errorCode == XML_E_MALFORMED)
            << std::hex << ParseError().errorCode;
        EXPECT_GT(ParseError().line, 0);
    }
    EXPECT_FALSE(
        LoadFile(WriteFile("latin1-position.xml", "<?xml version='1.0' encoding='latin1'?>\n<a>\x01</a>")));
    EXPECT_EQ(ParseError().line, 2);
    EXPECT_EQ(ParseError().linepos, 4);
}

TEST_F(DomLoadTest, FilesThatCannotBeReadFailLikeMalformedOnes) {
    const std::string missing = Path("missing.xml");
    EXPECT_FALSE(LoadFile(missing));
    DomParseError error = ParseError();
    EXPECT_EQ(error.errorCode, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error.url, Utf8ToUtf16(missing));
    EXPECT_FALSE(error.reason.empty());

    // An empty name yields the path of the test folder itself. Only failure is checked here, not a
    // particular code.
    EXPECT_FALSE(LoadFile(Path("")));
    EXPECT_TRUE(FAILED(ParseError().errorCode)) << "a folder is no document";

    VARIANT_BOOL loaded;
    // A variant of the wrong type is a bad call and returns a failure code, unlike a path that
    // cannot be loaded, which gives S_FALSE.
    EXPECT_EQ(doc.load(Variant::I4(1), &loaded), E_INVALIDARG);
    EXPECT_EQ(doc.load(Variant::Bstr(u""), &loaded), S_FALSE) << "no file: a failed load, not a bad call";
    // The zero is added through a counted string, since a literal would end there. The name must
    // be refused whole, not cut down to "x".
    EXPECT_EQ(doc.load(Variant::Bstr(Utf8ToUtf16(Path("x")) + std::u16string(1, u'\0') + u"y"), &loaded),
              S_FALSE);
    EXPECT_EQ(ParseError().errorCode, HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    // A variant that refers to another one is accepted as a path too: the result is a failed load,
    // not E_INVALIDARG.
    EXPECT_EQ(doc.load(Variant::ByRef(Variant::Bstr(Utf8ToUtf16(missing))), &loaded), S_FALSE);

    EXPECT_FALSE(LoadFile(WriteFile("broken.xml", "<r>\n<a></b>\n</r>")));
    error = ParseError();
    EXPECT_EQ(error.errorCode, XML_E_TAG_MISMATCH);
    EXPECT_EQ(error.line, 2);
    EXPECT_EQ(error.srcText, u"<a></b>");
}

TEST_F(DomLoadTest, SaveWritesUtf8ThatLoadsBackTheSame) {
    ASSERT_TRUE(LoadText(kSample));
    const std::string path = Path("saved.xml");
    ASSERT_EQ(doc.save(Variant::Bstr(Utf8ToUtf16(path))), S_OK);
    // Save puts a UTF-8 declaration and a line feed in front of the text that Xml() would give.
    EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Utf16ToUtf8(kSample));

    // A second document does the reading, so the result can come only from the file.
    DomDocument other;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, &other), S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(other.load(Variant::Bstr(Utf8ToUtf16(path)), &loaded), S_OK);
    std::u16string xml;
    ASSERT_EQ(other.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, kSample);

    // The new content is shorter than the old, so any remainder of the first save would show in
    // the comparison.
    ASSERT_TRUE(LoadText(u"<other/>"));
    ASSERT_EQ(doc.save(Variant::Bstr(Utf8ToUtf16(path))), S_OK) << "an existing file is replaced";
    EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<other/>");
    // Counts the entries of the test folder, which SetUp emptied; saved.xml must be the only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()),
              1)
        << "no temporary file is left behind";
}

TEST_F(DomLoadTest, SaveIntoAMissingFolderFailsAndWritesNothing) {
    ASSERT_TRUE(LoadText(u"<r/>"));
    const std::string path = Path("no/such/folder/out.xml");
    const HRESULT hr = doc.save(Variant::Bstr(Utf8ToUtf16(path)));
    // A missing folder, not a missing file, as both systems tell it.
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_NE(TakeErrorDescription().find(u"could not be saved"), std::u16string::npos);
    // Checks the topmost missing folder, so a save that created part of the path before failing
    // would be caught.
    EXPECT_FALSE(fs::exists(fs::path(Path("no"))));
    EXPECT_EQ(doc.save(Variant::UI4(3)), E_INVALIDARG);
    // Unlike load, which answers an empty path with S_FALSE, save treats it as an invalid
    // argument.
    EXPECT_EQ(doc.save(Variant::Bstr(u"")), E_INVALIDARG);
}

TEST_F(DomLoadTest, LoadingReplacesTheContentAndOldNodesStayWithTheOldContent) {
    ASSERT_TRUE(LoadText(u"<first><a>1</a></first>"));
    DomElement oldRoot;
    ASSERT_EQ(doc.get_documentElement(&oldRoot), S_OK);
    // Copying the handle does not copy the document: both refer to the same one.
    const DomDocument sameDocument = doc;
    ASSERT_TRUE(LoadText(u"<second/>"));
    std::u16string xml;
    ASSERT_EQ(sameDocument.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, u"<second/>") << "copies of the handle see the load";
    // The old root still holds its tree after the document has moved on to new content.
    ASSERT_EQ(oldRoot.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, u"<first><a>1</a></first>");
    DomElement newRoot;
    ASSERT_EQ(doc.get_documentElement(&newRoot), S_OK);
    // Although both roots came from the same document object, the old one now counts as belonging
    // to another document and cannot be inserted into the new tree.
    EXPECT_EQ(newRoot.appendChild(oldRoot, nullptr), XML_E_WRONG_DOCUMENT);

    // A failed load also drops what was there before, here "<second/>", and the document can be
    // loaded again afterwards.
    EXPECT_FALSE(LoadText(u"<broken>"));
    ExpectEmptyDocument();
    ASSERT_TRUE(LoadText(u"<again/>"));
    EXPECT_EQ(ParseError().errorCode, S_OK) << "a good load clears the previous error";
}

} // namespace
} // namespace platform::xml
