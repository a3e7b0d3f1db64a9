// Reading documents back into sets: the round trip, the data types, sibling names, and documents that
// do not load.
#include "tests/winxml/WinXmlTestSupport.h"

namespace winxml_test {
namespace {

using ReaderTest = ComTest;

// The leading space lets this follow a tag name or another attribute directly, as in "<R" +
// kDatatypes + ">".
const std::u16string kDatatypes = u" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"";

// Without a child name the result is a set with one entry, named after the root. With a name it is
// the set stored under that name, or an invalid set when there is none. keepExisting matters only
// where sibling sets share a name.
PropertySet Read(const std::u16string& text, const char* childName = nullptr, bool keepExisting = false) {
    return PropertySetFromXml(text, childName, keepExisting);
}

// The content of a document whose root is R.
PropertySet Content(const std::u16string& content, bool keepExisting = false) {
    // Declares dt once on the root, so the content can use dt:dt freely. The content needs at
    // least one element that is stored: without one, R is read as a value, and asking for the set
    // "R" gives an invalid set.
    return Read(u"<R" + kDatatypes + u">" + content + u"</R>", "R", keepExisting);
}

// Writes one set holding each awkward value, reads it back and compares the whole listing, so an
// entry that is lost, added or changed in type shows up. The listing is in name order, whatever
// the order of the calls below.
TEST_F(ReaderTest, RoundTripKeepsEveryValueButTheListedOnes) {
    PropertySet deep;
    deep.Set("Leaf", std::int32_t{-7});
    PropertySet child;
    child.SetSet("Deep", deep);
    child.Set("Name", u"Tray 1 & 2 <upper>");
    // A valid set without entries and, on the next line, a default-constructed one: both are
    // written as an element without content, so nothing in the text tells them from an empty
    // string.
    child.SetSet("Empty", PropertySet(PropertySets::CreatePropertySet()));
    child.SetSet("NoSet", PropertySet());
    PropertySet set;
    // Holds 0, which would end a C string, and values above 127, which a signed char would turn
    // negative.
    const std::uint8_t bytes[] = {0, 1, 2, 250, 255};
    set.SetBinary("Bytes", bytes, sizeof bytes);
    // Zero bytes from a null pointer are still a binary value. The entry comes back as BINARY with
    // nothing after it, not as empty text like the sets without entries.
    set.SetBinary("NoBytes", nullptr, 0);
    set.SetSet("Child", child);
    set.Set("Int", std::int32_t{INT32_MIN});
    set.Set("Narrow", "8-bit text");
    SetPreserved(set, "Preserved", u"  spaced  ");
    set.Set("Printer0001", std::uint32_t{0xFFFFFFFF});
    set.Set("Big", std::uint64_t{~0ull});
    set.Set("Text", u"line one\nline two\ttab");
    set.Set("Control", u"bell\u0007 and escape\u001B");
    // The three characters outside ASCII take two, three and four bytes in the UTF-8 listing. The
    // expected literal is split before "ber" because b and e are hexadecimal digits and would
    // otherwise be read as part of the \xBC escape.
    set.Set("Wide", u"\u00FCber \u20AC \U0001F600");

    // The depth 0xFFFFFFFF lets the sets below Child be written too; with a small depth, Leaf
    // would not reach the text. Asking for "Root" takes the root's own level off the result.
    const PropertySet read = Read(PropertySetToXml(set, "Root", 0xFFFFFFFF), "Root", false);
    // PT_STRING and PT_WSTRING_PRESERVE come back as PT_WSTRING; sets without entries as empty text;
    // control characters, which XML cannot hold, as U+FFFD.
    EXPECT_EQ(Describe(read), "Big: UINT64 18446744073709551615\n"
                              "Bytes: BINARY 0 1 2 250 255\n"
                              "Child: SET\n"
                              "  Deep: SET\n"
                              "    Leaf: INT32 -7\n"
                              "  Empty: WSTRING \"\"\n"
                              "  Name: WSTRING \"Tray 1 & 2 <upper>\"\n"
                              "  NoSet: WSTRING \"\"\n"
                              "Control: WSTRING \"bell\xEF\xBF\xBD and escape\xEF\xBF\xBD\"\n"
                              "Int: INT32 -2147483648\n"
                              "Narrow: WSTRING \"8-bit text\"\n"
                              "NoBytes: BINARY\n"
                              "Preserved: WSTRING \"  spaced  \"\n"
                              "Printer0001: UINT32 4294967295\n"
                              "Text: WSTRING \"line one\\x0Aline two\\x09tab\"\n"
                              "Wide: WSTRING \"\xC3\xBC"
                              "ber \xE2\x82\xAC \xF0\x9F\x98\x80\"\n");
}

// A carriage return written as it stands would come back as a line feed: it is written as "&#13;".
TEST_F(ReaderTest, CarriageReturnsSurviveTheRoundTrip) {
    PropertySet set;
    // Holds a lone CR, a lone LF and a CR LF pair. XML parsers turn both the lone CR and the pair
    // into a single LF, so all three stay distinct only if each CR is written as a reference.
    set.Set("A", u"cr\rlf\ncrlf\r\nend");
    // Nothing but white space, which has to survive as the whole value of an element.
    SetPreserved(set, "B", u"\r\n");
    const PropertySet read = Read(PropertySetToXml(set, "R", 0), "R");
    EXPECT_EQ(Describe(read), "A: WSTRING \"cr\\x0Dlf\\x0Acrlf\\x0D\\x0Aend\"\n"
                              "B: WSTRING \"\\x0D\\x0A\"\n");
}

TEST_F(ReaderTest, DocumentIsOneEntryNamedAfterItsRoot) {
    // No child name is given, so the root stays as the outer entry. Depth 0 leaves out the nested
    // set Items, which is why only Count and Version are listed.
    EXPECT_EQ(Describe(Read(PropertySetToXml(ExampleSet(), "Inventory", 0))),
              "Inventory: SET\n  Count: UINT32 2\n  Version: WSTRING \"1.0\"\n");
    // A set without entries comes back as empty text under the root's name.
    EXPECT_EQ(Describe(Read(PropertySetToXml(PropertySet(), "PrintersInfo", 0))),
              "PrintersInfo: WSTRING \"\"\n");
    // So does a root without element children: its value, not a set.
    EXPECT_EQ(Describe(Read(u"<R dt:dt=\"ui4\"" + kDatatypes + u">12</R>")), "R: UINT32 12\n");
    // Without a dt:dt attribute the text is stored as a string.
    EXPECT_EQ(Describe(Read(u"<R>just text</R>")), "R: WSTRING \"just text\"\n");
    // A root of a type no set holds is left out: the document still loaded, so the set is empty,
    // not the null set of a document that does not load.
    const PropertySet real = Read(u"<R dt:dt=\"r4\"" + kDatatypes + u">1</R>");
    // Both checks are needed: an invalid set would mean that the document was refused, while a
    // valid empty one means that it loaded and had nothing to store.
    EXPECT_TRUE(real.IsValid());
    EXPECT_TRUE(real.IsEmpty());
}

// The small integer types and boolean all widen to INT32, ui1 and ui2 included since their largest
// values fit. Only ui4 and ui8 give unsigned entries. Reals, i8, dates and times leave no entry,
// yet the document still loads.
TEST_F(ReaderTest, DataTypesMapToStoredTypes) {
    struct Case {
        const char16_t* type;
        const char16_t* text;
        const char* expected; // "" when nothing is stored
    };
    // The integer rows mostly sit at the limit of their type, so a narrower or wrongly signed
    // conversion would change the number. White space inside base64 is skipped: "AQ ID\n" decodes
    // as AQID, the bytes 1 2 3. The hexadecimal "0aff" gives 10 and 255.
    const Case cases[] = {
        {u"i1", u"-128", "V: INT32 -128\n"},
        {u"i2", u"-32768", "V: INT32 -32768\n"},
        {u"i4", u"-2147483648", "V: INT32 -2147483648\n"},
        {u"int", u"42", "V: INT32 42\n"},
        {u"ui1", u"255", "V: INT32 255\n"},
        {u"ui2", u"65535", "V: INT32 65535\n"},
        {u"boolean", u"1", "V: INT32 1\n"},
        {u"boolean", u"true", "V: INT32 1\n"},
        {u"boolean", u"false", "V: INT32 0\n"},
        {u"ui4", u"4294967295", "V: UINT32 4294967295\n"},
        {u"ui8", u"18446744073709551615", "V: UINT64 18446744073709551615\n"},
        {u"string", u" padded ", "V: WSTRING \" padded \"\n"},
        {u"bin.base64", u"AQ ID\n", "V: BINARY 1 2 3\n"},
        {u"bin.hex", u"0aff", "V: BINARY 10 255\n"},
        {u"r4", u"1.5", ""},
        {u"r8", u"2.5", ""},
        {u"float", u"3", ""},
        {u"fixed.14.4", u"1.25", ""},
        {u"i8", u"-5", ""},
        {u"date", u"2024-02-29", ""},
        {u"dateTime", u"2024-02-29T10:11:12", ""},
        {u"dateTime.tz", u"2024-02-29T10:11:12+01:00", ""},
        {u"time", u"10:11:12", ""},
        {u"time.tz", u"10:11:12-05:00", ""},
    };
    for (const Case& c : cases) {
        // Keep gives R a stored child even when V is dropped. Without it, R would be read as text
        // and there would be no set "R" to compare.
        const PropertySet content =
            Content(u"<Keep>k</Keep><V dt:dt=\"" + std::u16string(c.type) + u"\">" + c.text + u"</V>");
        EXPECT_EQ(Describe(content), "Keep: WSTRING \"k\"\n" + std::string(c.expected)) << Narrow(c.type);
    }
}

TEST_F(ReaderTest, ElementWhoseChildrenAreAllDroppedIsReadAsItsText) {
    // Both r8 children are dropped, so Point has no entries to make a set of and falls back to its
    // text. That is the text of the children joined without a separator: "1.5" and "2" give
    // "1.52".
    const PropertySet content =
        Content(u"<Point><X dt:dt=\"r8\">1.5</X><Y dt:dt=\"r8\">2</Y></Point><Other>o</Other>");
    EXPECT_EQ(Describe(content), "Other: WSTRING \"o\"\nPoint: WSTRING \"1.52\"\n");
}

TEST_F(ReaderTest, SiblingsOfOneName) {
    // The names alternate S, V, S, V, so each repeated element has another one between it and its
    // double. A rule that looked only at direct neighbours would fail here.
    const std::u16string siblings = u"<S><Which>first</Which></S><V dt:dt=\"ui4\">1</V>"
                                    u"<S><Which>second</Which></S><V dt:dt=\"ui4\">2</V>";
    // Sets: keep-existing decides; values: the last one always wins.
    EXPECT_EQ(Describe(Content(siblings, true)), "S: SET\n  Which: WSTRING \"first\"\nV: UINT32 2\n");
    // With keepExisting false the later S is the one found, so Which reads "second". V is 2 in
    // both runs, as the flag has no say over values.
    EXPECT_EQ(Describe(Content(siblings, false)), "S: SET\n  Which: WSTRING \"second\"\nV: UINT32 2\n");
}

TEST_F(ReaderTest, FormattingAndMarkupBesideElementsAreSkipped) {
    // Puts a declaration, comments, a processing instruction, indentation and stray text around
    // the elements. In A the white space around 5 belongs to a number and is ignored; in B the
    // CDATA section gives its characters unchanged, so "<" needs no escape. The dt prefix is
    // declared again on Set, which changes nothing.
    const std::u16string text = u"<?xml version=\"1.0\"?>\n<!-- inventory -->\n<R" + kDatatypes +
                                u">\n  <Set xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\n"
                                u"    <?note x?><A dt:dt=\"ui4\">\n 5 \n</A>\n    stray text\n"
                                u"    <B><![CDATA[a < b]]></B>\n    <Empty></Empty>\n  </Set>\n</R>\n";
    EXPECT_EQ(Describe(Read(text, "R")),
              "Set: SET\n  A: UINT32 5\n  B: WSTRING \"a < b\"\n  Empty: WSTRING \"\"\n");
}

TEST_F(ReaderTest, ChildNameSelectsASetOfTheReadResult) {
    // Depth 1 writes the element for Items but not what is below it, so Items reads back as empty
    // text. At depth 0 it would be missing altogether.
    const std::u16string text = PropertySetToXml(ExampleSet(), "Inventory", 1);
    PropertySet content;
    ASSERT_TRUE(Read(text).GetSet("Inventory", content));
    EXPECT_EQ(Describe(content), "Count: UINT32 2\nItems: WSTRING \"\"\nVersion: WSTRING \"1.0\"\n");
    // Naming the root in the call must give the same set as reading the whole document and
    // fetching the entry by hand.
    EXPECT_EQ(Describe(Read(text, "Inventory")), Describe(content));
    EXPECT_FALSE(Read(text, "Items").IsValid()); // only the root's own level is searched
    // Names are matched with regard to case.
    EXPECT_FALSE(Read(text, "inventory").IsValid());
    EXPECT_FALSE(Read(u"<R>value</R>", "R").IsValid()); // a value is no set
}

TEST_F(ReaderTest, TextThatDoesNotLoadGivesNoSet) {
    // Covers text without a root, tags that do not match, two roots, a value that does not fit its
    // type, an unknown type, a document type with an entity, and an undefined entity. The typed
    // texts do not declare dt, but that alone does not stop a document from loading: "x" is
    // refused because it is no ui4.
    for (const char16_t* text : {u"", u"no markup", u"<a><b></a>", u"<a/><b/>", u"<a dt:dt=\"ui4\">x</a>",
                                 u"<a dt:dt=\"nonsense\">1</a>",
                                 u"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", u"<a>&undefined;</a>"}) {
        EXPECT_FALSE(Read(text).IsValid()) << Narrow(text);
        // Asking for a child must not change the outcome, even though "a" is the root's name in
        // most of these texts.
        EXPECT_FALSE(Read(text, "a").IsValid()) << Narrow(text);
    }
}

TEST_F(ReaderTest, FilesThatDoNotLoadGiveNoSetAndNoText) {
    TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    WriteBytes(folder.Path("broken.xml"), "<a><b></a>");
    // Four ways to fail: no such file, a file that does not parse, a folder instead of a file, and
    // an empty path. The text loader also answers with empty text for broken.xml, though its bytes
    // can be read, so it does not pass on text that is no document.
    for (const std::u16string& path : {folder.WidePath("missing.xml"), folder.WidePath("broken.xml"),
                                       platform::Utf8ToUtf16(folder.Path()), std::u16string()}) {
        EXPECT_FALSE(LoadPropertySetFromXmlFile(path.c_str()).IsValid()) << Narrow(path);
        EXPECT_EQ(LoadXmlTextFromFile(path.c_str()), u"") << Narrow(path);
    }
    // The null path stands apart from the loop because a std::u16string cannot be made from a null
    // pointer.
    EXPECT_FALSE(LoadPropertySetFromXmlFile(nullptr).IsValid());
    EXPECT_EQ(LoadXmlTextFromFile(nullptr), u"");
}

TEST_F(ReaderTest, InventoryFileReadsBackUnderPrintersInfo) {
    TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    PropertySet printer;
    printer.Set("PrinterName", u"Front desk");
    printer.Set("DriverVersion", std::uint32_t{3});
    PropertySet printers;
    printers.SetSet("Printer0000", printer);
    PropertySet root;
    root.SetSet("Printers", printers);
    // The full depth is needed because the printer's values lie two sets below the root.
    const std::u16string text = PropertySetToXml(root, "PrintersInfo", 0xFFFFFFFF);
    // The inventory's own form: UTF-16 little-endian without byte-order mark or declaration.
    WriteBytes(folder.Path("nuvprintersdata.xml"), LittleEndianBytes(text));

    const PropertySet read = LoadPropertySetFromXmlFile(folder.WidePath("nuvprintersdata.xml").c_str());
    EXPECT_EQ(Describe(read), "PrintersInfo: SET\n"
                              "  Printers: SET\n"
                              "    Printer0000: SET\n"
                              "      DriverVersion: UINT32 3\n"
                              "      PrinterName: WSTRING \"Front desk\"\n");
    // The text must come back character for character, which also shows that the byte order was
    // recognised without a mark.
    EXPECT_EQ(LoadXmlTextFromFile(folder.WidePath("nuvprintersdata.xml").c_str()), text);
}

} // namespace
} // namespace winxml_test
