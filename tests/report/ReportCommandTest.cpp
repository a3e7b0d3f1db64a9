// propset report and check-gpd as a user runs them: the files they write, their exit status, and
// the one line a bad input gets, with no partial report left behind.
#include "tests/report/ReportTestSupport.h"

#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace report_test {
namespace {

// The system's text for a file that is not there, as a message quotes it (without its end).
std::string FileNotFoundText() {
    std::u16string text;
    // Asked of the system and not written out here, so the tests do not depend on its wording.
    platform::FormatSystemMessage(platform::ERROR_FILE_NOT_FOUND, text);
    // Takes the characters off in whatever order they come: a text that ends in a full stop,
    // carriage return and line feed loses all three.
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u'.'))
        text.pop_back();
    return platform::Utf16ToUtf8(text);
}

// Each test gets a fixture of its own and so a fresh folder, in which the commands run with
// relative file names.
class ReportCommand : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder to work in.
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }

    // A failure: status 1, nothing on standard output, one line on standard error that names
    // `file` and holds `fault`.
    void ExpectFailure(const Outcome& run, const std::string& file, const std::string& fault) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // An empty text has to stop here, since size() - 1 below would wrap around. The stop ends
        // this helper but not the test that called it.
        ASSERT_FALSE(run.err.empty());
        // The first line feed is also the last character, which means exactly one complete line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        // rfind from position 0 matches only at the very start, so nothing may come before the
        // program's name and the file.
        EXPECT_EQ(run.err.rfind("propset: " + file + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(fault), std::string::npos) << run.err;
    }

    TempFolder m_folder;
};

TEST_F(ReportCommand, WritesOneDocumentWithEveryPrinter) {
    WriteInventoryFile(Inventory({SampleRecord(u"Front desk"), SampleRecord(u"Back office")}),
                       m_folder.Path("nuvprintersdata.xml"));
    const Outcome run = RunPropset({"report", "nuvprintersdata.xml", "report.html"}, m_folder.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const std::string html = ReadBytes(m_folder.Path("report.html"));
    EXPECT_NE(html.find("<h2><bdi>Front desk</bdi></h2>"), std::string::npos);
    EXPECT_NE(html.find("<h2><bdi>Back office</bdi></h2>"), std::string::npos);
    EXPECT_NE(html.find("<code>nuvprintersdata.xml</code>: <span id=\"printer-count\">2</span> printers"),
              std::string::npos);
    // When the inventory was written: its file's time.
    EXPECT_NE(html.find("Inventory written <time datetime=\"20"), std::string::npos);
    // The same inventory gives the same bytes; nothing but the report is left in the folder.
    ASSERT_EQ(RunPropset({"report", "nuvprintersdata.xml", "again.html"}, m_folder.Path()).status, 0);
    // This holds because the time in the report is the inventory file's, which does not change
    // between the runs, and not the time of the run.
    EXPECT_EQ(ReadBytes(m_folder.Path("again.html")), html);
    // The full list of files also shows up anything temporary that a run leaves behind.
    EXPECT_EQ(m_folder.Files(),
              (std::vector<std::string>{"again.html", "nuvprintersdata.xml", "report.html"}));
}

TEST_F(ReportCommand, BadInventoriesGetOneLineAndNoReport) {
    PropertySet record = SampleRecord(u"P");
    // The XML stays well-formed; only the value is wrong, so the message can give the path of the
    // entry.
    record.Set("Copies", u"many");
    WriteInventoryFile(Inventory({record}), m_folder.Path("damaged.xml"));
    // Cut from damaged.xml, which has to be written first. The broken XML is reported before the
    // bad value could be.
    WriteBytes(m_folder.Path("truncated.xml"), ReadBytes(m_folder.Path("damaged.xml")).substr(0, 300));
    WriteBytes(m_folder.Path("other.xml"), "<Settings><Colour>blue</Colour></Settings>");
    WriteBytes(m_folder.Path("text.xml"), "not xml at all");
    WriteBytes(m_folder.Path("empty.xml"), "");
    const struct {
        const char* file;
        std::string fault;
    } cases[] = {
        {"damaged.xml", "PrintersInfo/Printers/Printer0000/Copies is \"many\", not a number"},
        {"truncated.xml", "not well-formed XML: line 1"},
        {"other.xml", "the root element is \"Settings\", not PrintersInfo: not an inventory"},
        {"text.xml", "not well-formed XML"},
        {"empty.xml", ""},
        {"missing.xml", FileNotFoundText()},
    };
    WriteBytes(m_folder.Path("report.html"), "the previous report");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Every inventory is tried twice: over a report that exists and towards one that does not.
        ExpectFailure(RunPropset({"report", c.file, "report.html"}, m_folder.Path()), c.file, c.fault);
        ExpectFailure(RunPropset({"report", c.file, "new.html"}, m_folder.Path()), c.file, c.fault);
        // An earlier report stays as it was; no new one is started.
        EXPECT_EQ(ReadBytes(m_folder.Path("report.html")), "the previous report");
        EXPECT_FALSE(std::filesystem::exists(m_folder.Path("new.html")));
    }
    EXPECT_EQ(m_folder.Files(), (std::vector<std::string>{"damaged.xml", "empty.xml", "other.xml",
                                                          "report.html", "text.xml", "truncated.xml"}));
}

// Here the inventory is sound, and the message has to name the output and not the input.
TEST_F(ReportCommand, AReportThatCannotBeWrittenNamesItsFileAndLeavesNothing) {
    WriteInventoryFile(Inventory({SampleRecord(u"P")}), m_folder.Path("in.xml"));
    ExpectFailure(RunPropset({"report", "in.xml", "no-folder/report.html"}, m_folder.Path()),
                  "no-folder/report.html", "cannot be created");
    ASSERT_TRUE(std::filesystem::create_directory(m_folder.Path("a-folder")));
    ExpectFailure(RunPropset({"report", "in.xml", "a-folder"}, m_folder.Path()), "a-folder", "is a folder");
    // The folder and the inventory are all that remains, so neither attempt left a partly written
    // file.
    EXPECT_EQ(m_folder.Files(), (std::vector<std::string>{"a-folder", "in.xml"}));
}

// Wrong usage has status 2, apart from the 1 of a command that ran and failed. The last case has
// the right number of arguments, so only the unknown option can give it away.
TEST_F(ReportCommand, WrongArgumentsGetTheUsageLine) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"report"},
                                                      {"report", "in.xml"},
                                                      {"report", "a", "b", "c"},
                                                      {"report", "--x", "b"}}) {
        const Outcome run = RunPropset(arguments, m_folder.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "propset: usage: propset report [--full] INVENTORY OUT.html\n");
    }
}

TEST_F(ReportCommand, CheckGpdPrintsFailuresAndSetsTheStatus) {
    PropertySet failing = SampleRecord(u"\\\\srv\\Lab");
    // The sample record has five fragments and this adds a sixth, a closing brace with nothing to
    // close. The second inventory so has 5 + 6 = 11 fragments.
    failing.Set("GPDDuplex", "}");
    WriteInventoryFile(Inventory({SampleRecord(u"Sound")}), m_folder.Path("nuvprintersdata.xml"));
    WriteInventoryFile(Inventory({SampleRecord(u"Sound"), failing}), m_folder.Path("failing.xml"));
    const Outcome sound = RunPropset({"check-gpd"}, m_folder.Path()); // the inventory of the folder
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.out, "1 printers, 5 GPD fragments checked, 0 failures\n");
    const Outcome run = RunPropset({"check-gpd", "failing.xml"}, m_folder.Path());
    // Failed checks are the command's result and go to standard output, though the status is 1.
    // Only an inventory that cannot be read gets the line on standard error.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "\\\\srv\\Lab: GPDDuplex: '}' without an open brace on line 1\n"
                       "2 printers, 11 GPD fragments checked, 1 failures\n");
    ExpectFailure(RunPropset({"check-gpd", "missing.xml"}, m_folder.Path()), "missing.xml",
                  FileNotFoundText());
}

} // namespace
} // namespace report_test
