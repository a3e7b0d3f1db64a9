/*
 * Builds documents through the DOM calls and checks the exact text, result codes and error
 * information that come back. BuildSetElement turns a tree of Entry values into elements, and
 * WorkedExample with the kPiece strings gives one such tree and its expected text, which several
 * tests share. The other tests make small trees by hand to fix the rules for names, data types,
 * moving nodes and lifetime. Tests based on DomTest use the fixture's doc, while the last one
 * creates its own document because it examines COM start-up itself.
 */
#include "DomTestSupport.h"

#include "platform/xml/DomIds.h"

#include <thread>
#include <variant>
#include <vector>

namespace platform::xml {
namespace {

using testing_support::DomTest;

// The root element has to bind the prefix dt to this namespace, because the dt:dt attributes below
// it rely on that declaration when the text is loaded elsewhere.
constexpr char16_t kDatatypes[] = u"urn:schemas-microsoft-com:datatypes";

// A property-set-like tree for building documents the way the set writer does.
struct Entry {
    std::u16string name;
    std::u16string type; // data type; empty for a child set
    Variant value;
    std::vector<Entry> children;
    // Adds xml:space="preserve" to the value's element. Without that attribute, content made only
    // of white space is dropped when the text is loaded again.
    bool preserveSpace = false;
};

Entry Value(std::u16string name, std::u16string type, Variant value) {
    return {name, type, value, {}};
}
// The empty type is what marks the entry as a child set; BuildSetElement looks at nothing else to
// tell the two kinds apart.
Entry Set(std::u16string name, std::vector<Entry> children) {
    return {name, u"", {}, std::move(children)};
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so do
// not compile in a function that returns a Variant.
Variant Bytes(std::vector<BYTE> bytes) {
    SafeArray array;
    EXPECT_EQ(SafeArray::FromBytes(bytes, &array), S_OK);
    return Variant::Array(array);
}

// The writer's steps: the content of a set goes into a fragment first, then the set's element is
// made, gets the fragment's children, and is appended to the parent.
void BuildSetElement(const DomDocument& doc, const DomNode& parent, const std::u16string& name,
                     const std::vector<Entry>& entries, unsigned depth, bool withNamespace) {
    // Each level of the recursion has a fragment of its own. Nothing reaches the parent until the
    // whole set is complete, so the order of the entries is the order of the elements.
    DomDocumentFragment fragment;
    ASSERT_EQ(doc.createDocumentFragment(&fragment), S_OK);
    for (const Entry& entry : entries) {
        if (entry.type.empty()) {
            // The depth counts how many levels of child sets may still follow. At 0 a child set is
            // left out altogether, without even an empty element, while the plain values beside it
            // are still written.
            if (depth > 0)
                BuildSetElement(doc, fragment, entry.name, entry.children, depth - 1, false);
            continue;
        }
        DomElement element;
        ASSERT_EQ(doc.createElement(entry.name, &element), S_OK);
        // The type is set before the value, so that the value is checked against it and written in
        // its text form; bytes under bin.base64, for example, become base64 text.
        ASSERT_EQ(element.put_dataType(entry.type), S_OK);
        ASSERT_EQ(element.put_nodeTypedValue(entry.value), S_OK);
        if (entry.preserveSpace) {
            ASSERT_EQ(element.setAttribute(u"xml:space", Variant::Bstr(u"preserve")), S_OK);
        }
        ASSERT_EQ(fragment.appendChild(element, nullptr), S_OK);
    }
    DomElement element;
    ASSERT_EQ(doc.createElement(name, &element), S_OK);
    // Only the outermost call passes true. The nested elements inherit the declaration, and
    // repeating it would change the expected text.
    if (withNamespace) {
        ASSERT_EQ(element.setAttribute(u"xmlns:dt", Variant::Bstr(kDatatypes)), S_OK);
    }
    // Appending a fragment moves its children into the element and leaves the fragment empty. The
    // element joins the parent only after that, already filled.
    ASSERT_EQ(element.appendChild(fragment, nullptr), S_OK);
    ASSERT_EQ(parent.appendChild(element, nullptr), S_OK);
}

// Covers signed and unsigned numbers, text that needs escaping, binary data and two levels of
// child sets. The size 8589934592 is 2 to the power of 33, so it is lost if any step narrows it to
// 32 bits.
std::vector<Entry> WorkedExample() {
    return {
        Value(u"Count", u"ui4", Variant::UI4(2)),
        Set(u"Items",
            {
                Set(u"Item0001", {Value(u"Label", u"string", Variant::Bstr(u"Front desk")),
                                  Value(u"Offset", u"i4", Variant::I4(-5))}),
                Set(u"Item0002", {Value(u"Label", u"string", Variant::Bstr(u"Back office & lab")),
                                  Value(u"Size", u"ui8", Variant::UI8(8589934592ull)),
                                  Value(u"Tag", u"bin.base64", Bytes({1, 2, 3}))}),
            }),
        Value(u"Version", u"string", Variant::Bstr(u"1.0")),
    };
}

// The expected text is cut where a depth limit can leave something out: pieces 3 to 6 are the
// Items set, and pieces 4 and 5 are its two children. A test for a smaller depth joins the
// remaining pieces.
const std::u16string kPiece1 = u"<Inventory xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">";
const std::u16string kPiece2 = u"<Count dt:dt=\"ui4\">2</Count>";
const std::u16string kPiece3 = u"<Items>";
const std::u16string kPiece4 =
    u"<Item0001><Label dt:dt=\"string\">Front desk</Label><Offset dt:dt=\"i4\">-5</Offset></Item0001>";
// The ampersand appears in its escaped form, and the bytes 1, 2, 3 appear as AQID, which is four
// base64 characters for three bytes.
const std::u16string kPiece5 =
    u"<Item0002><Label dt:dt=\"string\">Back office &amp; lab</Label><Size "
    u"dt:dt=\"ui8\">8589934592</Size><Tag dt:dt=\"bin.base64\">AQID</Tag></Item0002>";
const std::u16string kPiece6 = u"</Items>";
const std::u16string kPiece7 = u"<Version dt:dt=\"string\">1.0</Version>";
const std::u16string kPiece8 = u"</Inventory>";

TEST_F(DomTest, WorkedExampleComesOutByteForByte) {
    // The document itself is the parent here, so Inventory becomes the root element. The largest
    // unsigned depth acts as no limit for a tree of this size.
    BuildSetElement(doc, doc, u"Inventory", WorkedExample(), 0xFFFFFFFFu, true);
    EXPECT_EQ(Xml(), kPiece1 + kPiece2 + kPiece3 + kPiece4 + kPiece5 + kPiece6 + kPiece7 + kPiece8);
}

TEST_F(DomTest, WorkedExampleWithDepthLimitsLeavesChildSetsOut) {
    // With depth 0 the Items set disappears completely, and Count and Version stay in their
    // places.
    BuildSetElement(doc, doc, u"Inventory", WorkedExample(), 0, true);
    EXPECT_EQ(Xml(), kPiece1 + kPiece2 + kPiece7 + kPiece8);

    // A document can hold one root element only, so the second build needs a document of its own.
    DomDocument second;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, &second), S_OK);
    // With depth 1 Items is built with a remaining depth of 0. Its own child sets are then
    // skipped, which leaves the empty element <Items/>.
    BuildSetElement(second, second, u"Inventory", WorkedExample(), 1, true);
    std::u16string xml;
    ASSERT_EQ(second.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, kPiece1 + kPiece2 + u"<Items/>" + kPiece7 + kPiece8);
}

TEST_F(DomTest, WorkedExampleReadsBackWithItsTypedValues) {
    const std::u16string text = kPiece1 + kPiece2 + kPiece3 + kPiece4 + kPiece5 + kPiece6 + kPiece7 + kPiece8;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(doc.loadXML(text, &loaded), S_OK);
    ASSERT_EQ(loaded, VARIANT_TRUE);
    EXPECT_EQ(Xml(), text) << "the text survives loading and serialising unchanged";

    DomElement root;
    ASSERT_EQ(doc.get_documentElement(&root), S_OK);
    // The nodes are reached by first child and next sibling alone, so the walk also proves that no
    // stray text nodes stand between the elements.
    DomNode count, items, item1, label, offset, item2, label2, size, tag;
    ASSERT_EQ(root.get_firstChild(&count), S_OK);
    ASSERT_EQ(count.get_nextSibling(&items), S_OK);
    ASSERT_EQ(items.get_firstChild(&item1), S_OK);
    ASSERT_EQ(item1.get_firstChild(&label), S_OK);
    ASSERT_EQ(label.get_nextSibling(&offset), S_OK);
    ASSERT_EQ(item1.get_nextSibling(&item2), S_OK);
    ASSERT_EQ(item2.get_firstChild(&label2), S_OK);
    ASSERT_EQ(label2.get_nextSibling(&size), S_OK);
    ASSERT_EQ(size.get_nextSibling(&tag), S_OK);

    Variant v;
    ASSERT_EQ(count.get_nodeTypedValue(&v), S_OK);
    // The comparison covers the variant's type as well as its number: the text "2" has to come
    // back as an unsigned 32-bit value because of the dt:dt attribute.
    EXPECT_EQ(v, Variant::UI4(2));
    ASSERT_EQ(offset.get_nodeTypedValue(&v), S_OK);
    EXPECT_EQ(v, Variant::I4(-5));
    ASSERT_EQ(label2.get_nodeTypedValue(&v), S_OK);
    EXPECT_EQ(v, Variant::Bstr(u"Back office & lab"));
    ASSERT_EQ(size.get_nodeTypedValue(&v), S_OK);
    EXPECT_EQ(v, Variant::UI8(8589934592ull));
    ASSERT_EQ(tag.get_nodeTypedValue(&v), S_OK);
    EXPECT_EQ(v, Bytes({1, 2, 3}));
    // Items has no dt:dt attribute. That is not an error: the call answers S_FALSE and sets the
    // output to Null, replacing what the previous call left in v.
    ASSERT_EQ(items.get_dataType(&v), S_FALSE);
    EXPECT_EQ(v.vt(), VT_NULL);
}

// A set without entries and a value without content both end as a self-closing element. For binary
// data the type still matters when reading back: the result is a byte array with no elements, not
// Null or an empty string.
TEST_F(DomTest, EmptySetsAndEmptyValuesGiveEmptyElements) {
    BuildSetElement(doc, doc, u"PrintersInfo", {}, 0xFFFFFFFFu, true);
    EXPECT_EQ(Xml(), u"<PrintersInfo xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"/>");

    DomElement text = Element(u"Text"), binary = Element(u"Binary");
    ASSERT_EQ(text.put_dataType(u"string"), S_OK);
    ASSERT_EQ(text.put_nodeTypedValue(Variant::Bstr(u"")), S_OK);
    ASSERT_EQ(binary.put_dataType(u"bin.base64"), S_OK);
    ASSERT_EQ(binary.put_nodeTypedValue(Bytes({})), S_OK);
    std::u16string xml;
    ASSERT_EQ(text.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, u"<Text dt:dt=\"string\"/>");
    ASSERT_EQ(binary.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, u"<Binary dt:dt=\"bin.base64\"/>");
    Variant v;
    ASSERT_EQ(binary.get_nodeTypedValue(&v), S_OK);
    ASSERT_EQ(v.vt(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(v.parray()->elementCount(), 0u);
}

TEST_F(DomTest, ValueTextIsEscapedAndKeepsItsWhiteSpace) {
    // In element text the characters <, > and & are escaped, while quotes, the line break and the
    // outer spaces stay as they are.
    Entry note = Value(u"Note", u"string", Variant::Bstr(u"  a\nb <c> & \"d\" 'e'  "));
    note.preserveSpace = true;
    BuildSetElement(doc, doc, u"R", {note, Value(u"Plain", u"string", Variant::Bstr(u"x<y"))}, 0xFFFFFFFFu,
                    false);
    EXPECT_EQ(Xml(),
              u"<R><Note dt:dt=\"string\" xml:space=\"preserve\">  a\nb &lt;c&gt; &amp; \"d\" 'e'  </Note>"
              u"<Plain dt:dt=\"string\">x&lt;y</Plain></R>");
}

// The serialiser puts dt:dt before the other attributes, even though xml:space was set first here.
// Callers that compare text byte for byte can depend on this.
TEST_F(DomTest, DataTypeAttributeComesFirstWhateverTheOrderOfCalls) {
    DomElement element = Element(u"E");
    ASSERT_EQ(element.setAttribute(u"xml:space", Variant::Bstr(u"preserve")), S_OK);
    ASSERT_EQ(element.put_dataType(u"ui4"), S_OK);
    ASSERT_EQ(element.put_nodeTypedValue(Variant::UI4(7)), S_OK);
    ASSERT_EQ(element.put_dataType(u"i4"), S_OK) << "changing the type replaces the attribute";
    std::u16string xml;
    ASSERT_EQ(element.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, u"<E dt:dt=\"i4\" xml:space=\"preserve\">7</E>");
    // Attribute values also need the double quote escaped, since it delimits them; in element text
    // it may stand as it is.
    ASSERT_EQ(element.setAttribute(u"quote", Variant::Bstr(u"a\"b<&")), S_OK);
    ASSERT_EQ(element.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, u"<E dt:dt=\"i4\" xml:space=\"preserve\" quote=\"a&quot;b&lt;&amp;\">7</E>");
}

TEST_F(DomTest, InvalidElementNamesAreRefused) {
    // Each part around a colon has to be a name by itself, so "a:", ":a" and "a:1" fail, and a
    // second colon is never allowed. The prefix xmlns is reserved, though the plain name "xmlns"
    // is accepted further down. A lone surrogate is no character. The last name is given its
    // length because the constructor would otherwise stop at the NUL.
    const std::u16string bad[] = {u"",
                                  u"1abc",
                                  u"Printer 1",
                                  u"-x",
                                  u".x",
                                  u"a:b:c",
                                  u":a",
                                  u"a:",
                                  u"xmlns:p",
                                  u"a:1",
                                  u"tab\tname",
                                  u"a&b",
                                  u"<a>",
                                  u"a/b",
                                  u"a\"",
                                  u"\xD800x",
                                  std::u16string(u"a\0b", 3)};
    for (const std::u16string& name : bad) {
        SCOPED_TRACE(testing::Message() << "name of length " << name.size());
        DomElement element;
        EXPECT_EQ(doc.createElement(name, &element), XML_E_INVALID_NAME);
        EXPECT_FALSE(element) << "nothing is handed out";
        EXPECT_NE(TakeErrorDescription().find(u"not a valid XML element name"), std::u16string::npos);
    }
    // These lie just inside the rules: one colon with a valid name on both sides, letters beyond
    // ASCII, and a complete surrogate pair, which counts as one character.
    const std::u16string good[] = {u"Printer0001",    u"Bin_1",         u"a-b.c",  u"_x",
                                   u"dt:dt",          u"\u00E9t\u00E9", u"\u65E5", u"xmlns",
                                   u"Resolution0600", u"\xD800\xDC00"};
    for (const std::u16string& name : good) {
        DomElement element;
        EXPECT_EQ(doc.createElement(name, &element), S_OK);
        std::u16string tag;
        ASSERT_EQ(element.get_tagName(&tag), S_OK);
        EXPECT_EQ(tag, name);
    }
}

TEST_F(DomTest, AttributeNamesMustBeQualifiedNames) {
    DomElement element = Element(u"E");
    EXPECT_EQ(element.setAttribute(u"1x", Variant::Bstr(u"v")), XML_E_INVALID_NAME);
    EXPECT_EQ(element.setAttribute(u"a b", Variant::Bstr(u"v")), XML_E_INVALID_NAME);
    // A bad name and a bad value give different codes. No escape can express a NUL in XML, so the
    // value is refused here instead of spoiling the document later.
    EXPECT_EQ(element.setAttribute(u"ok", Variant::Bstr(std::u16string(u"a\0b", 3))), E_INVALIDARG);
    EXPECT_EQ(element.setAttribute(u"n", Variant::I4(-3)), S_OK) << "values are written in their text form";
    Variant value;
    ASSERT_EQ(element.getAttribute(u"n", &value), S_OK);
    EXPECT_EQ(value, Variant::Bstr(u"-3"));
    // A missing attribute is reported with S_FALSE, and the output is set to Null, so the old text
    // "-3" does not remain in it.
    EXPECT_EQ(element.getAttribute(u"missing", &value), S_FALSE);
    EXPECT_EQ(value.vt(), VT_NULL);
    EXPECT_EQ(element.removeAttribute(u"n"), S_OK);
    // Removing an attribute that is already gone does no harm and is told apart by S_FALSE.
    EXPECT_EQ(element.removeAttribute(u"n"), S_FALSE);
}

TEST_F(DomTest, FragmentsHandTheirChildrenOverInOrder) {
    DomDocumentFragment fragment;
    ASSERT_EQ(doc.createDocumentFragment(&fragment), S_OK);
    DOMNodeType type = NODE_INVALID;
    ASSERT_EQ(fragment.get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_DOCUMENT_FRAGMENT);
    // The names are out of alphabetical order on purpose, so that sorted output could not pass for
    // insertion order.
    for (const char16_t* name : {u"B", u"A", u"C"})
        ASSERT_EQ(fragment.appendChild(Element(name), nullptr), S_OK);
    DomElement root = Element(u"Root");
    DomNode returned;
    ASSERT_EQ(root.appendChild(fragment, &returned), S_OK);
    // The call hands back the node that was passed in, here the fragment, and not the children
    // that were moved.
    EXPECT_EQ(returned, fragment);
    VARIANT_BOOL hasChildren = VARIANT_TRUE;
    EXPECT_EQ(fragment.hasChildNodes(&hasChildren), S_FALSE);
    EXPECT_EQ(hasChildren, VARIANT_FALSE) << "the fragment is left empty";
    ASSERT_EQ(root.appendChild(fragment, nullptr), S_OK) << "an empty fragment adds nothing";
    ASSERT_EQ(doc.appendChild(root, nullptr), S_OK);
    EXPECT_EQ(Xml(), u"<Root><B/><A/><C/></Root>");
}

// A node has one parent at most. Appending it elsewhere takes it out of its old place first, so
// callers need not remove it and cannot get a copy this way.
TEST_F(DomTest, AppendingMovesANodeFromItsFormerPlace) {
    DomElement first = Element(u"First"), second = Element(u"Second"), child = Element(u"Child");
    ASSERT_EQ(first.appendChild(child, nullptr), S_OK);
    ASSERT_EQ(second.appendChild(child, nullptr), S_OK);
    std::u16string xml;
    ASSERT_EQ(first.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, u"<First/>");
    ASSERT_EQ(second.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, u"<Second><Child/></Second>");
    DomNode parent;
    ASSERT_EQ(child.get_parentNode(&parent), S_OK);
    EXPECT_EQ(parent, second);
    EXPECT_EQ(second.get_parentNode(&parent), S_FALSE) << "a node outside the tree has no parent";
    EXPECT_FALSE(parent);
}

TEST_F(DomTest, AppendingRefusesWhatATreeCannotHold) {
    DomElement outer = Element(u"Outer"), inner = Element(u"Inner");
    ASSERT_EQ(outer.appendChild(inner, nullptr), S_OK);
    // Either of these two appends would close a ring of parents and children, and a walk through
    // the tree would never end.
    EXPECT_EQ(inner.appendChild(outer, nullptr), XML_E_HIERARCHY) << "an ancestor below its descendant";
    EXPECT_EQ(outer.appendChild(outer, nullptr), XML_E_HIERARCHY) << "a node below itself";
    EXPECT_EQ(outer.appendChild(doc, nullptr), XML_E_HIERARCHY) << "a document below an element";
    EXPECT_EQ(outer.appendChild(DomNode(), nullptr), E_INVALIDARG);

    ASSERT_EQ(doc.appendChild(outer, nullptr), S_OK);
    EXPECT_EQ(doc.appendChild(Element(u"Second"), nullptr), XML_E_HIERARCHY) << "a second root element";
    // The rule against a second root does not count the node being moved, so appending the present
    // root again succeeds.
    EXPECT_EQ(doc.appendChild(outer, nullptr), S_OK) << "the root itself may be appended again";

    DomElement typed = Element(u"Typed");
    ASSERT_EQ(typed.put_dataType(u"string"), S_OK);
    ASSERT_EQ(typed.put_nodeTypedValue(Variant::Bstr(u"text")), S_OK);
    // A typed element holds a single value as text. A child element would leave it without a value
    // of its type.
    EXPECT_EQ(typed.appendChild(Element(u"X"), nullptr), XML_E_TYPED_ELEMENT_CONTENT);
    DomNode textNode;
    ASSERT_EQ(typed.get_firstChild(&textNode), S_OK);
    EXPECT_EQ(doc.appendChild(textNode, nullptr), XML_E_HIERARCHY) << "text at the top of a document";
    EXPECT_EQ(textNode.appendChild(Element(u"Y"), nullptr), XML_E_HIERARCHY) << "text has no children";

    DomDocument other;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, &other), S_OK);
    DomElement foreign;
    ASSERT_EQ(other.createElement(u"Foreign", &foreign), S_OK);
    // Nodes belong to the document that created them, and appending does not transfer them to
    // another one.
    EXPECT_EQ(outer.appendChild(foreign, nullptr), XML_E_WRONG_DOCUMENT);
    EXPECT_NE(TakeErrorDescription().find(u"another document"), std::u16string::npos);

    // A fragment that would break a rule moves none of its children.
    DomDocumentFragment fragment;
    ASSERT_EQ(doc.createDocumentFragment(&fragment), S_OK);
    ASSERT_EQ(fragment.appendChild(Element(u"Ok"), nullptr), S_OK);
    // This takes outer, with inner below it, out of the document and into the fragment. Appending
    // the fragment to inner would put outer below its own descendant. The first child, Ok, would
    // be allowed alone, so the length of 2 afterwards shows that all children are checked before
    // any is moved.
    ASSERT_EQ(fragment.appendChild(outer, nullptr), S_OK);
    EXPECT_EQ(inner.appendChild(fragment, nullptr), XML_E_HIERARCHY);
    LONG length = 0;
    DomNodeList list;
    ASSERT_EQ(fragment.get_childNodes(&list), S_OK);
    ASSERT_EQ(list.get_length(&length), S_OK);
    EXPECT_EQ(length, 2);
}

TEST_F(DomTest, DataTypesAreCheckedWhenSet) {
    DomElement element = Element(u"E");
    EXPECT_EQ(element.put_dataType(u"UI4"), XML_E_INVALID_DATATYPE) << "names are case-sensitive";
    EXPECT_NE(TakeErrorDescription().find(u"'UI4'"), std::u16string::npos);
    EXPECT_EQ(element.put_dataType(u"string2"), XML_E_INVALID_DATATYPE);
    Variant type;
    // The refused calls have left no type behind; the element still counts as untyped.
    EXPECT_EQ(element.get_dataType(&type), S_FALSE);

    ASSERT_EQ(element.put_nodeTypedValue(Variant::Bstr(u"abc")), S_OK);
    // Content that is already there has to fit the new type, and "abc" is no number. White space
    // around a number is ignored, which is why " 42 " passes below and reads back as 42.
    EXPECT_EQ(element.put_dataType(u"ui4"), DISP_E_TYPEMISMATCH) << "the present text is no ui4";
    ASSERT_EQ(element.put_nodeTypedValue(Variant::Bstr(u" 42 ")), S_OK);
    ASSERT_EQ(element.put_dataType(u"ui4"), S_OK);
    ASSERT_EQ(element.get_dataType(&type), S_OK);
    EXPECT_EQ(type, Variant::Bstr(u"ui4"));
    Variant value;
    ASSERT_EQ(element.get_nodeTypedValue(&value), S_OK);
    EXPECT_EQ(value, Variant::UI4(42));

    DomElement parent = Element(u"P");
    ASSERT_EQ(parent.appendChild(Element(u"C"), nullptr), S_OK);
    // The same rule as for appending to a typed element, met from the other side: an element that
    // has child elements cannot be given a type.
    EXPECT_EQ(parent.put_dataType(u"string"), XML_E_TYPED_ELEMENT_CONTENT);
}

TEST_F(DomTest, TypedValuesThatDoNotFitAreRefusedAndChangeNothing) {
    DomElement element = Element(u"E");
    ASSERT_EQ(element.put_dataType(u"ui4"), S_OK);
    ASSERT_EQ(element.put_nodeTypedValue(Variant::UI4(5)), S_OK);
    struct Case {
        Variant value;
        HRESULT expected;
    };
    // A value of the right kind but outside the range gives an overflow, as does 4294967296, which
    // is one more than a ui4 can hold. Text that is no number, binary data and Null give a type
    // mismatch.
    const Case cases[] = {
        {Variant::I4(-1), DISP_E_OVERFLOW},
        {Variant::UI8(4294967296ull), DISP_E_OVERFLOW},
        {Variant::Bstr(u"12a"), DISP_E_TYPEMISMATCH},
        {Variant::Bstr(u"99999999999"), DISP_E_OVERFLOW},
        {Bytes({1}), DISP_E_TYPEMISMATCH},
        {Variant::Null(), DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(element.put_nodeTypedValue(c.value), c.expected);
        EXPECT_NE(TakeErrorDescription(), u"<none>") << "a failure explains itself";
    }
    std::u16string xml;
    ASSERT_EQ(element.get_xml(&xml), S_OK);
    // The value set before the loop is still there, so each value was checked in full before the
    // old content was touched.
    EXPECT_EQ(xml, u"<E dt:dt=\"ui4\">5</E>");

    DomElement text = Element(u"T");
    ASSERT_EQ(text.put_dataType(u"string"), S_OK);
    // Even the string type has a limit: a NUL cannot be written in XML.
    EXPECT_EQ(text.put_nodeTypedValue(Variant::Bstr(std::u16string(u"a\0b", 3))), E_INVALIDARG);
}

TEST_F(DomTest, NodesReportTheirKindNameAndPlace) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(doc.loadXML(u"<?pi data?><r><!--c--><a/>t<![CDATA[<x>]]><?p q?></r>", &loaded), S_OK);
    ASSERT_EQ(loaded, VARIANT_TRUE);
    DomNodeList top;
    ASSERT_EQ(doc.get_childNodes(&top), S_OK);
    LONG length = 0;
    ASSERT_EQ(top.get_length(&length), S_OK);
    // The processing instruction before the root counts as a child of the document, beside the
    // root element.
    EXPECT_EQ(length, 2);

    DomElement root;
    ASSERT_EQ(doc.get_documentElement(&root), S_OK);
    DomNodeList list;
    ASSERT_EQ(root.get_childNodes(&list), S_OK);
    struct Expected {
        DOMNodeType type;
        std::u16string name;
    };
    const Expected expected[] = {{NODE_COMMENT, u"#comment"},
                                 {NODE_ELEMENT, u"a"},
                                 {NODE_TEXT, u"#text"},
                                 {NODE_CDATA_SECTION, u"#cdata-section"},
                                 {NODE_PROCESSING_INSTRUCTION, u"p"}};
    // The second pass shows that reset puts the list back before its first node. Without it
    // nextNode would go on answering S_FALSE after the end.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Expected& e : expected) {
            DomNode node;
            ASSERT_EQ(list.nextNode(&node), S_OK);
            DOMNodeType type = NODE_INVALID;
            std::u16string name;
            ASSERT_EQ(node.get_nodeType(&type), S_OK);
            ASSERT_EQ(node.get_nodeName(&name), S_OK);
            EXPECT_EQ(type, e.type);
            EXPECT_EQ(name, e.name);
            DomElement asElement;
            // A node of another kind does not offer the element interface, so code that walks a
            // mixed list has to check this result before it uses the element.
            EXPECT_EQ(node.QueryInterface(&asElement), type == NODE_ELEMENT ? S_OK : E_NOINTERFACE);
        }
        DomNode end;
        EXPECT_EQ(list.nextNode(&end), S_FALSE);
        EXPECT_FALSE(end);
        ASSERT_EQ(list.reset(), S_OK);
    }
    DomNode third;
    ASSERT_EQ(list.get_item(2, &third), S_OK);
    std::u16string text;
    ASSERT_EQ(third.get_text(&text), S_OK);
    EXPECT_EQ(text, u"t");
    // Positions run from 0 to 4 here. One outside that range, a negative one included, gives
    // S_FALSE and is not treated as a failure.
    EXPECT_EQ(list.get_item(5, &third), S_FALSE);
    EXPECT_EQ(list.get_item(-1, &third), S_FALSE);
    ASSERT_EQ(root.get_text(&text), S_OK);
    EXPECT_EQ(text, u"t<x>") << "text and CDATA, not comments or instructions";
    std::u16string name;
    ASSERT_EQ(doc.AsNode().get_nodeName(&name), S_OK);
    EXPECT_EQ(name, u"#document");
}

TEST_F(DomTest, NodesKeepTheirDocumentAlive) {
    DomElement element = Element(u"Kept");
    ASSERT_EQ(element.put_dataType(u"i2"), S_OK);
    // This drops the fixture's handle to the document. The element alone has to keep the shared
    // content alive, or the calls below would work on freed memory.
    doc = DomDocument();
    ASSERT_EQ(element.put_nodeTypedValue(Variant::I2(-300)), S_OK);
    std::u16string xml;
    ASSERT_EQ(element.get_xml(&xml), S_OK);
    EXPECT_EQ(xml, u"<Kept dt:dt=\"i2\">-300</Kept>");
}

// Setting a value replaces the text node and does not edit it. A handle to the old node keeps its
// old text but has no parent any more.
TEST_F(DomTest, ReplacedContentStaysValidOutsideTheTree) {
    DomElement element = Element(u"E");
    ASSERT_EQ(element.put_nodeTypedValue(Variant::Bstr(u"old")), S_OK);
    DomNode oldText;
    ASSERT_EQ(element.get_firstChild(&oldText), S_OK);
    ASSERT_EQ(element.put_nodeTypedValue(Variant::Bstr(u"new")), S_OK);
    std::u16string text;
    ASSERT_EQ(oldText.get_text(&text), S_OK);
    EXPECT_EQ(text, u"old");
    DomNode parent;
    EXPECT_EQ(oldText.get_parentNode(&parent), S_FALSE);
    ASSERT_EQ(element.get_text(&text), S_OK);
    EXPECT_EQ(text, u"new");
}

TEST_F(DomTest, DeepTreesAreSerialisedWithoutRecursion) {
    // Built from the leaf up, so that each append walks a short chain of ancestors.
    DomElement current = Element(u"d");
    ASSERT_EQ(current.put_nodeTypedValue(Variant::Bstr(u"leaf")), S_OK);
    // Each round wraps the tree so far in one more element. One stack frame for each of these
    // levels could exhaust the stack of a recursive serialiser.
    for (int i = 0; i < 100000; ++i) {
        DomElement parent = Element(u"d");
        ASSERT_EQ(parent.appendChild(current, nullptr), S_OK);
        current = parent;
    }
    ASSERT_EQ(doc.appendChild(current, nullptr), S_OK);
    const std::u16string xml = Xml();
    // There are 100000 wrappers and the innermost element, each 7 characters as <d></d>, and the 4
    // letters of "leaf": 700011 in all.
    EXPECT_EQ(xml.size(), 100001u * 7 + 4);
    EXPECT_EQ(xml.substr(0, 6), u"<d><d>");
    std::u16string text;
    ASSERT_EQ(current.get_text(&text), S_OK);
    EXPECT_EQ(text, u"leaf");
}

TEST_F(DomTest, FailuresLeaveErrorInformationNamingTheInterface) {
    DomElement element;
    ASSERT_EQ(doc.createElement(u"bad name", &element), XML_E_INVALID_NAME);
    ErrorInfoPtr info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    GUID guid;
    std::optional<std::u16string> source, description;
    info->GetGUID(&guid);
    info->GetSource(&source);
    info->GetDescription(&description);
    // The error names the interface that was called, which is the document's, although the call
    // was meant to produce an element.
    EXPECT_EQ(guid, IID_IXMLDOMDocument);
    EXPECT_TRUE(source.has_value() && !source->empty());
    EXPECT_EQ(description, u"'bad name' is not a valid XML element name.");

    // Old error information is planted so that the next line can show a successful call removing
    // it. Otherwise a caller could take it for the result of a later call.
    ReportErrorInfo(IID_NULL, u"stale", u"stale");
    ASSERT_EQ(doc.createElement(u"good", &element), S_OK);
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE) << "a DOM call starts by clearing older information";
}

// A handle that refers to nothing and a missing output pointer both give E_POINTER instead of a
// crash, so the handles can be called without a check beforehand.
TEST_F(DomTest, NullHandlesAndOutputsAnswerEPointer) {
    DomDocument none;
    DomElement element;
    std::u16string text;
    VARIANT_BOOL flag;
    EXPECT_EQ(none.createElement(u"a", &element), E_POINTER);
    EXPECT_EQ(none.get_xml(&text), E_POINTER);
    EXPECT_EQ(none.loadXML(u"<a/>", &flag), E_POINTER);
    EXPECT_EQ(element.get_tagName(&text), E_POINTER);
    EXPECT_EQ(element.appendChild(Element(u"x"), nullptr), E_POINTER);
    EXPECT_EQ(DomNodeList().reset(), E_POINTER);
    EXPECT_EQ(doc.get_xml(nullptr), E_POINTER);
    EXPECT_EQ(doc.createElement(u"a", nullptr), E_POINTER);
}

TEST(DomCreation, NeedsComOnTheCallingThreadAndTheDocumentClass) {
    HRESULT withoutCom = S_OK;
    // COM is started for each thread separately. A new thread that has not called CoInitialize
    // therefore gives the failing case whatever the main thread has done.
    std::thread worker([&withoutCom] {
        DomDocument document;
        withoutCom = CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, &document);
        EXPECT_FALSE(document);
    });
    worker.join();
    EXPECT_EQ(withoutCom, CO_E_NOTINITIALIZED);

    ASSERT_TRUE(SUCCEEDED(CoInitialize()));
    DomDocument document;
    // An interface id is not a class id, so no such class is found. The next call names the right
    // class but asks only for a separate server process, and this class is offered in-process.
    EXPECT_EQ(CoCreateInstance(IID_IXMLDOMDocument, nullptr, CLSCTX_ALL, &document), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_LOCAL_SERVER, &document),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, nullptr), E_POINTER);
    EXPECT_FALSE(document);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, &document), S_OK);
    EXPECT_TRUE(document);
    VARIANT_BOOL isAsync = VARIANT_FALSE;
    EXPECT_EQ(document.get_async(&isAsync), S_OK);
    EXPECT_EQ(isAsync, VARIANT_TRUE) << "async starts true, as the DOM's does";
    CoUninitialize();
}

} // namespace
} // namespace platform::xml
