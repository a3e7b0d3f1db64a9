// What the installed options of a PPD rule out: the backend's own reading of the constraints gives
// libcups' ppdInstallableConflict answer for every option and choice, whatever is marked.
#include "platform/spooler/cups/CupsConstraints.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// Installed options constrain paper sizes (with the custom size and a first-page size), a tray, the
// duplexer in both line orders, stapling by a choice-less part, and name options and choices the
// file does not have. Two lines constrain options that are not installable.
constexpr const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "CONSTR.PPD"
*Manufacturer: "Test"
*Product: "(Constraints)"
*ModelName: "Constraints"
*NickName: "Constraints"
*ShortNickName: "Constraints"
*PSVersion: "(3010.000) 0"
*OpenGroup: InstallableOptions/Options Installed
*OpenUI *OptionDuplex/Duplexer: Boolean
*DefaultOptionDuplex: False
*OptionDuplex True/Installed: ""
*OptionDuplex False/Not Installed: ""
*CloseUI: *OptionDuplex
*OpenUI *Finisher/Finisher: PickOne
*DefaultFinisher: NotInstalled
*Finisher NotInstalled/Not Installed: ""
*Finisher Stapler/Stapler: ""
*Finisher None/None: ""
*CloseUI: *Finisher
*OpenUI *Tray3/Tray 3: Boolean
*DefaultTray3: True
*Tray3 True/Installed: ""
*Tray3 False/Not Installed: ""
*CloseUI: *Tray3
*CloseGroup: InstallableOptions
*OpenUI *PageSize: PickOne
*DefaultPageSize: Letter
*PageSize Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Tabloid: "<</PageSize[792 1224]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: Letter
*PageRegion Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Tabloid: "<</PageSize[792 1224]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultPaperDimension: Letter
*PaperDimension Letter: "612 792"
*PaperDimension A4: "595 842"
*PaperDimension Tabloid: "792 1224"
*DefaultImageableArea: Letter
*ImageableArea Letter: "18 18 594 774"
*ImageableArea A4: "18 18 577 824"
*ImageableArea Tabloid: "18 18 774 1206"
*VariablePaperSize: True
*MaxMediaWidth: "864"
*MaxMediaHeight: "1296"
*HWMargins: 18 18 18 18
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]>>setpagedevice"
*ParamCustomPageSize Width: 1 points 36 864
*ParamCustomPageSize Height: 2 points 36 1296
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*OpenUI *InputSlot: PickOne
*DefaultInputSlot: Tray1
*InputSlot Tray1: ""
*InputSlot Tray3: ""
*CloseUI: *InputSlot
*OpenUI *Duplex: PickOne
*DefaultDuplex: None
*Duplex None: ""
*Duplex DuplexNoTumble: ""
*Duplex DuplexTumble: ""
*CloseUI: *Duplex
*OpenUI *StapleLocation: PickOne
*DefaultStapleLocation: None
*StapleLocation None: ""
*StapleLocation SinglePortrait: ""
*StapleLocation DualLandscape: ""
*CloseUI: *StapleLocation
*OpenUI *MediaType: PickOne
*DefaultMediaType: Plain
*MediaType Plain: ""
*MediaType Transparency: ""
*CloseUI: *MediaType
*UIConstraints: *OptionDuplex False *Duplex DuplexNoTumble
*UIConstraints: *Duplex DuplexNoTumble *OptionDuplex False
*UIConstraints: *Duplex DuplexTumble *OptionDuplex False
*UIConstraints: *OptionDuplex False *Duplex DuplexTumble
*UIConstraints: *Finisher NotInstalled *StapleLocation
*UIConstraints: *StapleLocation *Finisher NotInstalled
*UIConstraints: *Tray3 False *InputSlot Tray3
*UIConstraints: *Tray3 True *PageSize Tabloid
*UIConstraints: *OptionDuplex True *PageRegion A4
*UIConstraints: *Finisher Stapler *CustomPageSize True
*UIConstraints: *Tray3 True *Duplex
*UIConstraints: *OptionDuplex False *Missing Choice
*UIConstraints: *Finisher Stapler *MediaType Glossy
*UIConstraints: *Duplex DuplexTumble *MediaType Transparency
*NonUIConstraints: *MediaType Transparency *Duplex DuplexNoTumble
)PPD";

// One temporary file and at most one open PPD belong to each test. Open has to come first, because
// ExpectSameAnswers reads m_ppd without a check, and it is meant for one call per test, since the
// destructor closes a single handle.
class InstallableConstraintsTest : public ::testing::Test {
protected:
    InstallableConstraintsTest() {
        char path[] = "/tmp/harvestor-constraints-XXXXXX";
        // mkstemp fills in the XXXXXX inside the array, so the name must sit in writable memory.
        // It also creates the file, which reserves the name until Open writes to it.
        const int fd = mkstemp(path);
        close(fd);
        m_path = path;
    }
    ~InstallableConstraintsTest() override {
        if (m_ppd != nullptr)
            ppdClose(m_ppd);
        std::remove(m_path.c_str());
    }

    // The unnamed stream is destroyed at the end of its statement, so the text is flushed and the
    // file closed before libcups reads it. The defaults are marked because conflicts are judged
    // against marked choices, and a freshly opened PPD has none.
    ppd_file_t* Open(const std::string& text) {
        std::ofstream(m_path) << text;
        m_ppd = ppdOpenFile(m_path.c_str());
        EXPECT_NE(m_ppd, nullptr);
        if (m_ppd != nullptr)
            ppdMarkDefaults(m_ppd);
        // This can be null, and an ASSERT cannot be used in a function that returns a value, so
        // each test asserts on the result itself.
        return m_ppd;
    }

    // Every option and choice of the file, custom values and first-page options besides, asked
    // of both; `marks` names what was marked.
    void ExpectSameAnswers(const std::string& marks) {
        // Filled completely before anything is compared, so both implementations get the same
        // questions under the same marks.
        std::vector<std::pair<std::string, std::string>> asked;
        for (int g = 0; g < m_ppd->num_groups; ++g)
            for (int o = 0; o < m_ppd->groups[g].num_options; ++o) {
                const ppd_option_t& option = m_ppd->groups[g].options[o];
                for (int c = 0; c < option.num_choices; ++c) {
                    asked.emplace_back(option.keyword, option.choices[c].choice);
                    // The same choice under its first-page name, for example AP_FIRSTPAGE_PageSize
                    // with Tabloid next to plain PageSize with Tabloid.
                    asked.emplace_back(std::string("AP_FIRSTPAGE_") + option.keyword,
                                       option.choices[c].choice);
                }
            }
        // Values that the PPD's choice lists do not hold. The custom sizes come with both
        // spellings of the prefix, and the off words probe constraints that name no choice, such
        // as the one between *Finisher NotInstalled and *StapleLocation. Asking all three options
        // also puts a custom size to Duplex, where it makes no sense, and the answers still have
        // to agree.
        for (const char* value : {"Custom.8x10in", "custom.A4", "Off", "false"}) {
            asked.emplace_back("PageSize", value);
            asked.emplace_back("Duplex", value);
            asked.emplace_back("StapleLocation", value);
        }
        // Built anew on every call, after the caller has marked its choices, so that it starts
        // from the same marks libcups looks at.
        const InstallableConstraints mine(m_ppd);
        // libcups returns an int, so it is compared with zero to match a truth value. EXPECT
        // rather than ASSERT lets one run list every pair on which the two disagree.
        for (const auto& [option, choice] : asked)
            EXPECT_EQ(mine.RuleOut(option.c_str(), choice.c_str()),
                      ppdInstallableConflict(m_ppd, option.c_str(), choice.c_str()) != 0)
                << option << "=" << choice << " with " << marks;
    }

    std::string m_path;
    // Null until Open succeeds, which is why the destructor checks it before closing.
    ppd_file_t* m_ppd = nullptr;
};

// The expected values come from libcups itself, so this test shows agreement and not which answer
// is right; TheAnswersThatMatter pins a few answers by hand.
TEST_F(InstallableConstraintsTest, AnswersAsLibcupsForEveryChoiceWhateverIsMarked) {
    ASSERT_NE(Open(kPpd), nullptr);
    ExpectSameAnswers("the defaults");
    // Each installed option and page size in each of its states, one at a time and all together.
    const std::vector<std::pair<const char*, std::vector<const char*>>> states = {
        {"OptionDuplex", {"True", "False"}}, {"Finisher", {"Stapler", "None", "NotInstalled"}},
        {"Tray3", {"False", "True"}},        {"PageSize", {"Tabloid", "A4", "Letter"}},
        {"PageRegion", {"A4", "Letter"}},    {"MediaType", {"Transparency", "Plain"}},
    };
    // Collects the whole history, for example " OptionDuplex=True OptionDuplex=False
    // Finisher=Stapler", because marks are not reset between steps and a failure can depend on
    // earlier ones.
    std::string marks;
    for (const auto& [option, choices] : states)
        for (const char* choice : choices) {
            // A new choice of a pick-one option replaces its old one, so each option stays at its
            // last listed choice while the next ones vary: the finisher steps run with
            // OptionDuplex at False. PageSize and PageRegion also displace each other in libcups,
            // so marking PageRegion takes the mark off PageSize.
            ppdMarkOption(m_ppd, option, choice);
            marks += std::string(" ") + option + "=" + choice;
            ExpectSameAnswers(marks);
        }
    // The loop leaves Tray3 at True, so a state with nothing installed has to be set up
    // separately.
    ppdMarkOption(m_ppd, "OptionDuplex", "False");
    ppdMarkOption(m_ppd, "Finisher", "NotInstalled");
    ppdMarkOption(m_ppd, "Tray3", "False");
    ppdMarkOption(m_ppd, "PageSize", "Tabloid");
    ExpectSameAnswers("nothing installed, Tabloid");
    // 500 by 700 points lies inside the PPD's custom limits of 36 to 864 and 36 to 1296.
    ppdMarkOption(m_ppd, "PageSize", "Custom.500x700");
    ExpectSameAnswers("nothing installed, a custom size");
}

TEST_F(InstallableConstraintsTest, TheAnswersThatMatter) {
    ASSERT_NE(Open(kPpd), nullptr);
    // The PPD's defaults are OptionDuplex False, Finisher NotInstalled and Tray3 True.
    const InstallableConstraints defaults(m_ppd);
    // Without a duplexer or finisher, duplex and stapling are ruled out; None never is.
    EXPECT_TRUE(defaults.RuleOut("Duplex", "DuplexNoTumble"));
    // Comes from the constraint of *Finisher NotInstalled on *StapleLocation, which names no
    // choice and so covers each staple position but not None.
    EXPECT_TRUE(defaults.RuleOut("StapleLocation", "SinglePortrait"));
    EXPECT_FALSE(defaults.RuleOut("StapleLocation", "None"));
    // A constraint without an installed option does not count.
    ppdMarkOption(m_ppd, "OptionDuplex", "True");
    // Needed because *Tray3 True constrains *Duplex as a whole: with the tray left installed, both
    // duplex choices would be ruled out even with a duplexer.
    ppdMarkOption(m_ppd, "Tray3", "False");
    // Transparency conflicts with DuplexTumble through a UIConstraints line and with
    // DuplexNoTumble through a NonUIConstraints line. Neither line involves an installable option,
    // so both answers below have to be false.
    ppdMarkOption(m_ppd, "MediaType", "Transparency");
    // A second object, since the first was built before these marks were made.
    const InstallableConstraints duplexer(m_ppd);
    EXPECT_FALSE(duplexer.RuleOut("Duplex", "DuplexTumble"));
    EXPECT_FALSE(duplexer.RuleOut("Duplex", "DuplexNoTumble"));
}

TEST_F(InstallableConstraintsTest, NoInstallableGroupRulesOutNothing) {
    std::string text = kPpd;
    // Only the group's name changes; its options, their defaults and the constraint lines stay as
    // they are, so the group name alone decides whether an option counts as installable.
    const std::size_t at = text.find("*OpenGroup: InstallableOptions");
    text.replace(at, std::string("*OpenGroup: InstallableOptions").size(), "*OpenGroup: Extras");
    text.replace(text.find("*CloseGroup: InstallableOptions"),
                 std::string("*CloseGroup: InstallableOptions").size(), "*CloseGroup: Extras");
    ASSERT_NE(Open(text), nullptr);
    // The same question under the same default marks is answered with true in
    // TheAnswersThatMatter, where the group keeps its name.
    EXPECT_FALSE(InstallableConstraints(m_ppd).RuleOut("Duplex", "DuplexNoTumble"));
    ExpectSameAnswers("the defaults, no installable group");
}

TEST_F(InstallableConstraintsTest, CupsUiConstraintsAreLeftToLibcups) {
    std::string text = kPpd;
    // The PPD text ends with a line break, so the added attribute starts on a line of its own.
    text += "*cupsUIConstraints duplexer: \"*OptionDuplex False *Duplex\"\n";
    ASSERT_NE(Open(text), nullptr);
    ExpectSameAnswers("the defaults, cupsUIConstraints");
    // The added constraint holds while OptionDuplex is False, so the two comparisons cover it both
    // in force and out of force.
    ppdMarkOption(m_ppd, "OptionDuplex", "True");
    ExpectSameAnswers("a duplexer, cupsUIConstraints");
}

} // namespace
