// The reader that works on the text must read every document it takes exactly as the DOM does, and
// leave the rest to the DOM. The DOM read is the reference here.
#include "WinXmlTestSupport.h"

#include "general/propertysets/WinXmlReader.h"
#include "general/propertysets/WinXmlTextReader.h"
#include "general/propertysets/WinXmlWriter.h"

#include <string>
#include <vector>

namespace winxml_test {
namespace {

// Each document goes three ways: through the DOM for the reference, through ReadPlainXmlText
// alone, and through PropertySetFromXml. The listings are then compared, so a difference between
// the routes shows without expected listings written by hand.
class TextReaderTest : public ComTest {};

// The document read through the DOM alone, or "(not loaded)".
std::string ReadThroughDom(const std::u16string& text, bool keepExisting) {
    const platform::xml::DomDocument document = CreateDomDocument();
    platform::VARIANT_BOOL loaded = platform::VARIANT_FALSE;
    // Both answers are needed: FAILED is false for success codes such as S_FALSE, so a text that
    // did not parse may be visible only in the flag.
    if (FAILED(document.loadXML(text, &loaded)) || loaded == platform::VARIANT_FALSE)
        return "(not loaded)";
    // A document that loads but stores nothing gives an empty listing here, which stays distinct
    // from "(not loaded)".
    return Describe(ReadDocumentElement(document, keepExisting));
}

struct Case {
    const char* what;
    std::u16string text;
    // False means that ReadPlainXmlText must decline the text, whether the DOM then reads it or
    // refuses it too.
    bool plain; // read without the DOM
};

// kNamespace is put straight after the tag name, as kDatatypes is in the reader's tests.
std::u16string Root(const std::u16string& content) {
    return u"<R" + std::u16string(kNamespace) + u">" + content + u"</R>";
}

// The table is built on the first call and then kept, so the returned reference stays valid for
// the rest of the run.
const std::vector<Case>& Cases() {
    // Many cases come in pairs around a border. For ui4, 4294967295 is taken and 4294967296 does
    // not load. A control character given as &#1; is taken, but U+0001 written as itself is not.
    // One byte-order mark is skipped, a second one is an error. A name with one colon is read,
    // with two it is refused. When changing what the text reader takes, move the case to the
    // matching group and set its flag; the comparison with the DOM applies either way.
    static const std::vector<Case> cases = {
        // What the text reader takes.
        {"formatting between elements", u"\r\n <R>\n  <a dt:dt=\"ui4\">1</a>\n\t<b><c>x</c></b>\n</R>\n ",
         true},
        {"line ends in text", Root(u"<a>x\r\ny\rz\n\r\n</a>"), true},
        {"references", Root(u"<a>&amp;&lt;&gt;&quot;&apos;&#65;&#x1F600;&#13;&#x9;&#1;</a>"), true},
        {"white space alone and preserved",
         Root(u"<a> \r\n</a><b xml:space=\"preserve\"> \t</b><c xml:space=\"preserve\"><d>\r\n</d>"
              u"<e xml:space=\"default\"> </e></c><f>&#32;</f><g xml:space='preserve'>&#32;</g>"),
         true},
        {"white space around text is kept", Root(u"<a>  x  </a>"), true},
        {"integer spellings",
         Root(u"<a dt:dt=\"ui4\"> 7 </a><b dt:dt=\"i4\">+5</b><c dt:dt=\"i4\">-2147483648</c>"
              u"<d dt:dt=\"ui8\">007</d><e dt:dt=\"ui8\">18446744073709551615</e><f "
              u"dt:dt=\"ui4\">4294967295</f>"
              u"<g dt:dt=\"i4\">2147483647</g><h dt:dt=\"i4\">-0</h><i dt:dt=\"i4\">0</i>"),
         true},
        {"other data types",
         Root(
             u"<a dt:dt=\"boolean\">true</a><b dt:dt=\"i1\">-128</b><c dt:dt=\"ui1\">255</c>"
             u"<d dt:dt=\"i2\">-3</d><e dt:dt=\"ui2\">65535</e><f dt:dt=\"int\">12</f><g dt:dt=\"r8\">1.5</g>"
             u"<h dt:dt=\"bin.hex\">0aFF</h><i dt:dt=\"bin.base64\">AQ\nID</i><j dt:dt=\"bin.base64\"/>"
             u"<k dt:dt=\"uuid\">01234567-89ab-cdef-0123-456789abcdef</k><l dt:dt=\"char\">x</l>"
             u"<m dt:dt=\"i8\">5</m><n dt:dt=\"dateTime\">2026-12-15T08:00:00</n><o dt:dt=\"string\"></o>"),
         true},
        {"siblings of one name", Root(u"<s><x>1</x></s><v>first</v><s><y>2</y></s><v>second</v>"), true},
        {"tag spellings", u"<R\n><a  dt:dt = 'ui4' >3</a ><b/><c /><d></d></R\t>", true},
        {"root without element children", u"<R>only text</R>", true},
        {"empty root", u"<R/>", true},
        {"text beside elements", Root(u"text<a>1</a>more<b/>"), true},
        {"text outside the basic plane", Root(u"<a>\u00e9\u4e2d\U0001F600\uFFFD</a>"), true},
        {"namespace declared again below",
         Root(u"<a xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
              u"<b dt:dt=\"ui4\">1</b></a>"),
         true},
        {"undeclared dt prefix", u"<R><a dt:dt=\"i4\">-1</a></R>", true},
        {"other attributes ignored", Root(u"<a x:dt=\"ui4\" id=\"1\" xmlns=\"urn:other\">07</a>"), true},
        {"byte-order mark", u"\uFEFF<R><a>1</a></R>", true},
        {"names with dots, dashes and a colon", u"<R><a.b-c_d>1</a.b-c_d><e:f>2</e:f><xmlns>3</xmlns></R>",
         true},

        // What is left to the DOM, which reads it.
        {"XML declaration", u"<?xml version=\"1.0\"?><R><a>1</a></R>", false},
        {"comment", Root(u"<a>1<!-- c -->2</a>"), false},
        {"processing instruction", Root(u"<a><?p x?>1</a>"), false},
        {"CDATA section", Root(u"<a><![CDATA[<x>]]></a>"), false},
        {"name outside ASCII", u"<R><\u00e9t\u00e9>1</\u00e9t\u00e9></R>", false},
        {"children all of dropped types", Root(u"<a><b dt:dt=\"r8\">1.5</b>x<c dt:dt=\"r4\">2</c></a>"),
         false},
        {"datatypes under another prefix",
         u"<R xmlns:t=\"urn:schemas-microsoft-com:datatypes\"><a t:dt=\"ui4\">1</a></R>", false},
        {"dt bound to another namespace", u"<R xmlns:dt=\"urn:other\"><a dt:dt=\"ui4\">x</a></R>", false},
        {"reference in an attribute", Root(u"<a xml:space=\"&#112;reserve\"> </a>"), false},
        {"line break in an attribute", Root(u"<a id=\"1\n2\">3</a>"), false},
        {"no space between attributes", Root(u"<a x=\"1\"y=\"2\">3</a>"), false},

        // What does not load at all.
        {"mismatched end tag", u"<R><a>1</b></R>", false},
        {"unclosed element", u"<R><a>1</a>", false},
        {"second root", u"<R/><S/>", false},
        {"text after the root", u"<R/>x", false},
        {"document type", u"<!DOCTYPE R><R/>", false},
        {"undefined entity", Root(u"<a>&nbsp;</a>"), false},
        {"character reference to NUL", Root(u"<a>&#0;</a>"), false},
        {"capital X in a reference", Root(u"<a>&#X41;</a>"), false},
        {"bare ampersand", Root(u"<a>a & b</a>"), false},
        {"'<' in an attribute", Root(u"<a id=\"<\">1</a>"), false},
        {"bad typed value", Root(u"<a dt:dt=\"ui4\">x</a>"), false},
        {"typed value out of range", Root(u"<a dt:dt=\"ui4\">4294967296</a>"), false},
        {"white space as a number", Root(u"<a dt:dt=\"ui4\"> </a>"), false},
        {"unknown data type", Root(u"<a dt:dt=\"bogus\">1</a>"), false},
        {"typed element with an element", Root(u"<a dt:dt=\"string\"><b/></a>"), false},
        {"attribute twice", Root(u"<a id=\"1\" id=\"2\">1</a>"), false},
        {"lone surrogate", Root(u"<a>\xD800</a>"), false},
        {"']]>' in text", Root(u"<a>]]></a>"), false},
        {"name starting with a digit", u"<R><1a/></R>", false},
        {"name ending in a colon", u"<R><g:>3</g:></R>", false},
        {"name starting with a colon", u"<R><:g>3</:g></R>", false},
        {"name with two colons", u"<R><a:b:c>3</a:b:c></R>", false},
        {"local name starting with a digit", u"<R><a:1>3</a:1></R>", false},
        {"element with the prefix xmlns", u"<R><xmlns:a>3</xmlns:a></R>", false},
        {"attribute name ending in a colon", Root(u"<a b:=\"1\">3</a>"), false},
        {"control character in text", Root(u"<a>\u0001</a>"), false},
        {"control character in an attribute", Root(u"<a id=\"\u001F\">1</a>"), false},
        {"U+FFFF in text", Root(u"<a>\uFFFF</a>"), false},
        {"U+FFFE in a comment", Root(u"<a>1<!--\uFFFE--></a>"), false},
        {"second byte-order mark", u"\uFEFF\uFEFF<R><a>1</a></R>", false},
        {"'--' in a comment", Root(u"<a>1<!-- a -- b --></a>"), false},
        {"comment ending in '-'", Root(u"<a>1<!-- a ---></a>"), false},
        {"unknown part of the XML declaration", u"<?xml version=\"1.0\" color=\"red\"?><R/>", false},
        {"empty text", u"", false},
        {"white space only", u" \r\n", false},
    };
    return cases;
}

TEST_F(TextReaderTest, ReadsEveryDocumentAsTheDomDoes) {
    for (const Case& c : Cases()) {
        // The flag changes the result only where sets share a name, as in "siblings of one name",
        // but running every case both ways shows that it has no effect elsewhere.
        for (const bool keepExisting : {false, true}) {
            // One test runs the whole table, so the trace is what tells which case and which flag
            // a failure belongs to.
            SCOPED_TRACE(std::string(c.what) + (keepExisting ? ", keeping existing sets" : ""));
            const std::string expected = ReadThroughDom(c.text, keepExisting);
            PropertySet direct;
            // The flag is checked in both directions. Taking too much risks a result unlike the
            // DOM's; taking too little would still give right results through the DOM, and only
            // this line would show it.
            EXPECT_EQ(ReadPlainXmlText(c.text, keepExisting, direct), c.plain);
            // After a refusal the output set has no meaning for the test, so it is compared only
            // when the text was taken.
            if (c.plain) {
                EXPECT_EQ(Describe(direct), expected);
            }
            // The public entry point must agree with the DOM whichever route it uses, so this runs
            // for the declined texts as well. The null child name keeps the root as the outer
            // entry, as in the DOM read.
            const PropertySet read = PropertySetFromXml(c.text, nullptr, keepExisting);
            // An invalid set is turned into the same words that ReadThroughDom uses, so a refusal
            // on both sides compares equal.
            EXPECT_EQ(read.IsValid() ? Describe(read) : "(not loaded)", expected);
        }
    }
}

TEST_F(TextReaderTest, NestingBeyondTheDomLimitIsLeftToTheDom) {
    // The last depth that the text reader takes and the first that it leaves alone.
    for (const std::size_t depth : {std::size_t{1024}, std::size_t{1025}}) {
        SCOPED_TRACE(depth);
        std::u16string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += u"<e>";
        // The text sits in the innermost element, so at depth 1024 the result is 1023 nested sets
        // with one string at the bottom.
        text += u"x";
        for (std::size_t i = 0; i < depth; ++i)
            text += u"</e>";
        PropertySet direct;
        // Counts the root as level one: 1024 open elements are taken, 1025 are not.
        EXPECT_EQ(ReadPlainXmlText(text, false, direct), depth <= 1024);
        const PropertySet read = PropertySetFromXml(text, nullptr, false);
        // The outcome at 1025 is not written down here; it only has to be the same as the DOM's.
        EXPECT_EQ(read.IsValid() ? Describe(read) : "(not loaded)", ReadThroughDom(text, false));
    }
}

TEST_F(TextReaderTest, WhatTheWriterWritesIsReadWithoutTheDom) {
    // Guards the pairing of writer and text reader: if the writer began to use a form that the
    // reader declines, documents would still load through the DOM, and only this test would
    // notice. The entries added below cover forms with special handling, such as preserved white
    // space, references, empty elements and integer limits.
    PropertySet set = ExampleSet();
    SetPreserved(set, "Preserved", u"  two\r\nlines & <tags>  ");
    set.Set("Empty", u"");
    // 2147483648 does not fit a 32-bit int, so the smallest value is built as -2147483647 - 1.
    set.Set("Negative", std::int32_t{-2147483647 - 1});
    set.Set("Largest", std::uint64_t{18446744073709551615u});
    set.SetBinary("NoBytes", nullptr, 0);
    set.SetSet("NoEntries", PropertySet());
    // The writer replaces U+0007 by U+FFFD. Written as itself, it would make the text one that
    // does not load.
    set.Set("Unicode", u"\u00e9\U0001F600\u0007");
    // Full depth, so that nested sets are part of the text as well.
    const std::u16string text = PropertySetToXml(set, "Inventory", 0xFFFFFFFF);
    PropertySet direct;
    // Stops the test on a refusal, since there would be no result worth comparing.
    ASSERT_TRUE(ReadPlainXmlText(text, false, direct));
    EXPECT_EQ(Describe(direct), ReadThroughDom(text, false));
}

} // namespace
} // namespace winxml_test
