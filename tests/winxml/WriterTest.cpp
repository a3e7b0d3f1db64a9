// The document that PropertySetToXml builds: its exact text, the depth limit, every value type, and
// what a name that is no XML name costs at each level.
#include "tests/winxml/WinXmlTestSupport.h"

#include "general/propertysets/WinXmlWriter.h"
#include "tests/winxml/StandardParsers.h"

#include "general/propertysets/PropertySets.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/system/Debug.h"
#include "platform/text/Utf.h"

#include <climits>
#include <thread>

namespace winxml_test {
namespace {

using platform::HRESULT;

// The pieces of the example document, as they must follow one another.
const std::u16string kOpen = std::u16string(u"<Inventory") + kNamespace + u">";
const std::u16string kCount = u"<Count dt:dt=\"ui4\">2</Count>";
const std::u16string kItem1 =
    u"<Item0001><Label dt:dt=\"string\">Front desk</Label><Offset dt:dt=\"i4\">-5</Offset></Item0001>";
const std::u16string kItem2 =
    u"<Item0002><Label dt:dt=\"string\">Back office &amp; lab</Label>"
    u"<Size dt:dt=\"ui8\">8589934592</Size><Tag dt:dt=\"bin.base64\">AQID</Tag></Item0002>";
const std::u16string kVersion = u"<Version dt:dt=\"string\">1.0</Version>";
const std::u16string kClose = u"</Inventory>";

// Keeps the writer's diagnostic lines for failed calls out of the test output.
class QuietWriterTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        m_previous = platform::SetDebugOutputHandler([](const char*) {});
    }
    void TearDown() override {
        platform::SetDebugOutputHandler(m_previous);
        ComTest::TearDown();
    }

private:
    platform::DebugOutputHandler m_previous = nullptr;
};

using WriterTest = QuietWriterTest;

// The result code that PropertySetToXml raised, or S_OK when it returned.
HRESULT RaisedBy(const PropertySet& set, const char* rootName, std::u16string* text = nullptr) {
    try {
        const std::u16string written = PropertySetToXml(set, rootName, 0xFFFFFFFF);
        if (text)
            *text = written;
        return platform::S_OK;
    } catch (CSException::PtrT<CSWin32Exception> failure) {
        return failure->GetResult();
    }
}

TEST_F(WriterTest, ExampleComesOutByteForByteAtEveryDepth) {
    const PropertySet set = ExampleSet();
    EXPECT_EQ(Narrow(PropertySetToXml(set, "Inventory", 0xFFFFFFFF)),
              Narrow(kOpen + kCount + u"<Items>" + kItem1 + kItem2 + u"</Items>" + kVersion + kClose));
    EXPECT_EQ(Narrow(PropertySetToXml(set, "Inventory", 0)), Narrow(kOpen + kCount + kVersion + kClose));
    // Level 1 writes the element of Items but not the sets inside it; the empty element may take
    // either form.
    const std::u16string depthOne = PropertySetToXml(set, "Inventory", 1);
    EXPECT_TRUE(depthOne == kOpen + kCount + u"<Items/>" + kVersion + kClose ||
                depthOne == kOpen + kCount + u"<Items></Items>" + kVersion + kClose)
        << Narrow(depthOne);
    EXPECT_EQ(PropertySetToXml(set, "Inventory", 2), PropertySetToXml(set, "Inventory", 0xFFFFFFFF));
}

TEST_F(WriterTest, SetWithoutEntriesGivesTheBareRoot) {
    const std::u16string bare = std::u16string(u"<PrintersInfo") + kNamespace + u"/>";
    const std::u16string open = std::u16string(u"<PrintersInfo") + kNamespace + u"></PrintersInfo>";
    for (const PropertySet& set : {PropertySet(), PropertySet(PropertySets::CreatePropertySet())}) {
        const std::u16string text = PropertySetToXml(set, "PrintersInfo", 0xFFFFFFFF);
        EXPECT_TRUE(text == bare || text == open) << Narrow(text);
    }
}

TEST_F(WriterTest, EachValueTypeHasItsDataTypeAndText) {
    struct Case {
        const char* label;
        void (*store)(PropertySet&);
        const char16_t* element;
    };
    const Case cases[] = {
        {"int32 -1", [](PropertySet& s) { s.Set("V", std::int32_t{-1}); }, u"<V dt:dt=\"i4\">-1</V>"},
        {"int32 min", [](PropertySet& s) { s.Set("V", std::int32_t{INT_MIN}); },
         u"<V dt:dt=\"i4\">-2147483648</V>"},
        {"uint32 max", [](PropertySet& s) { s.Set("V", std::uint32_t{0xFFFFFFFF}); },
         u"<V dt:dt=\"ui4\">4294967295</V>"},
        {"uint64 max", [](PropertySet& s) { s.Set("V", std::uint64_t{~0ull}); },
         u"<V dt:dt=\"ui8\">18446744073709551615</V>"},
        {"string", [](PropertySet& s) { s.Set("V", "a & b < c"); },
         u"<V dt:dt=\"string\">a &amp; b &lt; c</V>"},
        {"wide string", [](PropertySet& s) { s.Set("V", u"a & b < c"); },
         u"<V dt:dt=\"string\">a &amp; b &lt; c</V>"},
        {"line breaks kept", [](PropertySet& s) { s.Set("V", u" two\nlines "); },
         u"<V dt:dt=\"string\"> two\nlines </V>"},
        {"preserved string", [](PropertySet& s) { SetPreserved(s, "V", u"  x  "); },
         u"<V dt:dt=\"string\" xml:space=\"preserve\">  x  </V>"},
        {"binary",
         [](PropertySet& s) {
             const std::uint8_t b[] = {0xFF, 0x00};
             s.SetBinary("V", b, 2);
         },
         u"<V dt:dt=\"bin.base64\">/wA=</V>"},
    };
    for (const Case& c : cases) {
        PropertySet set;
        c.store(set);
        EXPECT_EQ(Narrow(PropertySetToXml(set, "R", 0)),
                  Narrow(u"<R" + std::u16string(kNamespace) + u">" + c.element + u"</R>"))
            << c.label;
    }
}

TEST_F(WriterTest, EmptyValuesKeepTheirDataTypeWithoutContent) {
    PropertySet set;
    set.SetBinary("Bytes", nullptr, 0);
    set.Set("Text", u"");
    const std::u16string text = PropertySetToXml(set, "R", 0);
    const std::u16string bytes = u"<Bytes dt:dt=\"bin.base64\"";
    const std::u16string words = u"<Text dt:dt=\"string\"";
    const std::u16string body = text.substr(text.find(u'>') + 1);
    EXPECT_TRUE(body == bytes + u"/>" + words + u"/></R>" ||
                body == bytes + u"></Bytes>" + words + u"></Text></R>")
        << Narrow(text);
}

TEST_F(WriterTest, ChildSetWithoutContainerOrEntriesIsAnEmptyElement) {
    PropertySet set;
    set.SetSet("A", PropertySet());
    set.SetSet("B", PropertySet(PropertySets::CreatePropertySet()));
    const std::u16string text = PropertySetToXml(set, "R", 0xFFFFFFFF);
    EXPECT_EQ(Narrow(text), Narrow(u"<R" + std::u16string(kNamespace) + u"><A/><B/></R>"));
}

TEST_F(WriterTest, BadNameInChildSetCostsOnlyThatSet) {
    PropertySet bad;
    bad.Set("ok", std::uint32_t{1});
    bad.Set("1st place", std::uint32_t{2}); // no XML name: starts with a digit, holds a blank
    PropertySet inner;
    inner.Set("x", std::uint32_t{3});
    PropertySet middle; // keeps its values; loses only its bad child set
    middle.Set("Kept", std::uint32_t{4});
    middle.SetSet("Bad", bad);
    middle.SetSet("Inner", inner);
    PropertySet set;
    set.SetSet("Before", inner);
    set.SetSet("Middle", middle);
    set.SetSet("Bad", bad);
    set.Set("Top", std::uint32_t{5});
    const std::u16string x = u"<x dt:dt=\"ui4\">3</x>";
    EXPECT_EQ(Narrow(PropertySetToXml(set, "R", 0xFFFFFFFF)),
              Narrow(u"<R" + std::u16string(kNamespace) + u"><Before>" + x + u"</Before><Middle>" +
                     u"<Inner>" + x + u"</Inner><Kept dt:dt=\"ui4\">4</Kept></Middle>" +
                     u"<Top dt:dt=\"ui4\">5</Top></R>"));
}

TEST_F(WriterTest, BadNameOfTheChildSetItselfCostsOnlyThatSet) {
    PropertySet child;
    child.Set("v", std::uint32_t{1});
    PropertySet set;
    set.SetSet("has blank", child);
    set.SetSet("xmlns:dt", child); // a namespace declaration cannot be an element
    set.SetSet("Good", child);
    EXPECT_EQ(Narrow(PropertySetToXml(set, "R", 0xFFFFFFFF)),
              Narrow(u"<R" + std::u16string(kNamespace) + u"><Good><v dt:dt=\"ui4\">1</v></Good></R>"));
}

TEST_F(WriterTest, BadNameAtTheTopOrForTheRootRaises) {
    PropertySet set;
    set.Set("Count", std::uint32_t{2});
    EXPECT_EQ(RaisedBy(set, "Printers Info"), platform::XML_E_INVALID_NAME);
    EXPECT_EQ(RaisedBy(set, ""), platform::XML_E_INVALID_NAME);
    EXPECT_EQ(RaisedBy(set, "9"), platform::XML_E_INVALID_NAME);
    EXPECT_EQ(RaisedBy(set, nullptr), platform::XML_E_INVALID_NAME);
    set.Set("2nd", std::uint32_t{3});
    EXPECT_EQ(RaisedBy(set, "R"), platform::XML_E_INVALID_NAME);
}

TEST_F(WriterTest, NamesOutsideAsciiAreWrittenAsUtf8Text) {
    PropertySet set;
    // Names are in the ANSI code page (UTF-8 on unix).
    set.Set(platform::WideToAnsi(u"Gr\u00F6\u00DFe").c_str(), u"\u00FCber \u20AC");
    const std::u16string text = PropertySetToXml(set, platform::WideToAnsi(u"R\u00E9").c_str(), 0);
    EXPECT_EQ(text, u"<R\u00E9" + std::u16string(kNamespace) +
                        u"><Gr\u00F6\u00DFe dt:dt=\"string\">\u00FCber \u20AC</Gr\u00F6\u00DFe></R\u00E9>");
}

TEST_F(WriterTest, TextIsWrittenSoThatItReadsBackOrAsAReplacementThatIsCounted) {
    struct Case {
        const char* label;
        void (*store)(PropertySet&);
        const char16_t* content;
        std::size_t replaced;
    };
    const Case cases[] = {
        {"carriage returns", [](PropertySet& s) { s.Set("V", u"a\rb\r\nc"); }, u"a&#13;b&#13;\nc", 0},
        {"carriage return, 8-bit", [](PropertySet& s) { s.Set("V", "a\r"); }, u"a&#13;", 0},
        {"tab and line feed", [](PropertySet& s) { s.Set("V", u"\t\n"); }, u"\t\n", 0},
        {"control characters", [](PropertySet& s) { s.Set("V", u"\x01x\x08\x0B\x0C\x1F"); },
         u"\uFFFDx\uFFFD\uFFFD\uFFFD\uFFFD", 5},
        {"control characters, 8-bit", [](PropertySet& s) { s.Set("V", "\x1B[0m\x7F"); }, u"\uFFFD[0m\x7F", 1},
        {"non-characters", [](PropertySet& s) { s.Set("V", u"\uFFFE\uFFFF\uFFFD"); }, u"\uFFFD\uFFFD\uFFFD",
         2},
        // U+FFFF in the ANSI code page: UTF-8 holds it, the code pages of Windows do not (they write
        // their replacement character, which is no character to replace).
        {"non-character, 8-bit",
         [](PropertySet& s) { s.Set("V", platform::WideToAnsi(u"\uFFFF\u00E9").c_str()); },
         platform::AnsiToWide(platform::WideToAnsi(u"\uFFFF")) == u"\uFFFF" ? u"\uFFFD\u00E9" : u"?\u00E9",
         platform::AnsiToWide(platform::WideToAnsi(u"\uFFFF")) == u"\uFFFF" ? 1u : 0u},
        {"lone surrogates",
         [](PropertySet& s) {
             s.Set("V", std::u16string(u"\xD800"
                                       u"a\xDC00")
                            .c_str());
         },
         u"\uFFFDa\uFFFD", 2},
        {"preserved", [](PropertySet& s) { SetPreserved(s, "V", u" \r\x02 "); }, u" &#13;\uFFFD ", 1},
    };
    for (const Case& c : cases) {
        PropertySet set;
        c.store(set);
        XmlWriteReport report;
        const std::u16string text = PropertySetToXml(set, "R", 0, report);
        const std::size_t open = text.find(u"\">", text.find(u"<V ")) + 2;
        EXPECT_EQ(Narrow(text.substr(open, text.rfind(u"</V>") - open)), Narrow(c.content)) << c.label;
        EXPECT_EQ(report.replacedCharacters, c.replaced) << c.label;
        EXPECT_EQ(report.leftOutSets, 0u) << c.label;
    }
}

TEST_F(WriterTest, WrittenTextsAreReadByStandardParsers) {
    // Every UTF-16 unit and every byte, as wide and 8-bit texts, plain and preserved, in an
    // inventory-form file.
    std::u16string wide;
    for (std::uint32_t unit = 1; unit <= 0xFFFF; ++unit)
        wide += static_cast<char16_t>(unit);
    std::string narrow;
    for (int byte = 1; byte <= 255; ++byte)
        narrow += static_cast<char>(byte);
    PropertySet child;
    child.Set("Wide", wide.c_str());
    child.Set("Narrow", narrow.c_str());
    SetPreserved(child, "Preserved", wide.c_str());
    PropertySet set;
    set.SetSet("Printer0000", child);
    XmlWriteReport report;
    const std::u16string text = PropertySetToXml(set, "PrintersInfo", 0xFFFFFFFF, report);
    EXPECT_GT(report.replacedCharacters, 0u);
    TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    WriteBytes(folder.Path("written.xml"), LittleEndianBytes(text));
    EXPECT_EQ(standard_parsers::Complaints(folder.Path("written.xml")), "");
    // And so is a file that the DOM saves.
    SavePropertySetToXmlFile(set, folder.WidePath("saved.xml").c_str(), "PrintersInfo", 0xFFFFFFFF);
    const std::string saved = ReadBytes(folder.Path("saved.xml"));
    EXPECT_EQ(standard_parsers::XmllintComplaint(folder.Path("saved.xml")), "");
    EXPECT_EQ(standard_parsers::PythonComplaint(folder.Path("saved.xml")), "");
}

// A chain of `levels` child sets, each holding the next; the innermost holds one value.
PropertySet Chain(int levels) {
    PropertySet inner;
    inner.Set("V", std::uint32_t{1});
    for (int i = 0; i < levels; ++i) {
        PropertySet outer;
        outer.SetSet("S", inner);
        inner = outer;
    }
    return inner;
}

TEST_F(WriterTest, ChildSetsNestedBeyondWhatReadsBackAreLeftOutAtAnyDepth) {
    // 1022 levels below the top set (their values at the 1024th element level) read back whole.
    XmlWriteReport report;
    const std::u16string deepest = PropertySetToXml(Chain(1022), "R", 0xFFFFFFFF, report);
    EXPECT_EQ(report.leftOutSets, 0u);
    EXPECT_EQ(Describe(PropertySetFromXml(deepest, "R", false)), Describe(Chain(1022)));

    // One more is left out, as a set that cannot be written is, and the document still reads back.
    const std::u16string cut = PropertySetToXml(Chain(1023), "R", 0xFFFFFFFF, report);
    EXPECT_EQ(report.leftOutSets, 1u);
    EXPECT_NE(cut.find(u"<S/>"), std::u16string::npos);
    EXPECT_TRUE(PropertySetFromXml(cut, "R", false).IsValid());
    EXPECT_EQ(Narrow(PropertySetToXml(Chain(1023), "R", 1022)), Narrow(cut));

    // Far deeper chains give the same text, without running out of stack; so does the DOM.
    const PropertySet far = Chain(60000);
    EXPECT_EQ(Narrow(PropertySetToXml(far, "R", 0xFFFFFFFF)), Narrow(cut));
    std::u16string throughDom;
    ASSERT_EQ(CreateSetDocument(far, "R", 0xFFFFFFFF).get_xml(&throughDom), platform::S_OK);
    EXPECT_EQ(Narrow(throughDom), Narrow(cut));
}

TEST(WriterWithoutComTest, RaisesWhenComIsNotInitialised) {
    HRESULT result = platform::S_OK;
    const platform::DebugOutputHandler previous = platform::SetDebugOutputHandler([](const char*) {});
    // A thread of its own, so that no other test's COM state can be in the way.
    std::thread([&result] { result = RaisedBy(ExampleSet(), "R"); }).join();
    platform::SetDebugOutputHandler(previous);
    EXPECT_EQ(result, platform::CO_E_NOTINITIALIZED);
}

} // namespace
} // namespace winxml_test
