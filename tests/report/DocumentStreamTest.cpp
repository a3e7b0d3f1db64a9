// The stream that reads a big document a record at a time: what it hands on is what reading the
// file whole gives, it stops for every file it cannot read with that certainty (a damaged one above
// all, wherever it is cut), and the commands built on it print what reading the file whole prints.
#include "tests/report/ReportTestSupport.h"

#include "general/propertysets/WinXml.h"
#include "platform/com/Apartment.h"
#include "platform/text/Utf.h"
#include "tools/propset/DocumentJson.h"
#include "tools/propset/DocumentStream.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace report_test {
namespace {

// Writes small XML inventories to a temporary folder and checks the stream against the whole-file
// reader. Text is put together from Value through Record, Printers and InventoryText, then turned
// into UTF-16 bytes, so a test controls each character and each byte of the file. The fixture's
// Streamed runs StreamDocumentFile into a DocumentJsonWriter and gives the JSON, or nothing when
// the stream stops. Tests of the stream compare that result with DocumentJsonText of the same file
// read whole. The last two tests run the propset commands on files and compare output, status and
// reports.
constexpr char16_t kNamespace[] = u" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"";

// Writes the low byte of each unit first, so '<' (U+003C) becomes 3C 00. No byte-order mark is
// added; the case that needs one puts it in front itself. A character outside the BMP is already
// two units here and comes out as four bytes.
std::string LittleEndian(const std::u16string& text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The text goes in as it stands, without escaping, so a caller can pass entities, a CDATA section
// or a comment as markup. Value(u"Copies", u"1", u"ui4") gives <Copies dt:dt="ui4">1</Copies>.
std::u16string Value(const std::u16string& name, const std::u16string& text,
                     const std::u16string& type = u"string") {
    return u"<" + name + u" dt:dt=\"" + type + u"\">" + text + u"</" + name + u">";
}

// A small record of the writer's form with the entries the report reads.
std::u16string Record(int number, const std::u16string& extra = u"") {
    // The digits follow a fixed "Printer000", so numbers 0 to 9 give names of equal length that
    // sort as the numbers do. 10 would give Printer00010, which sorts before Printer0002, and the
    // stream stops for records out of order.
    const std::u16string digits = platform::Utf8ToUtf16(std::to_string(number));
    const std::u16string name = u"Printer000" + digits;
    // The extra entries come last, after RawName, whatever their names. A Comment or Location
    // there is out of alphabetical order, yet the record still streams: order matters between
    // records and between the entries beside Printers, not inside a record. The Name mixes escaped
    // characters with a bare '>', which XML allows in text.
    return u"<" + name + u">" + Value(u"Copies", digits, u"ui4") +
           Value(u"GPDPaperSizes", u"*Option: A4 { *PrintableArea: PAIR(100, 100) }") +
           Value(u"Name", u"P" + digits + u" &amp; &lt;x&gt; > y") + Value(u"RawName", u"raw" + digits) +
           extra + u"</" + name + u">";
}

// The same units with the high byte first, so '<' becomes 00 3C. The stream has to refuse such a
// file, even though its text is the same as in the plain case.
std::string BigEndian(const std::u16string& text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

// The body goes in unescaped and no white space is added, so the file ends exactly at the '>' of
// the root's end tag. kNamespace begins with a space because it follows the root's name directly.
std::u16string InventoryText(const std::u16string& body, const std::u16string& root = u"PrintersInfo") {
    return u"<" + root + kNamespace + u">" + body + u"</" + root + u">";
}

std::u16string Printers(const std::u16string& records) {
    return u"<Printers>" + records + u"</Printers>";
}

// Gives levels + 1 elements in depth, as the value v is the innermost one. In a record,
// PrintersInfo, Printers and Printer0000 add three more: Nested(kXmlMaxElementDepth - 4) reaches
// exactly kXmlMaxElementDepth and must stream, while Nested(kXmlMaxElementDepth - 3) is one level
// too deep and must stop.
std::u16string Nested(std::size_t levels) {
    std::u16string text = Value(u"v", u"1", u"ui4");
    for (std::size_t i = 0; i < levels; ++i)
        text = u"<a>" + text + u"</a>";
    return text;
}

// Pieces of one unit and of an odd number of bytes cut every element and unit somewhere.
constexpr std::size_t kPieceSizes[] = {1, 7, 64, kDocumentStreamPieceBytes};

// Keeps COM initialised around each test. GoogleTest builds a new fixture object for each test, so
// no test sees files that another one wrote.
class DocumentStream : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no test runs without COM.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(platform::CoInitialize())); }
    void TearDown() override { platform::CoUninitialize(); }

    // The JSON text of the file as the stream gives it, or nothing when it stops.
    static std::optional<std::string> Streamed(const std::string& path, std::size_t pieceBytes) {
        // A new writer for each run: when the stream stops, the writer may already hold earlier
        // records, and these are dropped with it.
        DocumentJsonWriter writer;
        if (!StreamDocumentFile(path, kInventoryRecordLevel, writer, pieceBytes))
            return std::nullopt;
        std::string text;
        // The writer hands out its text in pieces, which make the JSON text only when joined in
        // order.
        for (const std::string& piece : writer.Finish())
            text += piece;
        return text;
    }

    TempFolder m_folder;
};

TEST_F(DocumentStream, GivesWhatReadingTheWholeFileGives) {
    {
        PropertySet content;
        // GetSet fetches the PrintersInfo set out of the inventory. PropertySetToXml below is
        // given the root's name separately, so it needs the set itself and not the one around it.
        report_test::Inventory({SampleRecord(u"Front desk"), SampleRecord(u"Back office")})
            .GetSet("PrintersInfo", content);
        content.Set("Version", std::uint32_t{3}); // an entry beside Printers
        // This file has to exist before the table of cases is built, because the last case reads
        // its bytes back while the table is being initialised.
        WriteBytes(m_folder.Path("writer.xml"),
                   LittleEndian(PropertySetToXml(content, "PrintersInfo", 0xFFFFFFFF)));
    }
    // Ascending numbers, since the stream stops for records in any other order.
    const std::u16string records = Record(0) + Record(1) + Record(2);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"plain", LittleEndian(InventoryText(Printers(records)))},
        {"byte-order mark", "\xFF\xFE" + LittleEndian(InventoryText(Printers(records)))},
        {"no namespace declaration",
         LittleEndian(u"<PrintersInfo>" + Printers(records) + u"</PrintersInfo>")},
        {"white space between elements and after the root",
         LittleEndian(u"<PrintersInfo" + std::u16string(kNamespace) + u">\r\n <Printers>\n  " + Record(0) +
                      u"\n\t" + Record(1) + u"\n </Printers>\n</PrintersInfo>\r\n ")},
        {"values and sets beside Printers",
         LittleEndian(InventoryText(Value(u"Alpha", u"1", u"ui4") + Printers(records) + u"<Zeta>" +
                                    Record(0) + u"</Zeta>"))},
        {"an empty root", LittleEndian(u"<PrintersInfo" + std::u16string(kNamespace) + u"/>")},
        {"a root with text", LittleEndian(InventoryText(u"text &amp; more"))},
        {"an empty Printers", LittleEndian(InventoryText(u"<Printers/>"))},
        {"Printers as a number", LittleEndian(InventoryText(Value(u"Printers", u"5", u"ui4")))},
        {"records that are values",
         LittleEndian(InventoryText(Printers(u"<Printer0000/>" + Value(u"Printer0001", u"x") + Record(2))))},
        {"an attribute with > and /",
         LittleEndian(InventoryText(
             Printers(u"<Printer0000 note=\"a>b/\">" + Value(u"Name", u"n/") + u"</Printer0000>")))},
        {"the deepest record a document holds",
         LittleEndian(InventoryText(
             Printers(u"<Printer0000>" + Nested(kXmlMaxElementDepth - 4) + u"</Printer0000>")))},
        {"texts beyond ASCII, bytes and space kept",
         LittleEndian(InventoryText(Printers(Record(0, Value(u"Location", u"B\u00FCro \u2603 \U0001D11E") +
                                                           Value(u"DevMode", u"AAECAw==", u"bin.base64") +
                                                           u"<Spaced xml:space=\"preserve\">  </Spaced>"))))},
        {"texts that JSON escapes",
         LittleEndian(InventoryText(
             Printers(Record(0, Value(u"Comment", u"q\" b\\ t\t &#1; &#8; &#12; &#13; &#31; \u007F /") +
                                    Value(u"Empty", u"") +
                                    u"<Set><Inner dt:dt=\"ui8\">18446744073709551615</Inner>"
                                    u"<Negative dt:dt=\"i4\">-2147483648</Negative></Set>"))))},
        {"a long record",
         LittleEndian(InventoryText(Printers(Record(0, Value(u"Text", std::u16string(300000, u'x'))))))},
        {"the writer's own form", ReadBytes(m_folder.Path("writer.xml"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_folder.Path("document.xml");
        WriteBytes(path, c.bytes);
        // The expected text comes from the whole-file reader, not from a literal. The test
        // therefore proves that the two ways agree, also on details such as white space, merged
        // text and number types.
        const PropertySet whole = LoadPropertySetFromXmlFile(platform::Utf8ToUtf16(path).c_str());
        // Each case here has to be a document that the whole-file reader accepts; otherwise there
        // would be nothing to compare the stream with.
        ASSERT_TRUE(whole.IsValid());
        const std::string expected = DocumentJsonText(whole);
        for (const std::size_t pieceBytes : kPieceSizes)
            EXPECT_EQ(Streamed(path, pieceBytes), expected) << pieceBytes;
    }
}

// The cases fall into sound documents, which are left to the whole-file reader, and damaged ones.
// Streamed gives nothing for both, so the stream itself does not tell them apart. Some cases are
// close neighbours of ones that do stream: xml:space="preserve" is accepted on an entry in a
// record, but not on Printers.
TEST_F(DocumentStream, StopsForWhatItCannotReadWithCertainty) {
    const std::u16string records = Record(0) + Record(1);
    const std::string plain = LittleEndian(InventoryText(Printers(records)));
    std::string loneSurrogate = plain;
    // Overwrites the 'r' of Record(1)'s raw name with the bytes 00 D8, which is U+D800, a high
    // surrogate. The 'a' after it is no low surrogate, so the unit stands alone while the length
    // and all tags stay as they were. The length 2 is given because the literal begins with a zero
    // byte, which would otherwise end the string at once.
    loneSurrogate.replace(loneSurrogate.find(LittleEndian(u"raw1")), 2, std::string("\x00\xD8", 2));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // Well-formed, but read whole: the whole reader decides, and orders and merges the entries.
        {"records out of order", LittleEndian(InventoryText(Printers(Record(1) + Record(0))))},
        {"a record twice",
         LittleEndian(InventoryText(Printers(Record(1) + Record(1, Value(u"Comment", u"2")))))},
        {"entries beside Printers out of order",
         LittleEndian(InventoryText(Value(u"Zeta", u"1") + Printers(records)))},
        {"a comment between records",
         LittleEndian(InventoryText(Printers(Record(0) + u"<!-- c -->" + Record(1))))},
        {"a comment in a record", LittleEndian(InventoryText(Printers(Record(0, u"<!-- c -->"))))},
        {"a CDATA section",
         LittleEndian(InventoryText(Printers(Record(0, Value(u"Comment", u"<![CDATA[x]]>")))))},
        {"another namespace for dt",
         LittleEndian(u"<PrintersInfo xmlns:dt=\"urn:other\">" + Printers(records) + u"</PrintersInfo>")},
        {"space kept above the records",
         LittleEndian(InventoryText(u"<Printers xml:space=\"preserve\">" + records + u"</Printers>"))},
        {"white space inside a tag above the records",
         LittleEndian(InventoryText(u"<Printers >" + records + u"</Printers >"))},
        {"text beside the records",
         LittleEndian(InventoryText(u"<Printers>words" + records + u"</Printers>"))},
        {"a record of a type that no set holds",
         LittleEndian(InventoryText(Printers(Value(u"Printer0000", u"1.5", u"r8"))))},
        {"UTF-8 with a declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                                         platform::Utf16ToUtf8(InventoryText(Printers(records)))},
        {"UTF-8", platform::Utf16ToUtf8(InventoryText(Printers(records)))},
        // Damaged: the whole reader names the fault.
        {"a wrong end tag above the records", LittleEndian(u"<PrintersInfo>" + std::u16string(u"<Printers>") +
                                                           records + u"</Printer></PrintersInfo>")},
        {"a wrong end tag in a record",
         LittleEndian(InventoryText(Printers(u"<Printer0000>" + Value(u"Name", u"a") + u"</Printer0001>")))},
        {"an unknown entity",
         LittleEndian(InventoryText(Printers(Record(0, Value(u"Comment", u"&bogus;")))))},
        {"a record nested deeper than a document holds",
         LittleEndian(InventoryText(
             Printers(u"<Printer0000>" + Nested(kXmlMaxElementDepth - 3) + u"</Printer0000>")))},
        {"an element after the root", plain + LittleEndian(u"<x/>")},
        {"text after the root", plain + LittleEndian(u"x")},
        {"a byte after the last unit", plain + " "},
        {"a lone surrogate", loneSurrogate},
        {"UTF-16 big-endian", BigEndian(InventoryText(Printers(records)))},
        {"an empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(m_folder.Path("document.xml"), c.bytes);
        for (const std::size_t pieceBytes : kPieceSizes)
            EXPECT_EQ(Streamed(m_folder.Path("document.xml"), pieceBytes), std::nullopt) << pieceBytes;
    }
    // A path that cannot be read as a file has to give the same refusal as a bad document: a
    // missing file, the folder itself and an empty path.
    EXPECT_EQ(Streamed(m_folder.Path("missing.xml"), kDocumentStreamPieceBytes), std::nullopt);
    EXPECT_EQ(Streamed(m_folder.Path(), kDocumentStreamPieceBytes), std::nullopt);
    EXPECT_EQ(Streamed("", kDocumentStreamPieceBytes), std::nullopt);
}

TEST_F(DocumentStream, AFileCutAnywhereStops) {
    // Nothing follows the root's end tag, so every shorter prefix is incomplete. With white space
    // at the end, the longest prefixes would still be whole documents and would rightly stream.
    const std::string whole = LittleEndian(InventoryText(Printers(Record(0) + Record(1) + Record(2))));
    // Goes up one byte at a time, so odd sizes split a UTF-16 unit. Size 0 is the empty file, and
    // the full size is left out because that file is sound.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        WriteBytes(m_folder.Path("cut.xml"), whole.substr(0, size));
        // Cut inside a record, between records, in a tag above them, in a unit.
        for (const std::size_t pieceBytes : {std::size_t{7}, kDocumentStreamPieceBytes})
            ASSERT_EQ(Streamed(m_folder.Path("cut.xml"), pieceBytes), std::nullopt)
                << size << " " << pieceBytes;
    }
    // The uncut file has to stream with the same small pieces; this shows that the refusals above
    // come from the cut and not from the content.
    WriteBytes(m_folder.Path("cut.xml"), whole);
    EXPECT_NE(Streamed(m_folder.Path("cut.xml"), 7), std::nullopt);
}

// show, check-gpd, report, export and summary on an inventory that streams and on the same inventory in
// UTF-8, which is read whole: the same output, byte for byte, and the same status.
TEST_F(DocumentStream, CommandsPrintTheSameWhetherTheFileStreamsOrIsReadWhole) {
    // The features text opens a brace that it never closes and gives *DefaultOption twice, so the
    // commands, check-gpd above all, are compared on more than sound GPD text.
    PropertySet failing = SampleRecord(u"Failing");
    failing.Set("GPDFeatures", u"*Feature: Duplex {\n*DefaultOption: A\n*DefaultOption: B\n");
    // The record without a RawName goes into an inventory of its own. The test does not fix what
    // the commands make of it, only that both ways of reading lead to the same result.
    PropertySet noRawName = SampleRecord(u"No raw name");
    noRawName.Remove("RawName");
    PropertySet content;
    report_test::Inventory({SampleRecord(u"Front desk"), failing, SampleRecord(u"Back office")})
        .GetSet("PrintersInfo", content);
    content.Set("Version", std::uint32_t{3});
    PropertySet broken;
    report_test::Inventory({SampleRecord(u"Front desk"), noRawName}).GetSet("PrintersInfo", broken);

    // The last document has sound content under a root that is not PrintersInfo. It still streams,
    // as asserted below, so the commands have to turn it down in the same words on both paths.
    const std::pair<PropertySet, const char*> documents[] = {
        {content, "PrintersInfo"}, {broken, "PrintersInfo"}, {content, "Settings"}};
    for (const auto& [set, root] : documents) {
        std::filesystem::create_directories(m_folder.Path("streamed"));
        std::filesystem::create_directories(m_folder.Path("whole"));
        // Both files have the same name in separate folders, and each command runs in one of them
        // with the same relative arguments. A file name in the output can then cause no
        // difference.
        const std::string streamed = m_folder.Path("streamed/inventory.xml");
        const std::string whole = m_folder.Path("whole/inventory.xml");
        WriteBytes(streamed, LittleEndian(PropertySetToXml(set, root, 0xFFFFFFFF)));
        SavePropertySetToXmlFile(set, platform::Utf8ToUtf16(whole).c_str(), root, 0xFFFFFFFF);
        // The two files are written one after the other, so their times could differ, and so could
        // any output that shows them.
        std::filesystem::last_write_time(whole, std::filesystem::last_write_time(streamed));
        // Makes sure that one file really streams and the other does not. If both took the same
        // path, the comparisons below would pass without proving anything.
        ASSERT_NE(Streamed(streamed, kDocumentStreamPieceBytes), std::nullopt);
        ASSERT_EQ(Streamed(whole, kDocumentStreamPieceBytes), std::nullopt);

        SCOPED_TRACE(root);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"show", "inventory.xml"},
              {"check-gpd", "inventory.xml"},
              {"report", "inventory.xml", "report.html"},
              {"report", "--full", "inventory.xml", "report.html"},
              {"export", "--json", "inventory.xml"},
              {"export", "--papers", "inventory.xml"},
              {"summary", "--width", "100", "inventory.xml"}}) {
            SCOPED_TRACE(::testing::PrintToString(arguments));
            // Clears the reports of the previous arguments. A command that failed to write its
            // report would otherwise be compared by the old ones.
            std::filesystem::remove(m_folder.Path("streamed/report.html"));
            std::filesystem::remove(m_folder.Path("whole/report.html"));
            const Outcome a = RunPropset(arguments, m_folder.Path("streamed"));
            const Outcome b = RunPropset(arguments, m_folder.Path("whole"));
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.out, b.out);
            EXPECT_EQ(a.err, b.err);
            EXPECT_EQ(ReadBytes(m_folder.Path("streamed/report.html")),
                      ReadBytes(m_folder.Path("whole/report.html")));
        }
        std::filesystem::remove_all(m_folder.Path("streamed"));
        std::filesystem::remove_all(m_folder.Path("whole"));
    }
}

// A big inventory damaged near its end: nothing printed, no report, one line naming the fault, as
// when the file is read whole; a damaged record after many sound ones fails the report the same way.
TEST_F(DocumentStream, ADamagedEndPrintsNothingOfWhatCameBefore) {
    std::u16string records;
    for (int i = 0; i < 200; ++i) {
        // Numbers 1000 to 1199 all have four digits, so the names are in sorted order and the
        // order of the records gives the stream no reason to stop.
        const std::u16string digits = platform::Utf8ToUtf16(std::to_string(1000 + i));
        records += u"<Printer" + digits + u">" + Value(u"Name", u"P" + digits) +
                   Value(u"RawName", u"P" + digits) + Value(u"GPDFeatures", u"*Feature: A { }") +
                   u"</Printer" + digits + u">";
    }
    const std::string sound = LittleEndian(InventoryText(Printers(records)));
    // 60 bytes are 30 UTF-16 units. The end tags of Printers and PrintersInfo take 11 + 15 = 26,
    // so the other four come off the last record's end tag, leaving "</Printer1". The 199 records
    // before it are complete.
    WriteBytes(m_folder.Path("cut.xml"), sound.substr(0, sound.size() - 60));
    // This file is well-formed and its last name sorts after the others. The fault is in the
    // value: Copies holds a word where a number belongs, which shows only when that record is
    // read.
    WriteBytes(m_folder.Path("late.xml"),
               LittleEndian(InventoryText(Printers(records + u"<Printer9999>" + Value(u"Copies", u"many") +
                                                   Value(u"Name", u"Late") + Value(u"RawName", u"Late") +
                                                   u"</Printer9999>"))));
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"show", "cut.xml"},
                                                      {"check-gpd", "cut.xml"},
                                                      {"report", "cut.xml", "r.html"},
                                                      {"report", "late.xml", "r.html"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const Outcome run = RunPropset(arguments, m_folder.Path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The first line break has to be the last character, which means one line. An empty text
        // would pass too, since npos equals 0 - 1, but the search below then fails.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find(arguments[1] == "late.xml"
                                   ? "late.xml: PrintersInfo/Printers/Printer9999/Copies is"
                                   : "cut.xml: not well-formed XML: line 1"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(m_folder.Path("r.html")));
    }
}

} // namespace
} // namespace report_test
