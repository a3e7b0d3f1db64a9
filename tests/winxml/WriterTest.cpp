// The document that PropertySetToXml builds: its exact text, the depth limit, every value type, and
// what a name that is no XML name costs at each level.
#include "tests/winxml/WinXmlTestSupport.h"

#include "general/propertysets/PropertySets.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/system/Debug.h"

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
    set.Set("Gr\xC3\xB6\xC3\x9F"
            "e",
            u"\u00FCber \u20AC");
    const std::u16string text = PropertySetToXml(set, "R\xC3\xA9", 0);
    EXPECT_EQ(text, u"<R\u00E9" + std::u16string(kNamespace) +
                        u"><Gr\u00F6\u00DFe dt:dt=\"string\">\u00FCber \u20AC</Gr\u00F6\u00DFe></R\u00E9>");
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
