// propset end to end: the built program run on files, its output, its exit status and its error
// lines.
#include "tests/winxml/WinXmlTestSupport.h"

#include "tests/support/Process.h"
#include "tests/winxml/StandardParsers.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace winxml_test {
namespace {

// Starts the built propset program as a separate process for each check and judges it from
// outside: exit status, the two output streams and the bytes of the files it leaves. The fixture
// gives a test a fresh folder holding example.json, Propset runs one command line and packs the
// result into this struct, and ExpectFailure builds on Propset for runs that must fail. Several
// tests chain runs, so a file written by one command is the input of the next, and such a step is
// asserted before the later ones rely on it.
struct Outcome {
    // Stays -1 when the program could not be started or did not exit by itself. The tests expect
    // 0, 1 or 2, so such a run cannot pass a status check.
    int status = -1;
    std::string out;
    std::string err;
};

// The example set in the JSON form, written by hand.
constexpr char kExampleJson[] = R"({
  "Count": {"type": "PT_UINT32", "value": 2},
  "Items": {"type": "PT_SET", "value": {
    "Item0001": {"type": "PT_SET", "value": {
      "Label": {"type": "PT_WSTRING", "value": "Front desk"},
      "Offset": {"type": "PT_INT32", "value": -5}}},
    "Item0002": {"type": "PT_SET", "value": {
      "Label": {"type": "PT_WSTRING", "value": "Back office & lab"},
      "Size": {"type": "PT_UINT64", "value": 8589934592},
      "Tag": {"type": "PT_BINARY", "value": "AQID"}}}}},
  "Version": {"type": "PT_STRING", "value": "1.0"}
})";

// kNamespace begins with a blank, so it can follow the element name directly. Any root name can be
// put before it in the same way, as the tests with "R" and "PrintersInfo" do.
const std::u16string kOpen = std::u16string(u"<Inventory") + kNamespace + u">";
const std::u16string kCount = u"<Count dt:dt=\"ui4\">2</Count>";
const std::u16string kVersion = u"<Version dt:dt=\"string\">1.0</Version>";

class PropsetToolTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // folder that does not exist.
    void SetUp() override {
        ASSERT_TRUE(m_folder.IsValid());
        WriteBytes(Path("example.json"), kExampleJson);
    }

    // The name is joined to the folder with "/", so an empty name gives the folder itself with a
    // slash at its end. The "is a folder" failure case depends on that.
    std::string Path(const std::string& name) const { return m_folder.Path(name); }

    // Runs propset with `arguments`: its exit status and what it wrote (line ends as on unix).
    Outcome Propset(const std::vector<std::string>& arguments) {
        const testsupport::ProcessResult result = testsupport::RunProgram(PROPSET_BINARY, arguments);
        Outcome run;
        // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
        // a function that returns an Outcome. The caller goes on with status -1 and empty texts.
        if (!result.started) {
            ADD_FAILURE() << result.err;
            return run;
        }
        run.status = result.exited ? result.exitCode : -1;
        // Only the two streams have their line ends unified. Files are compared through ReadBytes,
        // byte for byte.
        run.out = testsupport::UnixLineEnds(result.out);
        run.err = testsupport::UnixLineEnds(result.err);
        return run;
    }

    // A failure: `status` (1, or 2 for a wrong command line), nothing on standard output, one line on
    // standard error holding `words`.
    void ExpectFailure(const std::vector<std::string>& arguments, const std::string& words, int status = 1) {
        const Outcome run = Propset(arguments);
        // The arguments are joined only to label the messages, since one test calls this helper
        // many times and the failing command would otherwise be hard to find.
        std::string command;
        for (const std::string& argument : arguments)
            command += argument + " ";
        EXPECT_EQ(run.status, status) << command;
        EXPECT_EQ(run.out, "") << command;
        // Must stop here on an empty text: size() - 1 would wrap round to the value of npos, which
        // is also what find returns, and the one-line check below would pass with no error line at
        // all.
        ASSERT_FALSE(run.err.empty()) << command;
        // The first line break has to be the last character, which proves both that there is a
        // single line and that it is ended.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << command << "\n" << run.err;
        // rfind with start position 0 can only match at the very beginning, so this is a "starts
        // with" test.
        EXPECT_EQ(run.err.rfind("propset: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(words), std::string::npos) << command << "\n" << run.err;
    }

    TempFolder m_folder;
};

TEST_F(PropsetToolTest, WriteGivesTheInventoryFormAtEveryDepth) {
    // PT_WSTRING and PT_STRING both come out as dt "string", the ampersand is escaped, and the
    // base64 text AQID (bytes 1, 2, 3) appears unchanged.
    const std::u16string items = u"<Items><Item0001><Label dt:dt=\"string\">Front desk</Label><Offset "
                                 u"dt:dt=\"i4\">-5</Offset></Item0001>"
                                 u"<Item0002><Label dt:dt=\"string\">Back office &amp; lab</Label><Size "
                                 u"dt:dt=\"ui8\">8589934592</Size>"
                                 u"<Tag dt:dt=\"bin.base64\">AQID</Tag></Item0002></Items>";
    // No option, -1 and 4294967295 must all mean unlimited depth; the last two are the same 32-bit
    // pattern. Depth 0 omits the element of a child set altogether, while depth 1 writes it empty
    // as <Items/>. The cases also cover both spellings, "--depth N" and "--depth=N".
    const struct {
        std::vector<std::string> options;
        std::u16string text;
    } cases[] = {
        {{}, kOpen + kCount + items + kVersion + u"</Inventory>"},
        {{"--depth", "-1"}, kOpen + kCount + items + kVersion + u"</Inventory>"},
        {{"--depth=4294967295"}, kOpen + kCount + items + kVersion + u"</Inventory>"},
        {{"--depth", "0"}, kOpen + kCount + kVersion + u"</Inventory>"},
        {{"--depth", "1"}, kOpen + kCount + u"<Items/>" + kVersion + u"</Inventory>"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"write", "--root", "Inventory"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {Path("example.json"), Path("out.xml")});
        const Outcome run = Propset(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "");
        // UTF-16 little-endian, no byte-order mark.
        EXPECT_EQ(ReadBytes(Path("out.xml")), LittleEndianBytes(c.text)) << Narrow(c.text);
    }
}

TEST_F(PropsetToolTest, WriteUsesPrintersInfoAsDefaultRoot) {
    WriteBytes(Path("empty.json"), "{}");
    ASSERT_EQ(Propset({"write", Path("empty.json"), Path("out.xml")}).status, 0);
    // A set without entries gives a self-closing root that still carries the namespace
    // declaration.
    EXPECT_EQ(ReadBytes(Path("out.xml")),
              LittleEndianBytes(u"<PrintersInfo" + std::u16string(kNamespace) + u"/>"));
}

TEST_F(PropsetToolTest, ShowPrintsTheReadDocument) {
    ASSERT_EQ(Propset({"write", "--root", "Inventory", Path("example.json"), Path("out.xml")}).status, 0);
    const Outcome run = Propset({"show", Path("out.xml")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // What was written, under the root's name; text comes back as PT_WSTRING.
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(kExampleJson);
    // The XML form marks both string types as "string", so the narrow type cannot be recovered.
    // Version is the only PT_STRING of the example; the labels are PT_WSTRING from the start.
    expected["Version"]["type"] = "PT_WSTRING";
    // ordered_json keeps its entries in sequence and compares them so, which means the order of
    // the printed entries is checked as well as their content.
    EXPECT_EQ(nlohmann::ordered_json::parse(run.out),
              nlohmann::ordered_json({{"Inventory", {{"type", "PT_SET"}, {"value", expected}}}}));
}

// show wraps the content in an entry named after the root, and write must take that wrapper off
// again. For one-set.json the shown text is PrintersInfo around Printers around A: only
// PrintersInfo may be removed. Were it kept, again.xml would hold a second PrintersInfo element
// inside the root.
TEST_F(PropsetToolTest, WriteTakesBackWhatShowPrinted) {
    WriteBytes(Path("empty.json"), "{}");
    // A content whose one entry is a set under another name than the root stays content.
    WriteBytes(Path("one-set.json"), R"({"Printers": {"type": "PT_SET", "value": {
        "A": {"type": "PT_UINT32", "value": 1}}}})");
    const struct {
        std::vector<std::string> root;
        std::string json;
    } cases[] = {
        {{}, "example.json"},
        {{}, "empty.json"},
        {{}, "one-set.json"},
        {{"--root", "Inventory"}, "example.json"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> write{"write"};
        write.insert(write.end(), c.root.begin(), c.root.end());
        // Both writes get the same root option, because the wrapper is recognised by the name of
        // the root being written.
        std::vector<std::string> first = write, again = write;
        first.insert(first.end(), {Path(c.json), Path("first.xml")});
        ASSERT_EQ(Propset(first).status, 0) << c.json;
        const Outcome shown = Propset({"show", Path("first.xml")});
        ASSERT_EQ(shown.status, 0) << shown.err;
        WriteBytes(Path("shown.json"), shown.out);
        again.insert(again.end(), {Path("shown.json"), Path("again.xml")});
        const Outcome rewritten = Propset(again);
        EXPECT_EQ(rewritten.status, 0) << rewritten.err;
        // The two XML files are compared, not the JSON texts: Version changes from PT_STRING to
        // PT_WSTRING on the way, yet both give the same element.
        EXPECT_EQ(ReadBytes(Path("again.xml")), ReadBytes(Path("first.xml"))) << c.json;
    }
}

TEST_F(PropsetToolTest, EveryCommandPrintsItsUsageForHelpAndTouchesNoFile) {
    for (const char* command : {"show", "write", "filter", "report", "check-gpd", "diff", "reg-write",
                                "reg-read", "reg-set", "reg-delete"}) {
        for (const char* help : {"--help", "-h"}) {
            // The help option stands between two operands, so it has to win wherever it appears,
            // before any operand is opened or created.
            const Outcome run = Propset({command, Path("example.json"), help, Path("out.file")});
            EXPECT_EQ(run.status, 0) << command << " " << help << "\n" << run.err;
            EXPECT_EQ(run.err, "") << command;
            // The blank after the command name makes sure the whole name was printed and not just
            // a longer one that begins with it.
            EXPECT_EQ(run.out.rfind(std::string("usage: propset ") + command + " ", 0), 0u) << run.out;
            EXPECT_FALSE(std::filesystem::exists(Path("out.file"))) << command;
        }
    }
    // After "--" it is an operand like any other.
    const Outcome operand = Propset({"show", "--", "--help"});
    // Status 1 and not 2: the command line is accepted, and reading a file called "--help" is what
    // fails.
    EXPECT_EQ(operand.status, 1);
    EXPECT_EQ(operand.out, "");
    const Outcome version = Propset({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("propset ", 0), 0u) << version.out;
}

TEST_F(PropsetToolTest, FilterRemovesTheNamedEntriesAndCountsThem) {
    ASSERT_EQ(Propset({"write", "--root", "Inventory", Path("example.json"), Path("in.xml")}).status, 0);
    const Outcome run = Propset({"filter", "--exclude", "Items//Label", "--exclude=Count", "--exclude", "Tag",
                                 Path("in.xml"), Path("out.xml")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Items//Label matches in Item0001 and in Item0002, Count matches once at the top, and Tag,
    // given without a path, matches once inside Item0002: 2 + 1 + 1 = 4.
    EXPECT_EQ(run.out, "4\n");
    EXPECT_EQ(ReadBytes(Path("out.xml")),
              LittleEndianBytes(kOpen + u"<Items><Item0001><Offset dt:dt=\"i4\">-5</Offset></Item0001>" +
                                u"<Item0002><Size dt:dt=\"ui8\">8589934592</Size></Item0002></Items>" +
                                kVersion + u"</Inventory>"));
    // Without paths the document is written back as it was read.
    const Outcome unchanged = Propset({"filter", Path("in.xml"), Path("same.xml")});
    EXPECT_EQ(unchanged.out, "0\n");
    EXPECT_EQ(ReadBytes(Path("same.xml")), ReadBytes(Path("in.xml")));
}

TEST_F(PropsetToolTest, ChildSetWithBadNameIsLeftOutWithAWarning) {
    WriteBytes(Path("bad.json"),
               R"({"Good": {"type": "PT_SET", "value": {"v": {"type": "PT_UINT32", "value": 1}}},
        "Bad": {"type": "PT_SET", "value": {"two words": {"type": "PT_UINT32", "value": 1}}}})");
    const Outcome run = Propset({"write", "--root", "R", Path("bad.json"), Path("out.xml")});
    // A bad name inside a child set costs only that set, and the run still succeeds. The same name
    // directly in the top set makes the whole write fail, as badname.json shows in the failure
    // test.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "propset: warning: the set \"Bad\" is left out: \"two words\" is not an XML element name\n");
    EXPECT_EQ(ReadBytes(Path("out.xml")), LittleEndianBytes(u"<R" + std::u16string(kNamespace) +
                                                            u"><Good><v dt:dt=\"ui4\">1</v></Good></R>"));
}

TEST_F(PropsetToolTest, FilterKeepsWhatItCannotRewriteAndLosesNothing) {
    // A document held in a value whose name "a\u00D7b" the writer refuses: kept as it is, while
    // the filter removes the rest of what it was asked to.
    const std::string bad = "a\xC3\x97"
                            "b";
    // The backslashes survive into the text as JSON escapes for the quotes, since these pieces are
    // placed inside a JSON string. The XML file written directly further down needs plain quotes.
    const std::string ns = " xmlns:dt=\\\"urn:schemas-microsoft-com:datatypes\\\"";
    const std::string embedded = "<Doc" + ns + "><" + bad + " dt:dt=\\\"ui4\\\">1</" + bad +
                                 "><secret dt:dt=\\\"string\\\">pw</secret></Doc>";
    WriteBytes(Path("e.json"), R"({"Doc": {"type": "PT_WSTRING", "value": ")" + embedded +
                                   R"("}, "secret": {"type": "PT_WSTRING", "value": "top"}})");
    ASSERT_EQ(Propset({"write", "--root", "E", Path("e.json"), Path("e.xml")}).status, 0);
    const Outcome run = Propset({"filter", "--exclude", "secret", Path("e.xml"), Path("out.xml")});
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the outer "secret" is counted. The one in the embedded document stays, because that
    // document is kept whole.
    EXPECT_EQ(run.out, "1\n");
    const Outcome shown = Propset({"show", Path("out.xml")});
    const auto json = nlohmann::ordered_json::parse(shown.out);
    EXPECT_FALSE(json["E"]["value"].contains("secret"));
    // Parsing the escaped text as a JSON string undoes the escapes, giving the value as the file
    // should hold it.
    EXPECT_EQ(json["E"]["value"]["Doc"]["value"], nlohmann::ordered_json::parse(R"(")" + embedded + R"(")"));

    // A file whose own elements have such a name does not load: nothing is written, nothing lost.
    WriteBytes(Path("bad.xml"), "<Doc xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><Grp><" + bad +
                                    " dt:dt=\"ui4\">1</" + bad +
                                    "><keep dt:dt=\"ui4\">2</keep></Grp>"
                                    "<secret dt:dt=\"string\">pw</secret></Doc>");
    // Column 58 is the "<" of the refused element: the Doc start tag takes columns 1 to 52 and
    // <Grp> takes 53 to 57.
    ExpectFailure({"filter", "--exclude", "secret", Path("bad.xml"), Path("never.xml")},
                  "bad.xml: not well-formed XML: line 1, column 58: '" + bad +
                      "' is not a valid XML element name");
    EXPECT_FALSE(std::filesystem::exists(Path("never.xml")));
}

TEST_F(PropsetToolTest, WriteWarnsOnceOfCharactersXmlCannotHold) {
    WriteBytes(Path("control.json"), R"({"A": {"type": "PT_WSTRING", "value": "bell\u0007\r\n"},
        "B": {"type": "PT_STRING", "value": "\u001b[0m"}})");
    const Outcome run = Propset({"write", "--root", "R", Path("control.json"), Path("out.xml")});
    EXPECT_EQ(run.status, 0);
    // The bell and the escape character, in two different entries, add up to 2 in a single line.
    // Carriage return and line feed are not counted, as XML can hold them.
    EXPECT_EQ(run.err, "propset: warning: " + Path("out.xml") +
                           ": characters that XML cannot hold, written as U+FFFD: 2\n");
    // The carriage return is written as &#13; because an XML parser turns a literal CR LF into a
    // lone LF, which would lose it.
    EXPECT_EQ(ReadBytes(Path("out.xml")), LittleEndianBytes(u"<R" + std::u16string(kNamespace) +
                                                            u"><A dt:dt=\"string\">bell\uFFFD&#13;\n</A>" +
                                                            u"<B dt:dt=\"string\">\uFFFD[0m</B></R>"));
    // Needs python3 and xmllint on the machine: a parser that cannot be run counts as a complaint.
    EXPECT_EQ(standard_parsers::Complaints(Path("out.xml")), "");
}

TEST_F(PropsetToolTest, SetsNestedDeeperThanADocumentHoldsAreLeftOutWithAWarning) {
    // `levels` child sets "a" below the top set, one in the other, each set with a value.
    const auto nested = [](std::size_t levels) {
        const std::string value = "\"v\": {\"type\": \"PT_UINT32\", \"value\": 1}";
        std::string text;
        for (std::size_t i = 0; i < levels; ++i)
            text += "{" + value + ", \"a\": {\"type\": \"PT_SET\", \"value\": ";
        text += "{" + value + "}";
        // Two braces for each level, one for the "a" entry and one for the set that holds it.
        for (std::size_t i = 0; i < levels; ++i)
            text += "}}";
        return text;
    };
    // As `propset show` prints a document: the content as the root's entry.
    const auto shown = [&](std::size_t levels) {
        return "{\"R\": {\"type\": \"PT_SET\", \"value\": " + nested(levels) + "}}";
    };
    // 1022 levels is the deepest nesting kept, and the wrapper of the shown form does not use up a
    // level. The warning counts the sets cut off at the limit, not those inside them: with 100000
    // levels it still says 1, although that one set contains 98977 more.
    const struct {
        std::size_t levels;
        bool asShown;
        std::size_t written;
        bool warned;
    } cases[] = {{1022, false, 1022, false},
                 {1023, false, 1022, true},
                 {100000, false, 1022, true},
                 {1022, true, 1022, false},
                 {1023, true, 1022, true}};
    for (const auto& c : cases) {
        WriteBytes(Path("deep.json"), c.asShown ? shown(c.levels) : nested(c.levels));
        const Outcome run = Propset({"write", "--root", "R", Path("deep.json"), Path("deep.xml")});
        EXPECT_EQ(run.status, 0) << c.levels << ": " << run.err;
        EXPECT_EQ(run.err, c.warned
                               ? "propset: warning: " + Path("deep.json") +
                                     ": 1 set(s) nested more than 1022 levels below the top set left out\n"
                               : std::string())
            << c.levels;
        const std::string written = ReadBytes(Path("deep.xml"));
        const std::string open = LittleEndianBytes(u"<a>");
        std::size_t sets = 0;
        // The closing tags do not match because of their slash, so each hit is one set that was
        // opened.
        for (std::size_t at = written.find(open); at != std::string::npos; at = written.find(open, at + 1))
            ++sets;
        EXPECT_EQ(sets, c.written) << c.levels;
        // The deepest set written keeps its value.
        EXPECT_NE(written.find(LittleEndianBytes(u"<a><v dt:dt=\"ui4\">1</v></a>")), std::string::npos)
            << c.levels;
    }
}

TEST_F(PropsetToolTest, EveryFailureIsOneLineWithItsStatus) {
    WriteBytes(Path("broken.xml"), "<a><b></a>");
    WriteBytes(Path("value.xml"), "<R>text</R>");
    WriteBytes(Path("bad.json"), "{\"A\": ");
    WriteBytes(Path("wrong.json"), R"({"A": {"type": "PT_UINT32", "value": -1}})");
    WriteBytes(Path("badname.json"), R"({"two words": {"type": "PT_UINT32", "value": 1}})");
    const std::string json = Path("example.json");
    // The failing commands share this output path, so the single check at the end shows that none
    // of them created the file.
    const std::string out = Path("never.xml");
    ExpectFailure({}, "no command", 2);
    ExpectFailure({"frobnicate"}, "unknown command \"frobnicate\"", 2);
    ExpectFailure({"show"}, "usage: propset show FILE", 2);
    ExpectFailure({"show", "a", "b"}, "usage: propset show FILE", 2);
    ExpectFailure({"show", Path("missing.xml")}, "missing.xml: The file could not be read");
    ExpectFailure({"show", Path("broken.xml")}, "broken.xml: not well-formed XML: line 1, column");
    // An empty file name is still an operand, so this is a failed operation with status 1 and not
    // a usage error.
    ExpectFailure({"show", ""}, "the file name is empty");
    ExpectFailure({"write", json}, "usage: propset write", 2);
    ExpectFailure({"write", Path("missing.json"), out}, "missing.json: cannot be opened");
    ExpectFailure({"write", Path("bad.json"), out}, "bad.json: not valid JSON");
    ExpectFailure({"write", Path("wrong.json"), out},
                  "wrong.json: entry \"A\": \"value\" must be an integer");
    ExpectFailure({"write", Path("badname.json"), out}, "writing the document failed");
    ExpectFailure({"write", "--root", "no good", json, out}, "'no good' is not a valid XML element name");
    ExpectFailure({"write", "--depth", "deep", json, out}, "--depth must be a number", 2);
    // One more than 4294967295, the largest depth accepted, so it must be refused and not wrap
    // round to 0.
    ExpectFailure({"write", "--depth", "4294967296", json, out}, "--depth must be a number", 2);
    ExpectFailure({"write", "--colour", "red", json, out}, "unknown option --colour", 2);
    ExpectFailure({"write", json, out, "--root"}, "option --root needs a value", 2);
    // Path with an empty name is the test folder itself.
    ExpectFailure({"write", json, Path("")}, "is a folder");
    ExpectFailure({"write", json, Path("no/such/folder/out.xml")}, "cannot be created");
    ExpectFailure({"filter", Path("missing.xml"), out}, "missing.xml: The file could not be read");
    ExpectFailure({"filter", Path("value.xml"), out}, "holds a value, not entries");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PropsetToolTest, HelpListsEveryCommandAndRegistryCommandsAreHandedOn) {
    const Outcome help = Propset({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command :
         {"show", "write", "filter", "report", "check-gpd", "reg-write", "reg-read", "reg-set", "reg-delete"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    // Whatever the registry commands answer, the XML side does not take them for unknown commands.
    const Outcome registry = Propset({"reg-read"});
    // Only the wording is checked; the status of the registry command is left open.
    EXPECT_EQ(registry.err.find("lists the commands"), std::string::npos) << registry.err;
}

} // namespace
} // namespace winxml_test
