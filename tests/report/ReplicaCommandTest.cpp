// propset ppd as a user runs it: a PPD per printer that CUPS's own checker passes, file names that
// stay in the folder, and bad input that gets one line and leaves no file.
#include "tests/report/ReportTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace report_test {
namespace {

namespace fs = std::filesystem;

// The tests run propset ppd inside a temporary folder, so that the names on the command line and
// in its output are relative, then check the exit status, both outputs and the files left behind.
// SetUp writes the inventory that most runs read, and tests add links or damaged inventories of
// their own beside it. Googletest builds a new fixture for each test, so a ppds folder made by one
// is not met by the next.
class PpdCommand : public ::testing::Test {
protected:
    // "Lab/2" and "Lab:2" both come down to Lab_2 as a file name, so the second has to get a
    // number.
    void SetUp() override {
        WriteInventoryFile(
            Inventory({SampleRecord(u"Front desk"), SampleRecord(u"Lab/2"), SampleRecord(u"Lab:2")}),
            m_folder.Path("inventory.xml"));
    }

    TempFolder m_folder;
};

TEST_F(PpdCommand, WritesOnePpdPerPrinterNamedSafelyAndDistinctly) {
    const Outcome run = RunPropset({"ppd", "inventory.xml", "ppds"}, m_folder.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Front desk: ppds/Front_desk.ppd\nLab/2: ppds/Lab_2.ppd\nLab:2: ppds/Lab_2-2.ppd\n");
    EXPECT_EQ(fs::exists(m_folder.Path("ppds/Lab_2.ppd")) + fs::exists(m_folder.Path("ppds/Lab_2-2.ppd")), 2);
    // Only the printers named.
    const Outcome one = RunPropset({"ppd", "inventory.xml", "one", "Lab:2"}, m_folder.Path());
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "Lab:2: one/Lab_2.ppd\n");
}

TEST_F(PpdCommand, EveryPpdPassesCupsTestPpd) {
    // The shell tells by its exit status whether the checker is installed; without it the test is
    // skipped, not failed.
    if (std::system("command -v cupstestppd >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cupstestppd (cups-client) is not installed";
    ASSERT_EQ(RunPropset({"ppd", "inventory.xml", "ppds"}, m_folder.Path()).status, 0);
    for (const char* name : {"Front_desk.ppd", "Lab_2.ppd", "Lab_2-2.ppd"}) {
        const std::string command =
            "cupstestppd -W none '" + m_folder.Path("ppds/") + name + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }
}

TEST_F(PpdCommand, ALinkPlantedInTheFolderIsReplacedNotFollowed) {
    fs::create_directory(m_folder.Path("ppds"));
    WriteBytes(m_folder.Path("elsewhere.txt"), "keep me");
    std::error_code error;
    // The form with an error code does not throw, so a system that refuses links leads to a skip.
    fs::create_symlink(m_folder.Path("elsewhere.txt"), m_folder.Path("ppds/Front_desk.ppd"), error);
    if (error)
        GTEST_SKIP() << "this system makes no symbolic links here: " << error.message();
    // This link points to a file that does not exist: writing through it would create nowhere.txt,
    // which is checked below.
    fs::create_symlink(m_folder.Path("nowhere.txt"), m_folder.Path("ppds/Lab_2.ppd"));
    ASSERT_EQ(RunPropset({"ppd", "inventory.xml", "ppds"}, m_folder.Path()).status, 0);
    EXPECT_EQ(ReadBytes(m_folder.Path("elsewhere.txt")), "keep me");
    EXPECT_FALSE(fs::exists(m_folder.Path("nowhere.txt")));
    EXPECT_FALSE(fs::is_symlink(m_folder.Path("ppds/Front_desk.ppd")));
    // With 0 as the start, rfind finds the text at the very beginning or not at all.
    EXPECT_EQ(ReadBytes(m_folder.Path("ppds/Front_desk.ppd")).rfind("*PPD-Adobe", 0), 0u);
}

TEST_F(PpdCommand, BadInputGetsOneLineAndNoFile) {
    PropertySet noPapers = SampleRecord(u"Empty");
    noPapers.SetSet("PaperSizes", PropertySet());
    noPapers.SetSet("PaperNames", PropertySet());
    // The good printer comes first, so a command that wrote as it went would leave its PPD before
    // it met the one without papers.
    WriteInventoryFile(Inventory({SampleRecord(u"Good"), noPapers}), m_folder.Path("nopapers.xml"));
    PropertySet damaged = SampleRecord(u"P");
    damaged.Set("Copies", u"many");
    WriteInventoryFile(Inventory({damaged}), m_folder.Path("damaged.xml"));
    WriteBytes(m_folder.Path("other.xml"), "<Settings><Colour>blue</Colour></Settings>");
    WriteBytes(m_folder.Path("a-file"), "");
    const struct {
        std::vector<std::string> arguments;
        std::string fault;
    } cases[] = {
        {{"ppd", "nopapers.xml", "out"}, "nopapers.xml: Printer0001 (Empty) has no papers"},
        {{"ppd", "damaged.xml", "out"}, "damaged.xml: PrintersInfo/Printers/Printer0000/Copies is \"many\""},
        {{"ppd", "other.xml", "out"}, "other.xml: the root element is \"Settings\", not PrintersInfo"},
        {{"ppd", "missing.xml", "out"}, "missing.xml: "},
        {{"ppd", "inventory.xml", "out", "Nobody"}, "inventory.xml: no printer named \"Nobody\""},
        {{"ppd", "inventory.xml", "a-file"}, "a-file: is not a folder"},
        {{"ppd", "inventory.xml"}, "usage: propset ppd"},
        {{"ppd", "--all", "inventory.xml", "out"}, "usage: propset ppd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const Outcome run = RunPropset(c.arguments, m_folder.Path());
        // A wrong command line is 2, as for every command.
        EXPECT_EQ(run.status, c.fault.rfind("usage:", 0) == 0 ? 2 : 1);
        EXPECT_EQ(run.out, "");
        // The first line feed must be the last character, which makes it one line. With no output
        // both sides are the largest size_t and still agree; the search for the fault below rules
        // that out.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
    }
    // Checked after all the cases, as those that name this folder share it: not even an empty one
    // may be left.
    EXPECT_FALSE(fs::exists(m_folder.Path("out")));
}

} // namespace
} // namespace report_test
