// Exclusion paths and the removal of the entries they name, in set trees and in documents held in
// text values.
#include "tests/winxml/WinXmlTestSupport.h"

#include "platform/system/Debug.h"

#include <vector>

namespace winxml_test {
namespace {

using Ancestors = std::vector<std::string>;

TEST(ExclusionPathTest, MatchesNameAndAncestorsInOrder) {
    struct Case {
        const char* path;
        const char* name;
        Ancestors ancestors;
        bool expected;
    };
    const Case cases[] = {
        {"Bin", "Bin", {}, true},
        {"Bin", "Bin", {"A", "B"}, true}, // a bare name matches at every level
        {"Bin", "bin", {}, false},        // case counts
        {"Bin", "Bins", {}, false},
        {"A//Bin", "Bin", {"A"}, true},
        {"A//Bin", "Bin", {"X", "A", "Y"}, true}, // anywhere below A
        {"A//Bin", "Bin", {}, false},
        {"A//Bin", "Bin", {"B"}, false},
        {"A//B//Bin", "Bin", {"A", "B"}, true},
        {"A//B//Bin", "Bin", {"A", "X", "B", "Y"}, true},
        {"A//B//Bin", "Bin", {"B"}, false},      // B without an A before it
        {"A//B//Bin", "Bin", {"B", "A"}, false}, // the order counts
        {"A//A//Bin", "Bin", {"A"}, true},       // a later component may match at the same place
        {"x/Bin", "Bin", {}, true},              // one '/' only separates the name
        {"A//Bin", "A//Bin", {"A"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsExcludedEntry(c.name, {c.path}, c.ancestors), c.expected)
            << c.path << " / " << c.name << " below " << c.ancestors.size() << " sets";
    EXPECT_TRUE(IsExcludedEntry("Bin", {"Other", "A//Bin"}, {"A"}));
    EXPECT_FALSE(IsExcludedEntry("Bin", {}, {"A"}));
}

class FilterTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        m_previous = platform::SetDebugOutputHandler([](const char*) {});
    }
    void TearDown() override {
        platform::SetDebugOutputHandler(m_previous);
        ComTest::TearDown();
    }

    // Printers / Printer0001 { Bin, Tray { Bin, Name } }, Bin at the top.
    static PropertySet Tree() {
        PropertySet tray;
        tray.Set("Bin", std::uint32_t{1});
        tray.Set("Name", u"upper");
        PropertySet printer;
        printer.Set("Bin", std::uint32_t{2});
        printer.SetSet("Tray", tray);
        PropertySet printers;
        printers.SetSet("Printer0001", printer);
        PropertySet root;
        root.Set("Bin", std::uint32_t{3});
        root.SetSet("Printers", printers);
        return root;
    }

private:
    platform::DebugOutputHandler m_previous = nullptr;
};

TEST_F(FilterTest, BareNameRemovesAtEveryLevel) {
    PropertySet set = Tree();
    EXPECT_EQ(RemoveExcludedEntries(set, {"Bin"}, {}), 3u);
    EXPECT_EQ(Describe(set),
              "Printers: SET\n  Printer0001: SET\n    Tray: SET\n      Name: WSTRING \"upper\"\n");
}

TEST_F(FilterTest, AncestorComponentsLimitWhereEntriesGo) {
    struct Case {
        ExclusionPaths paths;
        Ancestors ancestors;
        std::size_t removed;
        std::vector<std::string> remaining; // "where:value" of the Bin entries left
    };
    const Case cases[] = {
        {{"Printers//Bin"}, {}, 2, {"top"}},
        {{"Printer0001//Tray//Bin"}, {}, 1, {"top", "printer"}},
        {{"Tray//Printer0001//Bin"}, {}, 0, {"top", "printer", "tray"}},
        {{"Outer//Bin"}, {}, 0, {"top", "printer", "tray"}},
        {{"Outer//Bin"}, {"Outer"}, 3, {}}, // the caller's ancestors count too
        {{"Printers"}, {}, 1, {"top"}},     // a set goes with everything in it
    };
    for (const Case& c : cases) {
        PropertySet set = Tree();
        EXPECT_EQ(RemoveExcludedEntries(set, c.paths, c.ancestors), c.removed) << *c.paths.begin();
        std::vector<std::string> remaining;
        std::uint32_t value = 0;
        if (set.Get("Bin", value))
            remaining.push_back("top");
        PropertySet printers, printer, tray;
        if (set.GetSet("Printers", printers) && printers.GetSet("Printer0001", printer)) {
            if (printer.Get("Bin", value))
                remaining.push_back("printer");
            if (printer.GetSet("Tray", tray) && tray.Get("Bin", value))
                remaining.push_back("tray");
        }
        EXPECT_EQ(remaining, c.remaining) << *c.paths.begin();
    }
}

TEST_F(FilterTest, EmbeddedDocumentIsRewrittenWithoutTheEntry) {
    PropertySet embedded;
    embedded.Set("Secret", u"s");
    embedded.Set("Visible", std::uint32_t{1});
    PropertySet set;
    set.Set("Doc", PropertySetToXml(embedded, "Embedded", 0xFFFFFFFF).c_str());
    EXPECT_EQ(RemoveExcludedEntries(set, {"Doc//Secret"}, {}), 1u);
    std::u16string text;
    ASSERT_TRUE(set.GetString("Doc", text));
    EXPECT_EQ(Narrow(text), Narrow(u"<Embedded" + std::u16string(kNamespace) +
                                   u"><Visible dt:dt=\"ui4\">1</Visible></Embedded>"));
}

TEST_F(FilterTest, EmbeddedDocumentLosingOnlyNestedEntriesIsRewrittenToo) {
    PropertySet inner;
    inner.Set("Secret", u"s");
    inner.Set("Kept", u"k");
    PropertySet embedded;
    embedded.SetSet("Inner", inner);
    PropertySet set;
    const std::u16string original = PropertySetToXml(embedded, "E", 0xFFFFFFFF);
    set.Set("Doc", original.c_str());
    EXPECT_EQ(RemoveExcludedEntries(set, {"Secret"}, {}), 1u);
    std::u16string text;
    ASSERT_TRUE(set.GetString("Doc", text));
    EXPECT_EQ(Describe(PropertySetFromXml(text, "E", false)), "Inner: SET\n  Kept: WSTRING \"k\"\n");
}

TEST_F(FilterTest, TextThatHoldsNoDocumentOfTheFormIsLeftAlone) {
    const char16_t* texts[] = {
        u"<Doc xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><Secret>1</Secret>", // not well-formed
        u"<Doc><Secret>1</Secret></Doc>",          // no blank after the name
        u" <Doc x=\"1\"><Secret>1</Secret></Doc>", // no '<' first
        u"<Doc x=\"1\">only text</Doc>",           // content is no set
        u"",
    };
    for (const char16_t* text : texts) {
        PropertySet set;
        set.Set("Value", text);
        EXPECT_EQ(RemoveExcludedEntries(set, {"Secret"}, {}), 0u) << Narrow(text);
        std::u16string after;
        ASSERT_TRUE(set.GetString("Value", after));
        EXPECT_EQ(after, text);
    }
    // Only PT_WSTRING values are looked into.
    const std::u16string document = u"<Doc x=\"1\"><Secret>1</Secret><Kept>2</Kept></Doc>";
    PropertySet set;
    SetPreserved(set, "Preserved", document.c_str());
    set.Set("Narrow", platform::Utf16ToUtf8(document).c_str());
    EXPECT_EQ(RemoveExcludedEntries(set, {"Secret"}, {}), 0u);
    EXPECT_EQ(Describe(set), "Narrow: STRING \"" + Narrow(document) + "\"\nPreserved: WSTRING_PRESERVE \"" +
                                 Narrow(document) + "\"\n");
}

TEST_F(FilterTest, EmbeddedDocumentWithANameTheWriterRefusesIsKeptAndTheRestFiltered) {
    // Names the writer cannot write again, at the top of the embedded document's content and
    // inside a child set of it. Such documents are not well-formed with namespaces: they do not
    // load, so the value is no document of the form and stays as it was; the filter goes on.
    const std::u16string names[] = {u"a\u00D7b", u"a:", u":a", u"a:b:c"};
    for (const std::u16string& bad : names) {
        const std::u16string value = u"<V dt:dt=\"ui4\">1</V>";
        const std::u16string badElement = u"<" + bad + u" dt:dt=\"ui4\">1</" + bad + u">";
        const std::u16string secret = u"<secret dt:dt=\"string\">pw</secret>";
        const std::u16string atTop =
            u"<Doc" + std::u16string(kNamespace) + u">" + badElement + secret + u"</Doc>";
        const std::u16string inChild = u"<Doc" + std::u16string(kNamespace) + u"><Grp>" + badElement +
                                       u"<keep dt:dt=\"ui4\">2</keep></Grp>" + secret + u"</Doc>";
        PropertySet set;
        set.Set("AtTop", atTop.c_str());
        set.Set("InChild", inChild.c_str());
        set.Set("secret", u"top");
        set.Set("zGood", (u"<Doc" + std::u16string(kNamespace) + u">" + value + secret + u"</Doc>").c_str());
        std::size_t removed = 0;
        ASSERT_NO_THROW(removed = RemoveExcludedEntries(set, {"secret"}, {})) << Narrow(bad);
        EXPECT_EQ(removed, 2u) << Narrow(bad); // the top entry and the one in the good document
        std::u16string text;
        EXPECT_TRUE(set.GetString("AtTop", text) && text == atTop) << Narrow(bad);
        EXPECT_TRUE(set.GetString("InChild", text) && text == inChild) << Narrow(bad);
        EXPECT_EQ(set.GetType("secret"), PropertySets::PT_NONE) << Narrow(bad);
        ASSERT_TRUE(set.GetString("zGood", text));
        EXPECT_EQ(Narrow(text), Narrow(u"<Doc" + std::u16string(kNamespace) + u">" + value + u"</Doc>"));
    }
}

TEST_F(FilterTest, NullSetHasNothingToRemove) {
    PropertySet set;
    EXPECT_EQ(RemoveExcludedEntries(set, {"Bin"}, {}), 0u);
    EXPECT_FALSE(set.IsValid());
}

} // namespace
} // namespace winxml_test
