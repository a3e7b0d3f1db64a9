// The collection run through the real program, on printer descriptions written by the tests.
#include "HarvestorRun.h"

#include "platform/text/Utf.h"
#include "tests/support/System.h"

#include "tests/support/Process.h"
#include "tests/winxml/StandardParsers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;
using PropertySets::PropertySet;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

// Both brace levels matter: nlohmann::json reads a braced list as an object when its items are
// pairs that begin with a string, so the result is {"printers": [...]}. An empty vector gives an
// empty array under that key.
json Fixture(std::vector<json> printers) {
    return {{"printers", printers}};
}

// The result of GetString is ignored and the text starts empty, so an empty answer alone does not
// prove that a value is stored. Tests that need a value to be absent ask GetType for PT_NONE
// instead.
std::u16string Text(const PropertySet& set, const char* name) {
    std::u16string text;
    set.GetString(name, text);
    return text;
}

// The odd start value keeps a number that was not read from passing for a real one. Without it, a
// check such as Staple being 0 would also succeed on a record that holds no Staple.
std::uint32_t Number(const PropertySet& set, const char* name) {
    std::uint32_t value = 0xDEADBEEF;
    set.Get(name, value);
    return value;
}

// The answer of GetSet is ignored. Callers tell a missing child by calling IsValid on the set they
// get back, as the tests of runs that record nothing do.
PropertySet Child(const PropertySet& set, const char* name) {
    PropertySet child;
    set.GetSet(name, child);
    return child;
}

// The names come in the order of the cursor, which has to be advanced once before it stands on the
// first entry. Expected lists in the tests are therefore in text order, with Paper_10 before
// Paper_9.
std::vector<std::string> Names(const PropertySet& set) {
    std::vector<std::string> names;
    for (auto cursor = set.GetCursor(); cursor.Next();)
        names.emplace_back(cursor.GetName());
    return names;
}

// Keeps the start lines of the printers in output order and cuts the seven characters of "Start:
// ", so the result begins with "collecting printer info for: ". Calling rfind with position 0
// tests for a prefix, so the same words further along a line do not count.
std::vector<std::string> ProgressLines(const std::string& out) {
    std::vector<std::string> progress;
    for (const std::string& line : MessageLines(out))
        if (line.rfind("Start: collecting printer info for: ", 0) == 0)
            progress.push_back(line.substr(7));
    return progress;
}

// A printer without a device mode is passed over with a warning, and the run still ends with exit
// code 0. Record numbers are given to recorded printers alone: Third becomes Printer0001, leaving
// no gap for Second.
TEST(CollectorRunTest, FailedRecordTakesNoNumber) {
    HarvestorRun run;
    json second = BasicPrinter("Second");
    second.erase("devmode");
    const HarvestorResult result = run.Run(Fixture({BasicPrinter("First"), second, BasicPrinter("Third")}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Names(Child(run.ReadInventory(), "Printers")),
              (std::vector<std::string>{"Printer0000", "Printer0001"}));
    EXPECT_EQ(Text(run.Record(1), "RawName"), u"Third");
    // The first number in the parentheses is one more than the printers recorded so far, not the
    // place in the list. Second fails and does not advance it, so Third is announced as 2 of 3
    // again, while the total stays at the three printers described.
    EXPECT_EQ(ProgressLines(result.out),
              (std::vector<std::string>{"collecting printer info for: First (1 of 3)",
                                        "collecting printer info for: Second (2 of 3)",
                                        "collecting printer info for: Third (2 of 3)"}));
    EXPECT_THAT(MessageLines(result.out),
                Contains("Printer: Second has no default DEVMODE structure and can't be replicated"));
    EXPECT_THAT(result.out, HasSubstr("[W 08/00000000/T"));
}

// The names given on the command line choose among five printers. Both the inventory and the
// progress lines are checked, because the numbers in the progress text do not follow the selection
// in the same way as the records do.
TEST(CollectorRunTest, ArgumentsSelectPrintersIgnoringAsciiCaseOnly) {
    std::vector<json> printers;
    for (const char* name : {"A", "B", "\u00E9tage", "D", "Office Laser"})
        printers.push_back(BasicPrinter(name));
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> recorded;
        std::string firstProgress;
    };
    // Office Laser is last in the list yet is "1 of 5": the position counts recorded printers and
    // the total counts the whole list. The capital accented letter does not match the small one,
    // so nothing is recorded, though the run succeeds. "d" and "D" both select the printer D,
    // which still gets a single record.
    const Case cases[] = {
        {{"OFFICE laser"}, {"Office Laser"}, "collecting printer info for: Office Laser (1 of 5)"},
        {{"\u00C9TAGE"}, {}, ""},
        {{"d", "D"}, {"D"}, "collecting printer info for: D (1 of 5)"},
    };
    for (const Case& c : cases) {
        HarvestorRun run;
        const HarvestorResult result = run.Run(Fixture(printers), c.arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> recorded;
        const PropertySet all = Child(run.ReadInventory(), "Printers");
        for (const std::string& name : Names(all))
            recorded.push_back(platform::Utf16ToUtf8(Text(Child(all, name.c_str()), "RawName")));
        EXPECT_EQ(recorded, c.recorded);
        const auto progress = ProgressLines(result.out);
        // An empty list is compared as an empty string, because calling front on an empty vector
        // is undefined.
        EXPECT_EQ(progress.empty() ? "" : progress.front(), c.firstProgress);
    }
}

// Opened in binary mode so that no line ends are translated and two readings can be compared byte
// for byte. A file that cannot be opened gives an empty string.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A normal run comes first so that there is an inventory and a folder listing to compare with. The
// cases then run in that same folder, and both must be unchanged after each of them.
TEST(CollectorRunTest, HelpVersionAndWrongOptionsTouchNoFile) {
    HarvestorRun run;
    ASSERT_EQ(run.Run(Fixture({BasicPrinter("P")})).exitCode, 0);
    const std::string inventory = FileBytes(run.Inventory());
    const std::vector<std::string> entries = FolderEntries(run.Folder());
    // The cases with P in front show that options are still recognised after a printer name. Help
    // and version answer on standard output with exit code 0, while an unknown option gives exit
    // code 2 and a single line on standard error.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string outStart; // empty: nothing on standard output
        std::string errPart;  // empty: nothing on standard error
    } cases[] = {
        {{"--help"}, 0, "usage: harvestor", ""},
        {{"-h"}, 0, "usage: harvestor", ""},
        {{"/?"}, 0, "usage: harvestor", ""},
        {{"P", "--version"}, 0, "harvestor ", ""},
        {{"--hepl"}, 2, "", "harvestor: unknown option --hepl"},
        {{"P", "-x"}, 2, "", "harvestor: unknown option -x"},
    };
    for (const auto& c : cases) {
        const HarvestorResult result = run.Run(Fixture({BasicPrinter("P")}), c.arguments);
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.outStart.empty())
            EXPECT_EQ(result.out, "");
        else
            EXPECT_EQ(result.out.rfind(c.outStart, 0), 0u) << result.out;
        if (c.errPart.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_THAT(result.err, HasSubstr(c.errPart));
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
        EXPECT_EQ(FileBytes(run.Inventory()), inventory);
        EXPECT_EQ(FolderEntries(run.Folder()), entries);
    }
    // After "--" every word is a printer name.
    HarvestorRun dashed;
    // The printer is really called "-h" and is asked for as "-H". Finding its record shows that
    // the word after "--" was not taken as the help option and was still matched without regard to
    // ASCII case.
    ASSERT_EQ(dashed.Run(Fixture({BasicPrinter("-h")}), {"--", "-H"}).exitCode, 0);
    EXPECT_EQ(Text(dashed.Record(0), "RawName"), u"-h");
}

// "a" selects printer A, and "nope" and "NOPE" count as one name, reported in the spelling that
// came first. A name that selects nothing is no failure: A is recorded and the exit code stays 0.
TEST(CollectorRunTest, NamesThatSelectNoPrinterAreSaidOnceEach) {
    HarvestorRun run;
    const HarvestorResult result =
        run.Run(Fixture({BasicPrinter("A"), BasicPrinter("B")}), {"a", "nope", "NOPE", "Z\x1B[2J\nforged"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Text(run.Record(0), "RawName"), u"A");
    // The comparison further down is on the whole of standard error, so it also fixes the order of
    // the lines and rules out others. The escape character and the line feed of the last argument
    // must appear as \x1B and \x0A, which keeps its message on one line.
    const std::string tail = " selects no printer (a name is the printer's, the letters A to Z in any case; "
                             "\\\\server\\queue for a connection)\n";
    // Then the run's summary line.
    EXPECT_EQ(result.err, "harvestor: \"nope\"" + tail + "harvestor: \"Z\\x1B[2J\\x0Aforged\"" + tail +
                              "harvestor: 1 printer recorded, none skipped\n");
}

// The printer name holds an escape sequence and a line feed followed by text shaped like a log
// line. Standard output must show both characters escaped, so that the name stays within its own
// line.
TEST(CollectorRunTest, ControlCharactersOfPrinterNamesAreEscapedOnStandardOutput) {
    HarvestorRun run;
    const HarvestorResult result =
        run.Run(Fixture({BasicPrinter("Evil\x1B[31m\n[E 00/00000000/T1] forged")}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1B'), std::string::npos);
    EXPECT_THAT(
        ProgressLines(result.out),
        Contains("collecting printer info for: Evil\\x1B[31m\\x0A[E 00/00000000/T1] forged (1 of 1)"));
    // A line that starts with the second half of the name would mean that its line feed had been
    // written as it is.
    for (const std::string& line : MessageLines(result.out))
        EXPECT_NE(line.rfind("[E 00/00000000/T1] forged", 0), 0u) << line;
    // The record keeps the name as XML can hold it: the line feed as it is, ESC as U+FFFD.
    EXPECT_EQ(Text(run.Record(0), "RawName"), u"Evil\uFFFD[31m\n[E 00/00000000/T1] forged");
}

// The same connection is asked for twice, by its queue name alone and by server and queue. Only
// the second form selects it, and there the letter case of server and queue does not matter.
TEST(CollectorRunTest, ConnectionsAreNamedWithTheirServer) {
    json connection = BasicPrinter("\\\\srv\\Lab Printer");
    connection["attributes"] = 0x10;
    HarvestorRun byQueue;
    ASSERT_EQ(byQueue.Run(Fixture({connection}), {"Lab Printer"}).exitCode, 0);
    // A run that selects no printer still succeeds and writes an inventory, but one without a
    // Printers child, rather than with an empty one.
    EXPECT_FALSE(Child(byQueue.ReadInventory(), "Printers").IsValid());

    HarvestorRun byFullName;
    ASSERT_EQ(byFullName.Run(Fixture({connection}), {"\\\\SRV\\lab printer"}).exitCode, 0);
    const PropertySet record = byFullName.Record(0);
    // Name holds the part after the server, while RawName keeps the full name as it was described.
    EXPECT_EQ(Text(record, "Name"), u"Lab Printer");
    EXPECT_EQ(Text(record, "RawName"), u"\\\\srv\\Lab Printer");
    // The dump files replace the name's backslashes.
    EXPECT_TRUE(fs::exists(byFullName.Folder() / "__srv_Lab Printer.standardpapers"));
}

// An empty list of printers is a successful run. It must leave a complete document with just the
// root element, and the closing time line must still be logged.
TEST(CollectorRunTest, NoPrintersGiveAnEmptyInventory) {
    HarvestorRun run;
    const HarvestorResult result = run.Run(Fixture({}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(run.Inventory(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string ascii;
    // Takes the text apart two bytes at a time: the low byte is the ASCII character and the high
    // byte must be 0. "<" is stored as 3C 00. A byte-order mark would be FF FE and fail at the
    // first pair, as would a file written with the high byte first.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        ASSERT_EQ(bytes[i + 1], '\0'); // UTF-16LE without byte-order mark
        ascii.push_back(bytes[i]);
    }
    EXPECT_EQ(ascii, "<PrintersInfo xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"/>");
    EXPECT_THAT(MessageLines(result.out),
                Contains(testing::StartsWith("Time elapsed: Exit point (Overall ")));
}

// When the list of printers cannot be had, no inventory file may appear at all, not even an empty
// one. This differs from an empty list, which is a success.
TEST(CollectorRunTest, EnumerationFailureWritesNothing) {
    struct Case {
        std::string fixtureText;
        std::string errorPart; // what the line on standard error must say, if anything
    };
    // The fixtures are given as raw text because one of them is not JSON and another has a name of
    // the wrong type. Two names that differ only in case are refused with the path of the later
    // one, since an argument could not tell such printers apart. The failing enumeration carries
    // no demand on standard error.
    const Case cases[] = {
        {R"({"enumFails": true, "printers": [{"name": "P"}]})", ""},
        {"this is not JSON", "printers.json"},
        {R"({"printers": [{"name": 5}]})", "printers.json"},
        {R"({"printers": [{"name": "Office"}, {"name": "OFFICE"}]})",
         "printers.json: printers[1].name: differs from printers[0].name only in the letter case"},
    };
    for (const Case& c : cases) {
        HarvestorRun run;
        const HarvestorResult result = run.RunWithFixtureText(c.fixtureText);
        // On unix a parent receives just the low eight bits of an exit code, so -1 arrives there
        // as 255. The helper gives the value to expect on the platform at hand.
        EXPECT_EQ(result.exitCode, testsupport::ExitCodeSeenByParent(-1));
        EXPECT_THAT(MessageLines(result.out), Contains("Failed to collect info"));
        EXPECT_THAT(result.out, HasSubstr("[E 00/00000000/T"));
        EXPECT_FALSE(fs::exists(run.Inventory()));
        if (!c.errorPart.empty()) {
            EXPECT_THAT(result.err, HasSubstr(c.errorPart));
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

// An inventory that cannot be written is a failed run: exit code -1 and one line on standard
// error that names the file and the reason, with the previous inventory left as it was.
TEST(CollectorRunTest, InventoryThatCannotBeWrittenFailsTheRunAndKeepsThePreviousOne) {
    struct Case {
        const char* what;
        bool folder; // a folder stands at the inventory's name, else a read-only file
        std::string logged;
    };
    // The reason after the file name is compared for the read-only file alone. For the folder the
    // expected text stops before the reason, so any reason is accepted there.
    const Case cases[] = {
        {"read-only file", false, "Failed to create file \"nuvprintersdata.xml\" " + LoggedSystemError(5)},
        {"folder", true, "Failed to create file \"nuvprintersdata.xml\" "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HarvestorRun run;
        // In the folder case there is no earlier inventory file to read back, so a file inside the
        // folder stands in for it. In the other case the text has to be written before the write
        // permission is taken away.
        if (c.folder) {
            fs::create_directory(run.Inventory());
            std::ofstream(run.Inventory() / "kept") << "previous";
        } else {
            std::ofstream(run.Inventory()) << "previous";
            fs::permissions(run.Inventory(),
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        const HarvestorResult result = run.Run(Fixture({BasicPrinter("P")}));
        EXPECT_EQ(result.exitCode, testsupport::ExitCodeSeenByParent(-1));
        EXPECT_THAT(result.out, HasSubstr(c.logged));
        EXPECT_THAT(result.err, HasSubstr("; nuvprintersdata.xml: cannot be created: "));
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // Reads back whichever file holds the earlier text. Together with the check for temporary
        // files this shows that the failed attempt neither changed the old content nor left a
        // partly written file behind.
        std::ifstream in(c.folder ? run.Inventory() / "kept" : run.Inventory());
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "previous");
        EXPECT_FALSE(HasTemporaryFile(run.Folder())) << testing::PrintToString(FolderEntries(run.Folder()));
        // The printer's own files are written all the same.
        EXPECT_TRUE(fs::exists(run.Folder() / "P.standardpapers"));
    }
}

// The dump files are written while the next printers are collected, yet a file that cannot be made
// is logged at its place: the run's lines are those of a run without the failure, with each
// failure's line just before the elapsed line of its printer, all from the one collecting thread.
// Every printer is recorded all the same, and the summary and exit code are those of a clean run.
TEST(CollectorRunTest, DumpFilesThatCannotBeMadeAreLoggedAtTheirPlace) {
    std::vector<json> printers;
    for (int i = 0; i < 30; ++i)
        printers.push_back(BasicPrinter("P" + std::to_string(i)));
    // Timings differ from run to run.
    auto steady = [](std::vector<std::string> lines) {
        // Replaces the digits just before " milliseconds" with N, so "(Overall 12 milliseconds)"
        // becomes "(Overall N milliseconds)". Lines without that unit stay as they are. The vector
        // is taken by value, so the caller's lines are not altered.
        for (std::string& line : lines) {
            const std::size_t unit = line.find(" milliseconds");
            if (unit == std::string::npos)
                continue;
            std::size_t digits = unit;
            // Walks back from the unit to the first digit of the number. The cast is needed
            // because isdigit is undefined for negative values, which a plain char can hold for
            // bytes above 127.
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1])))
                --digits;
            line.replace(digits, unit - digits, "N");
        }
        return lines;
    };
    // The clean run has a folder of its own, so the files it makes cannot be found by the run with
    // failures. Its output is the pattern from which the expected lines are built.
    HarvestorRun clean;
    const HarvestorResult expected = clean.Run(Fixture(printers));
    ASSERT_EQ(expected.exitCode, 0) << expected.err;

    // Folders at the names: the standard file of the third printer, the custom file of the
    // twentieth (its standard file is written) and the standard file of the last.
    const std::pair<int, std::string> failing[] = {
        {2, "P2.standardpapers"}, {19, "P19.custompapers"}, {29, "P29.standardpapers"}};
    HarvestorRun run;
    // A file cannot be created where a folder of the same name stands, which makes the chosen
    // writes fail and leaves the others alone.
    for (const auto& [printer, file] : failing)
        fs::create_directory(run.Folder() / file);
    const HarvestorResult result = run.Run(Fixture(printers));
    EXPECT_EQ(result.exitCode, expected.exitCode);
    // Standard error is compared whole, so the failures may add nothing there. They are visible in
    // the log on standard output only.
    EXPECT_EQ(result.err, expected.err);

    std::vector<std::string> want = steady(MessageLines(expected.out));
    const std::vector<std::string> got = steady(MessageLines(result.out));
    // Builds the expected output by putting one failure line into the clean run's lines for each
    // blocked file. For printer 2 the line goes before the elapsed line that reads "P2 (3 of 30)".
    // The position is searched anew each time, since inserting into a vector invalidates
    // iterators.
    for (const auto& [printer, file] : failing) {
        const std::string elapsed = "Time elapsed: collecting printer info for: P" + std::to_string(printer) +
                                    " (" + std::to_string(printer + 1) + " of 30) (Overall N milliseconds)";
        const auto place = std::find(want.begin(), want.end(), elapsed);
        ASSERT_NE(place, want.end()) << elapsed;
        // Just the start of the line is fixed, because the reason in the parentheses comes from
        // the system. The full line is copied from the actual output.
        const std::string failure = "Failed to create file \"" + file + "\" (";
        const auto logged = std::find_if(got.begin(), got.end(), [&failure](const std::string& line) {
            return line.rfind(failure, 0) == 0;
        });
        ASSERT_NE(logged, got.end()) << failure;
        want.insert(place, *logged);
    }
    // Since the failure lines were copied from the actual output, this comparison is what proves
    // their place. It also fails on a missing, repeated or additional line.
    EXPECT_EQ(got, want);

    // One thread made every line, the failures' too.
    std::set<std::string> threads;
    // Thread ids are read from the raw output, because the prefix that holds them is not part of
    // the lines MessageLines returns. The eight characters after "/T" are the id, and the set
    // keeps each distinct id once.
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);)
        if (const std::size_t at = line.find("/T"); at != std::string::npos)
            threads.insert(line.substr(at + 2, 8));
    EXPECT_EQ(threads.size(), 1u) << testing::PrintToString(threads);
    EXPECT_THAT(result.out, HasSubstr("[E 00/00000000/T"));

    const PropertySet records = Child(run.ReadInventory(), "Printers");
    ASSERT_EQ(Names(records).size(), printers.size());
    // Record i must be printer Pi, so failed dump files neither remove a record nor shift the
    // numbers after it.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(Text(run.Record(i), "RawName"), u"P" + platform::Utf8ToUtf16(std::to_string(i)));
    // The custom file follows the standard one: when the standard file of P2 fails, its custom
    // file is not made, whereas P19 has its standard file although the custom one failed. P28,
    // between the failures, has its files as usual.
    EXPECT_FALSE(fs::exists(run.Folder() / "P2.custompapers"));
    EXPECT_TRUE(fs::is_regular_file(run.Folder() / "P19.standardpapers"));
    EXPECT_TRUE(fs::is_regular_file(run.Folder() / "P28.custompapers"));
    EXPECT_FALSE(HasTemporaryFile(run.Folder())) << testing::PrintToString(FolderEntries(run.Folder()));
}

// A run again over the same printers finds their dump files holding their text already and leaves
// them as they are: a file made read-only meanwhile is not written, so nothing fails.
TEST(CollectorRunTest, DumpFilesThatHoldTheirTextAlreadyAreNotWrittenAgain) {
    // The second run meets one file made read-only with its text intact and one whose text was
    // changed. The first must cause no failure and the second must be written again.
    HarvestorRun run;
    const json fixture = Fixture({BasicPrinter("A"), BasicPrinter("B")});
    ASSERT_EQ(run.Run(fixture).exitCode, 0);
    const fs::path file = run.Folder() / "A.standardpapers";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // This is the opposite case: without it, a program that never touches an existing dump file
    // would pass as well.
    std::ofstream(run.Folder() / "B.custompapers", std::ios::binary) << "changed\n";
    const HarvestorResult again = run.Run(fixture);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_THAT(again.out, Not(HasSubstr("Failed to")));
    std::ifstream custom(run.Folder() / "B.custompapers", std::ios::binary);
    EXPECT_NE(std::string((std::istreambuf_iterator<char>(custom)), {}), "changed\n");
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

// The run's temporary files have names of their own: files of the user beside the inventory
// that look like one are neither replaced nor removed.
TEST(CollectorRunTest, FilesThatLookLikeTemporaryOnesAreLeftAlone) {
    // The two files carry the names that simply adding ".tmp" to an output's name would give.
    // After a successful run they must still hold their own text.
    HarvestorRun run;
    for (const char* name : {"nuvprintersdata.xml.tmp", "P.standardpapers.tmp"})
        std::ofstream(run.Folder() / name) << "mine";
    ASSERT_EQ(run.Run(Fixture({BasicPrinter("P")})).exitCode, 0);
    EXPECT_TRUE(Child(run.ReadInventory(), "Printers").IsValid());
    for (const char* name : {"nuvprintersdata.xml.tmp", "P.standardpapers.tmp"}) {
        std::ifstream in(run.Folder() / name);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "mine") << name;
    }
    // The five entries are the two files made here, the inventory and the standard and custom dump
    // files of P. A temporary file left behind would raise the count.
    EXPECT_EQ(FolderEntries(run.Folder()).size(), 5u) << testing::PrintToString(FolderEntries(run.Folder()));
}

// On Windows a symbolic link (a reparse point) at the inventory's name that the user made is
// followed, as on unix (tests/harvestor/unix has the links of other users).
TEST(CollectorRunTest, ASymbolicLinkOfTheUsersOwnAtTheInventoryIsFollowed) {
    if (!testsupport::IsWindows())
        GTEST_SKIP() << "on unix: InventoryOwnershipTest";
    HarvestorRun run;
    std::ofstream(run.Folder() / "target.xml") << "previous";
    std::error_code error;
    // The form with an error code is used because making a symbolic link can need a privilege on
    // Windows. Where it is refused, the test is skipped instead of failing.
    fs::create_symlink(run.Folder() / "target.xml", run.Inventory(), error);
    if (error)
        GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
    const HarvestorResult result = run.Run(Fixture({BasicPrinter("P")}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Two things have to hold: the link is still a link, so it was not replaced by a regular file,
    // and the text of its target has changed, so the inventory was written through it.
    EXPECT_TRUE(fs::is_symlink(run.Inventory()));
    std::ifstream in(run.Folder() / "target.xml");
    EXPECT_NE(std::string((std::istreambuf_iterator<char>(in)), {}), "previous");
}

// Printers whose names give one dump file name each keep their files: the first under the name,
// every later one under a numbered name of its own, with a warning that names both printers.
TEST(CollectorRunTest, PrintersOnOneDumpFileNameKeepTheirFilesApart) {
    // The slash and the backslash are both replaced by an underscore, so the first three names end
    // up as "a_b". The fourth printer has a name of its own and must stay out of the matter.
    HarvestorRun run;
    json first = BasicPrinter("a/b");
    json second = BasicPrinter("a\\b");
    json third = BasicPrinter("a_b");
    // Different resolutions mark whose data a file holds, since a dump line begins with them: 600
    // for the first printer, 300 for the second and 1200 for the third. The explicit json::array
    // calls keep the outer list, because braces around a single json value may give that value
    // itself.
    second["capabilities"]["DC_ENUMRESOLUTIONS"] = json::array({json::array({300, 300})});
    third["capabilities"]["DC_ENUMRESOLUTIONS"] = json::array({json::array({1200, 1200})});
    const HarvestorResult result = run.Run(Fixture({first, second, third, BasicPrinter("Other")}));
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    // A missing file reads as an empty string, which fails the prefix checks below, so they also
    // prove that the files exist.
    auto read = [&run](const std::string& name) {
        std::ifstream in(run.Folder() / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(read("a_b.standardpapers").rfind("600, 600, ", 0), 0u) << read("a_b.standardpapers");
    EXPECT_EQ(read("a_b (2).standardpapers").rfind("300, 300, ", 0), 0u) << read("a_b (2).standardpapers");
    EXPECT_EQ(read("a_b (3).standardpapers").rfind("1200, 1200, ", 0), 0u) << read("a_b (3).standardpapers");
    EXPECT_TRUE(fs::exists(run.Folder() / "a_b (2).custompapers"));
    EXPECT_TRUE(fs::exists(run.Folder() / "Other.standardpapers"));
    // Both warnings name "a/b", the printer that holds the plain name, as the other party. The
    // third printer is not compared with the second. Exactly two such lines are allowed, one for
    // each printer that had to take a numbered name.
    const std::vector<std::string> lines = MessageLines(result.out);
    EXPECT_THAT(lines,
                Contains("Printers \"a/b\" and \"a\\b\" have the same dump file name \"a_b\": the files "
                         "of \"a\\b\" are named \"a_b (2)\""));
    EXPECT_THAT(lines,
                Contains("Printers \"a/b\" and \"a_b\" have the same dump file name \"a_b\": the files "
                         "of \"a_b\" are named \"a_b (3)\""));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("same dump file name") != std::string::npos;
                            }),
              2);
}

TEST(CollectorRunTest, KilledRunsLeaveNoTemporaryFile) {
    // Runs that stop themselves at a chosen write to the inventory: its first pieces, the middle,
    // its last pieces and the commit that puts it in place (the last point of a run; the next point
    // is one that a whole run never reaches, so that run ends normally).
    std::vector<json> printers;
    // The opening, 400 records and the closing make at least 402 writes. The stop points are
    // chosen around that number, so changing the count of printers means changing the points as
    // well.
    for (int i = 0; i < 400; ++i)
        printers.push_back(BasicPrinter("Printer " + std::to_string(i)));
    HarvestorRun run;
    ASSERT_EQ(run.Run(Fixture(printers)).exitCode, 0); // the file that every stopped run must leave whole
    // Guards the choice of points. Once a run has passed its point and ended normally, later
    // points must do so too. If no run does, the list ends too early to show that the commit was
    // among the points tried.
    bool reachedTheEnd = false;
    for (std::uint64_t point : {1, 2, 3, 100, 201, 333, 399, 400, 401, 402, 403, 404, 405, 406}) {
        SCOPED_TRACE("stopped at write " + std::to_string(point));
        run.StopAtWrite(point);
        const HarvestorResult result = run.Wait(*run.Start(Fixture(printers)));
        // A run that was not stopped must have succeeded, and its point must lie beyond 402. An
        // earlier end would mean that records are no longer written one at a time.
        if (!result.killedItself) {
            // The points end with the commit: every later one lets the run end normally.
            EXPECT_EQ(result.exitCode, 0) << result.err;
            // The opening of the document, each record and the closing are a write each.
            EXPECT_GT(point, printers.size() + 2) << "the run ended before its write " << point;
            reachedTheEnd = true;
        } else {
            EXPECT_FALSE(reachedTheEnd) << "a run stopped after an earlier one had passed every point";
        }
        AwaitNoTemporaryFile(run.Folder());
        // Whatever was there before the stop is whole.
        EXPECT_TRUE(Child(run.ReadInventory(), "Printers").IsValid());
    }
    EXPECT_TRUE(reachedTheEnd) << "no run passed every write point";
}

// Three characters are not allowed in XML: the bell and the form feed in the comment and U+FFFF in
// the location. They are counted over the whole inventory and reported in one warning, not one for
// each field.
TEST(CollectorRunTest, CharactersXmlCannotHoldAreReplacedAndCountedOnce) {
    HarvestorRun run;
    json printer = BasicPrinter("P");
    printer["comment"] = "bell\u0007 form feed\u000c";
    printer["location"] = "line\r\nnext\uffff";
    const HarvestorResult result = run.Run(Fixture({printer}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = MessageLines(result.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Characters that XML cannot hold, written as U+FFFD in \"nuvprintersdata.xml\": 3"),
              1);
    EXPECT_THAT(result.out, HasSubstr("[W 00/00000000/T"));
    EXPECT_EQ(standard_parsers::Complaints(run.Inventory().string()), "");
    const PropertySet record = run.Record(0);
    EXPECT_EQ(Text(record, "Comment"), u"bell\uFFFD form feed\uFFFD");
    // The carriage return has to survive. A conforming XML reader turns a literal CR LF into a
    // single line feed, so it comes back only if it was written as a character reference.
    EXPECT_EQ(Text(record, "Location"), u"line\r\nnext\uFFFD");
}

// Follows single values from the printer description into the record: identity texts, plain
// capability numbers, and what becomes of a capability that is answered negatively or only in
// part.
TEST(CollectorRunTest, RecordHoldsIdentityAndCapabilityValues) {
    HarvestorRun run;
    json printer = BasicPrinter("Desk");
    printer["comment"] = "near the window";
    printer["capabilities"]["DC_COLLATE"] = -1;
    printer["capabilities"]["DC_DUPLEX"] = 1;
    printer["capabilities"]["DC_MAXEXTENT"] = 0x7FFF7FFF;
    const HarvestorResult result = run.Run(Fixture({printer}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const PropertySet record = run.Record(0);
    EXPECT_EQ(Text(record, "Name"), u"Desk");
    EXPECT_EQ(Text(record, "Comment"), u"near the window");
    // No location is set here, and the record then has no Location at all instead of an empty one.
    EXPECT_EQ(record.GetType("Location"), PropertySets::PT_NONE);
    EXPECT_EQ(Text(record, "OriginalDriverName"), u"Test Driver");
    EXPECT_EQ(Text(record, "PrinterDatatype"), u"NT EMF 1.008");
    // The answer -1 is stored as an unsigned 32-bit number, 2 to the power of 32 less 1. The
    // extent is kept as the one packed number that was answered, two halves of 0x7FFF.
    EXPECT_EQ(Number(record, "Collate"), 4294967295u);
    EXPECT_EQ(Number(record, "Duplex"), 1u);
    EXPECT_EQ(Number(record, "MaxExtent"), 0x7FFF7FFFu);
    EXPECT_EQ(Number(record, "Staple"), 0u);
    EXPECT_EQ(Number(record, "GPDMasterUnitX"), 600u);
    // Collate answered -1, so no collate feature; duplex answered 1 without DM_DUPLEX: stored empty.
    EXPECT_EQ(record.GetType("GPDCollate"), PropertySets::PT_NONE);
    EXPECT_EQ(Text(record, "GPDDuplex"), u"");
    // The labels have to equal the program's text letter for letter, and the two about the
    // resolutions count are separate entries. Only their presence is checked, not their order.
    for (const char* label : {"Get collate",
                              "Get duplex",
                              "Get copies",
                              "Get color",
                              "Get max extent",
                              "Get min extent",
                              "Get orientation",
                              "Get staple",
                              "Get resoultuions count",
                              "Get resoultions count",
                              "Get papers count",
                              "Get paper names count",
                              "Get papers and names",
                              "Get paper sizes count",
                              "Get paper sizes",
                              "Open printer",
                              "Get printer data 1",
                              "Close printer",
                              "Enum printers count",
                              "Enum printers data"})
        EXPECT_THAT(MessageLines(result.out), Contains(std::string("Start: ") + label)) << label;
}

// The expected units fit the least common multiple of the resolutions and 300, taken for x and y
// separately. With 720 and 1440 across, 1440 and 300 give 7200; with 720 down, 720 and 300 give
// 3600.
TEST(CollectorRunTest, MasterUnits) {
    struct Case {
        json resolutions; // the DC_ENUMRESOLUTIONS answer
        json devmode;
        std::uint32_t x, y; // 0: rejected
    };
    // The quality of 600 matters only where no resolutions are listed. With 1001 and 1003 the
    // result is 1001 * 1003 * 300 = 301200900, which would be twice as large if 600 took part.
    const json quality600 = {{"dmPaperSize", 1}, {"dmPrintQuality", 600}};
    // Braced pairs of numbers become lists, while pairs that begin with a string become an object
    // such as {"count": -1}. The codes -4 and -1 stand for 1200 and 150 dpi and give 1200. Where
    // the count is -1 or 0, the device mode supplies the resolution: -2 gives 300 both ways, and
    // 600 with a dmYResolution of 400 gives 600 and 1200.
    const Case cases[] = {
        {{{600, 600}, {1200, 600}}, quality600, 1200, 600},
        {{{720, 720}, {1440, 720}}, quality600, 7200, 3600},
        {{{1000, 1000}, {1200, 1200}}, quality600, 6000, 6000},
        {{{-4, -4}, {-1, -1}}, quality600, 1200, 1200},
        {{{1001, 1001}, {1003, 1003}}, quality600, 0, 0},
        {{{"count", -1}, {"fill", -1}}, {{"dmPaperSize", 1}, {"dmPrintQuality", -2}}, 300, 300},
        {{{"count", -1}, {"fill", -1}},
         {{"dmPaperSize", 1}, {"dmPrintQuality", 600}, {"dmYResolution", 400}},
         600,
         1200},
        {{{"count", 0}}, quality600, 600, 600},
    };
    for (const Case& c : cases) {
        HarvestorRun run;
        json printer = BasicPrinter("P");
        printer["capabilities"]["DC_ENUMRESOLUTIONS"] = c.resolutions;
        printer["devmode"] = c.devmode;
        const HarvestorResult result = run.Run(Fixture({printer}));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const PropertySet record = run.Record(0);
        // Units above 1000000 reject the printer: it gets no record and a line in the log, but the
        // run itself still succeeds.
        if (c.x == 0) {
            EXPECT_FALSE(record.IsValid());
            EXPECT_THAT(MessageLines(result.out),
                        Contains("Printer: P, has master units (301200900, 301200900) exceeded mainxmum of "
                                 "(1000000, 1000000) and can't be redirected"));
        } else {
            EXPECT_EQ(Number(record, "GPDMasterUnitX"), c.x) << c.resolutions.dump();
            EXPECT_EQ(Number(record, "GPDMasterUnitY"), c.y) << c.resolutions.dump();
        }
    }
}

TEST(CollectorRunTest, CapabilityLists) {
    HarvestorRun run;
    json printer = BasicPrinter("Lists");
    auto& caps = printer["capabilities"];
    // Ids and names belong together by position. The id 7 occurs twice, so it yields one entry,
    // and the name at the last position replaces the first.
    caps["DC_BINS"] = {7, 1, 7};
    caps["DC_BINNAMES"] = {"Auto", "Upper", "Auto again"};
    caps["DC_PAPERS"] = {9, 10, 256};
    caps["DC_PAPERNAMES"] = {"A4", "A4 Small", "Custom"};
    caps["DC_PAPERSIZE"] = {{2100, 2970}, {2100, 2970}, {1000, 1500}};
    // With no resolution list to be had, the single entry comes from the device mode, whose
    // quality of -3 means 600 dpi.
    caps["DC_ENUMRESOLUTIONS"] = {{"count", -1}, {"fill", -1}};
    caps["DC_NUP"] = {1, 2, 4};
    caps["DC_MEDIAREADY"] = {"A4"};
    printer["devmode"] = {{"dmPaperSize", 9}, {"dmPrintQuality", -3}};
    ASSERT_EQ(run.Run(Fixture({printer})).exitCode, 0);
    const PropertySet record = run.Record(0);
    const PropertySet bins = Child(record, "Bins");
    EXPECT_EQ(Names(bins), (std::vector<std::string>{"Bin_1", "Bin_7"}));
    EXPECT_EQ(Text(bins, "Bin_7"), u"Auto again"); // the later of two equal ids
    // The entries are in text order, not by number: "10" comes before "256" and "256" before "9".
    EXPECT_EQ(Names(Child(record, "PaperNames")),
              (std::vector<std::string>{"Paper_10", "Paper_256", "Paper_9"}));
    EXPECT_EQ(Text(Child(record, "PaperSizes"), "Paper_256"), u"1000x1500");
    EXPECT_EQ(Text(Child(record, "Resolutions"), "Resolution0000"), u"600x600");
    // Lists without ids number their entries from 0, so the third value is Nup0002. Bins and
    // papers are named by their id instead.
    EXPECT_EQ(Text(Child(record, "Nup"), "Nup0002"), u"4");
    EXPECT_EQ(Text(Child(record, "MediaReady"), "MediaReady0000"), u"A4");
}

// A device mode can come from three places, and the first that has one wins: the user's, then the
// printer's, then the one of level 2. The cases take one source away at a time.
TEST(CollectorRunTest, DevModeChildAndItsLevels) {
    struct Case {
        json printerFields;
        std::vector<std::string> names;
        std::uint32_t printQuality;
    };
    // The first case also has a paper length, which is left out because dmPaperSize already names
    // the paper. In the second, without dmPaperSize, length and width are both kept. The quality
    // -4 reads back as an unsigned number, 4294967296 - 4 = 4294967292.
    const Case cases[] = {
        // Level 9 holds the user's device mode.
        {{{"userDevmode", {{"dmPrintQuality", -4}, {"dmPaperSize", 1}, {"dmPaperLength", 2000}}}},
         {"dmPaperSize", "dmPrintQuality"},
         4294967292u},
        // Level 9 reports no device mode, level 8 has one.
        {{{"printerDevmode", {{"dmPrintQuality", 300}, {"dmPaperLength", 2000}, {"dmPaperWidth", 1000}}}},
         {"dmPaperLength", "dmPaperWidth", "dmPrintQuality"},
         300u},
        // Neither: level 2's device mode.
        {{{"level2Devmode", {{"dmPrintQuality", 150}, {"dmFormName", "Letter"}}}},
         {"dmFormName", "dmPrintQuality"},
         150u},
    };
    for (const Case& c : cases) {
        HarvestorRun run;
        json printer = BasicPrinter("P");
        // The update replaces or adds whole top-level keys, so the other fields of the basic
        // printer stay as they are.
        printer.update(c.printerFields);
        ASSERT_EQ(run.Run(Fixture({printer})).exitCode, 0);
        const PropertySet devMode = Child(run.Record(0), "DevMode");
        EXPECT_EQ(Names(devMode), c.names) << c.printerFields.dump();
        EXPECT_EQ(Number(devMode, "dmPrintQuality"), c.printQuality);
    }
}

// A printer that cannot be opened is still recorded, without the child that holds its device mode.
// The user's device mode is described all the same, so its absence from the record comes from the
// failed opening.
TEST(CollectorRunTest, PrinterThatCannotBeOpenedHasNoDevModeChild) {
    HarvestorRun run;
    json printer = BasicPrinter("Closed");
    printer["openFails"] = true;
    printer["userDevmode"] = {{"dmCopies", 3}};
    ASSERT_EQ(run.Run(Fixture({printer})).exitCode, 0);
    const PropertySet record = run.Record(0);
    // Asserted first, because a missing DevMode would prove nothing if the record itself were
    // missing.
    ASSERT_TRUE(record.IsValid());
    EXPECT_EQ(record.GetType("DevMode"), PropertySets::PT_NONE);
}

// The counterpart of Text for values held as narrow strings, such as the GPD fragments. The type
// of the local variable picks the overload of GetString.
std::string Narrow(const PropertySet& set, const char* name) {
    std::string text;
    set.GetString(name, text);
    return text;
}

TEST(CollectorRunTest, GpdFragmentsThroughTheProgram) {
    // Letter on a 600 dpi printer whose physical page is 5100 x 6600 pixels with 100-pixel margins.
    json printer = BasicPrinter("Worked");
    // A margin of 12 comes out as 100 pixels, as 12/72 inch does at 600 dpi. The printable area is
    // then 5100 - 200 = 4900 by 6600 - 200 = 6400, with its origin at 100, 100.
    printer["defaultMargins"] = {12, 12, 12, 12};
    // These settings choose the default option in the fragments below: source 1 gives Bin2,
    // quality 600 gives Option2, orientation 2 with the angle of 90 gives LANDSCAPE_CC90, collate
    // 1 gives ON and duplex 2 gives VERTICAL.
    printer["devmode"] = {{"dmPaperSize", 1},   {"dmPrintQuality", 600}, {"dmDefaultSource", 1},
                          {"dmOrientation", 2}, {"dmCollate", 1},        {"dmDuplex", 2}};
    auto& caps = printer["capabilities"];
    // Bin 15 is left out of the fragment and uses up no number. Ids 7 and 1 therefore become Bin1
    // and Bin2, although 1 stands third in the list.
    caps["DC_BINS"] = {7, 15, 1};
    caps["DC_BINNAMES"] = {"Auto", "Form source", "Upper"};
    caps["DC_ENUMRESOLUTIONS"] = {{300, 300}, {600, 600}};
    caps["DC_ORIENTATION"] = 90;
    caps["DC_COLLATE"] = 1;
    caps["DC_DUPLEX"] = 1;
    HarvestorRun run;
    const HarvestorResult result = run.Run(Fixture({printer}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const PropertySet record = run.Record(0);
    EXPECT_EQ(Number(record, "GPDMasterUnitX"), 600u);
    EXPECT_EQ(Narrow(record, "GPDPaperSizes"),
              "*DefaultOption: LETTER\n*Option: LETTER\n{\n*rcNameID: =RCID_DMPAPER_SYSTEM_NAME\n"
              "*PrintableArea: PAIR(4900, 6400)\n*PrintableOrigin: PAIR(100, 100)\n*Command: CmdSelect\n{\n"
              "*Order: DOC_SETUP.10\n*Cmd: \"\"\n}\n}\n\n");
    const std::string bins = Narrow(record, "GPDPaperBins");
    EXPECT_EQ(
        bins.rfind("*DefaultOption: Bin2\n*Option: Bin1\n{\n*rcNameID: RESDLL.ZELRES.0\n*OptionID: 7\n", 0),
        0u)
        << bins;
    EXPECT_NE(bins.find("*Option: Bin2\n{\n*rcNameID: RESDLL.ZELRES.1\n*OptionID: 1\n"), std::string::npos);
    EXPECT_EQ(bins.find("OptionID: 15"), std::string::npos);
    const std::string resolutions = Narrow(record, "GPDResolutions");
    EXPECT_EQ(resolutions.rfind("*DefaultOption: Option2\n*Option: Option1\n{\n*Name: \"300 x 300 DPI\"", 0),
              0u);
    EXPECT_EQ(
        Narrow(record, "GPDOrientation").rfind("*DefaultOption: LANDSCAPE_CC90\n*Option: PORTRAIT\n", 0), 0u);
    // The closing brace and the next option are expected on one line, so adding a line break in
    // the generator would fail here.
    EXPECT_NE(Narrow(record, "GPDOrientation").find("}*Option: LANDSCAPE_CC90"), std::string::npos);
    EXPECT_NE(Narrow(record, "GPDCollate").find("*DefaultOption: ON\n"), std::string::npos);
    EXPECT_NE(Narrow(record, "GPDDuplex").find("*DefaultOption: VERTICAL\n"), std::string::npos);
    // The numbers in the bin fragment point into this list: RESDLL.ZELRES.0 is Auto and
    // RESDLL.ZELRES.1 is Upper. The name of the bin that was left out takes no place in it.
    PropertySet resources = Child(record, "StringResources");
    EXPECT_EQ(Text(resources, "StringResources0000"), u"Auto");
    EXPECT_EQ(Text(resources, "StringResources0001"), u"Upper");

    // Master units are per inch, so both resolutions measure the same page in them.
    std::ifstream dump(run.Folder() / "Worked.standardpapers", std::ios::binary);
    // At 300 dpi the page is 2550 pixels wide with margins of 50, which leaves 2450. Scaled to 600
    // master units that is 4900, the same as in the 600 dpi line.
    const std::string lines((std::istreambuf_iterator<char>(dump)), {});
    EXPECT_EQ(lines,
              "300, 300, 1, Letter, 4900, 6400, 100, 100\n600, 600, 1, Letter, 4900, 6400, 100, 100\n");
    EXPECT_TRUE(fs::exists(run.Folder() / "Worked.custompapers"));
}

// Runs the program on the example descriptions kept in the source tree. The build has to define
// HARVESTOR_SOURCE_DIR, and json::parse throws if the file is missing or malformed, which fails
// the test.
TEST(CollectorRunTest, ExamplePrintersAreRecorded) {
    std::ifstream in(std::string(HARVESTOR_SOURCE_DIR) + "/examples/all-printers.json");
    const json examples = json::parse(in);
    HarvestorRun run;
    const HarvestorResult result = run.Run(examples);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(Child(run.ReadInventory(), "Printers").IsValid());
    // The searched text must stay as the program spells it. This check looks for absence, so a
    // text that is never printed would let it pass without testing anything.
    EXPECT_THAT(result.out, Not(HasSubstr("Failed to geenrate XML")));
}

} // namespace
