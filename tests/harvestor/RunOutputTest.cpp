// A quiet harvestor for big servers: HARVESTOR_LOG_LEVEL sets the console's threshold (every line
// stays the default), and the run ends with one line on standard error that counts the printers
// recorded and names those skipped, with why.
#include "HarvestorRun.h"

#include "tools/harvestor/RunOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using nlohmann::json;
using testing::HasSubstr;

namespace {

// Just the single digits 0 to 6 are accepted, compared as whole text: " 3" and "03" are refused
// although they read as 3. A null value means the variable is unset, which gives no level and no
// complaint, whereas an empty value is set and so draws a complaint.
TEST(RunOutputTest, TheVariableGivesALevelFromZeroToSix) {
    const struct {
        const char* value;
        std::optional<platform::DWORD> level;
        bool complaint;
    } cases[] = {
        {nullptr, std::nullopt, false},
        {"0", 0, false},
        {"2", 2, false},
        {"6", 6, false},
        {"7", std::nullopt, true},
        {"-1", std::nullopt, true},
        {"", std::nullopt, true},
        {" 3", std::nullopt, true},
        {"3 ", std::nullopt, true},
        {"03", std::nullopt, true},
        {"quiet", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a complaint from one case cannot carry over into the
        // next.
        std::string complaint;
        EXPECT_EQ(ConsoleLevelFromVariable(c.value, complaint), c.level) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(!complaint.empty(), c.complaint) << complaint;
    }
    std::string complaint;
    // A line break in the value is shown as \x0A, which keeps the complaint on one line.
    ConsoleLevelFromVariable("a\nb", complaint);
    EXPECT_EQ(complaint,
              "harvestor: HARVESTOR_LOG_LEVEL is \"a\\x0Ab\", not a level from 0 to 6: the console gets "
              "every line\n");
}

// The wording depends on the count (1 printer, 2000 printers) and on the flag: true says
// "recorded", false says "collected" because no inventory was written. Line breaks in printer
// names are escaped, so the summary stays a single line.
TEST(RunOutputTest, TheSummaryLineCountsAndNamesTheSkipped) {
    EXPECT_EQ(RunSummaryLine(1, {}, true), "harvestor: 1 printer recorded, none skipped\n");
    EXPECT_EQ(
        RunSummaryLine(
            2000, {{u"Lab", u"no default device mode"}, {u"Old\nOne", u"master units above 1000000"}}, true),
        "harvestor: 2000 printers recorded, 2 skipped: Lab (no default device mode), Old\\x0AOne (master "
        "units "
        "above 1000000)\n");
    EXPECT_EQ(RunSummaryLine(3, {}, false),
              "harvestor: 3 printers collected, none skipped; the inventory file could "
              "not be written (the log says why)\n");
    // A given reason takes the place of the general pointer to the log.
    EXPECT_EQ(RunSummaryLine(1, {}, false, "nuvprintersdata.xml: cannot be created: Access denied."),
              "harvestor: 1 printer collected, none skipped; nuvprintersdata.xml: cannot be created: Access "
              "denied.\n");
}

// Taking a vector makes "printers" a JSON array even for one printer or none.
json Fixture(std::vector<json> printers) {
    return {{"printers", printers}};
}

// Counts line ends, so a last line without one would not be counted.
std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(RunOutputTest, TheConsoleGetsTheLevelsTheVariableAsksFor) {
    json noDevMode = BasicPrinter("No mode");
    noDevMode.erase("devmode");
    json tooFine = BasicPrinter("Too fine");
    // 1001 and 1003 share no factor, so their least common multiple is 1001 * 1003 = 1004003, just
    // over the 1000000 named in the skip reason.
    tooFine["capabilities"]["DC_ENUMRESOLUTIONS"] = {{1001, 1001}, {1003, 1003}};
    // Good and skipped printers alternate, so the record numbers checked below show whether a
    // skipped printer uses one up.
    const json fixture = Fixture({BasicPrinter("A"), noDevMode, BasicPrinter("B"), tooFine});

    // The run without the variable is the baseline: the later runs are compared with its line
    // count and its standard error.
    HarvestorRun everything;
    const HarvestorResult loud = everything.Run(fixture);
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    EXPECT_EQ(loud.err,
              "harvestor: 2 printers recorded, 2 skipped: No mode (no default device mode), Too fine "
              "(master units above 1000000)\n");
    EXPECT_GT(Lines(loud.out), 40u);

    // Level 0 silences the console, level 2 leaves one warning for each of the two skipped
    // printers, and level 6 equals the run with the variable unset.
    const struct {
        const char* level;
        std::size_t lines; // on standard output
    } cases[] = {{"0", 0}, {"2", 2}, {"6", Lines(loud.out)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // A new object for each level means a new folder, so an inventory left by an earlier run
        // cannot satisfy the checks.
        HarvestorRun run;
        run.AddEnvironment(std::string("HARVESTOR_LOG_LEVEL=") + c.level);
        const HarvestorResult result = run.Run(fixture);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Lines(result.out), c.lines) << result.out;
        // The summary goes to standard error and must not change with the console's level, even at
        // 0.
        EXPECT_EQ(result.err, loud.err);
        // The inventory is the same whatever the console shows.
        EXPECT_TRUE(run.Record(1).IsValid());
        // Records are numbered without gaps: A is 0 and B is 1 although "No mode" stood between
        // them, so there is no record 2.
        EXPECT_FALSE(run.Record(2).IsValid());
    }
    // Warnings only: the two printers that could not be recorded.
    HarvestorRun quiet;
    quiet.AddEnvironment("HARVESTOR_LOG_LEVEL=2");
    const HarvestorResult warnings = quiet.Run(fixture);
    EXPECT_THAT(warnings.out, HasSubstr("[W 08/00000000/T"));
    EXPECT_THAT(warnings.out, HasSubstr("No mode has no default DEVMODE structure"));

    // A refused value does not fail the run: it still exits with 0 and prints as many lines as the
    // baseline, and the complaint comes before the usual summary on standard error.
    HarvestorRun wrong;
    wrong.AddEnvironment("HARVESTOR_LOG_LEVEL=quiet");
    const HarvestorResult complained = wrong.Run(fixture);
    ASSERT_EQ(complained.exitCode, 0);
    EXPECT_EQ(Lines(complained.out), Lines(loud.out));
    EXPECT_EQ(complained.err,
              "harvestor: HARVESTOR_LOG_LEVEL is \"quiet\", not a level from 0 to 6: the console "
              "gets every line\n" +
                  loud.err);
}

} // namespace
