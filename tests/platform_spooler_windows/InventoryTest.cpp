// Whole collection runs on the Windows backend with printers that misbehave among sound ones: the
// sound ones are recorded, the others as far as they answer, and nothing crashes.
#include "tools/harvestor/Inventory.h"
#include "general/propertysets/PropertySet.h"
#include "platform/spooler/DeviceCapabilities.h"
#include "tests/platform_spooler_windows/FakeSystemTest.h"
#include "tools/harvestor/CollectionState.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace platform;
using fake_system::Capability;
using PropertySets::PropertySet;

namespace {

std::u16string Text(const PropertySet& set, const char* name) {
    std::u16string text;
    set.GetString(name, text);
    return text;
}

std::uint32_t Number(const PropertySet& set, const char* name) {
    std::uint32_t value = 0;
    EXPECT_TRUE(set.Get(name, value)) << name;
    return value;
}

std::vector<std::string> Names(const PropertySet& set) {
    std::vector<std::string> names;
    for (auto cursor = set.GetCursor(); cursor.Next();)
        names.emplace_back(cursor.GetName());
    return names;
}

using FakeSystemInventory = FakeSystemTest;

TEST_F(FakeSystemInventory, MisbehavingPrintersDoNotStopTheOthers) {
    fake_system::Printer vanishing = fake_system::BasicPrinter(u"Vanishing");
    vanishing.vanishesAfterFill = 2; // listed by the collector's reading call, gone right after it

    fake_system::Printer garbage = fake_system::BasicPrinter(u"Garbage");
    auto& caps = garbage.capabilities;
    caps[DC_STAPLE] = Capability{-1, -1, {}};
    caps[DC_BINS] = fake_system::List(fake_system::Ids({7, 256}), 2);
    caps[DC_BINNAMES] = fake_system::List(fake_system::Names({u"Auto"}, DC_BINNAME_LENGTH), 1);
    caps[DC_NUP] = Capability{-1, -1, {}};
    caps[DC_ENUMRESOLUTIONS] = Capability{-1, -1, {}};
    const std::u16string longName(70, u'x');
    caps[DC_PAPERNAMES] =
        fake_system::List(fake_system::Names({longName, u"Letter"}, DC_PAPERNAME_LENGTH), 2);
    caps[DC_PAPERSIZE] = Capability{2, 3, fake_system::Pairs({{2100, 2970}, {2159, 2794}, {1, 1}})};

    fake_system::Printer noContext = fake_system::BasicPrinter(u"NoContext");
    noContext.createDCFails = true;
    fake_system::Printer noDevMode = fake_system::BasicPrinter(u"NoDevMode");
    noDevMode.devMode.clear();

    System().printers = {fake_system::BasicPrinter(u"First"), vanishing, garbage, noContext, noDevMode,
                         fake_system::BasicPrinter(u"Last")};
    ScratchFolder folder;
    PropertySet root;
    ASSERT_TRUE(InventoryPrinters(root, kDefaultCollectFlags, {}));

    PropertySet printers;
    ASSERT_TRUE(root.GetSet("Printers", printers));
    ASSERT_EQ(Names(printers), (std::vector<std::string>{"Printer0000", "Printer0001", "Printer0002",
                                                         "Printer0003", "Printer0004"}));
    PropertySet first, gone, odd, uncontexted, last;
    printers.GetSet("Printer0000", first);
    printers.GetSet("Printer0001", gone);
    printers.GetSet("Printer0002", odd);
    printers.GetSet("Printer0003", uncontexted);
    printers.GetSet("Printer0004", last);
    EXPECT_EQ(Text(first, "Name"), u"First");
    EXPECT_EQ(Text(gone, "Name"), u"Vanishing");
    EXPECT_EQ(Text(odd, "Name"), u"Garbage");
    EXPECT_EQ(Text(uncontexted, "Name"), u"NoContext");
    EXPECT_EQ(Text(last, "Name"), u"Last");
    // The printer without a device mode is skipped, as it cannot be replicated.

    // The printer that went keeps what the enumeration said of it; every query failed, so every
    // value is the failure's -1 and no list, device mode or paper fragment is there.
    EXPECT_EQ(Text(gone, "OriginalDriverName"), u"Fake Driver");
    EXPECT_EQ(Number(gone, "Collate"), 4294967295u);
    EXPECT_EQ(Number(gone, "Copies"), 4294967295u);
    for (const char* missing : {"PaperNames", "PaperSizes", "Bins", "DevMode", "GPDPaperSizes"})
        EXPECT_EQ(gone.GetType(missing), PropertySets::PT_NONE) << missing;

    // The sound printers are recorded whole, their device modes taken from the system's records.
    for (const PropertySet* record : {&first, &last}) {
        EXPECT_EQ(Text(*record, "OriginalDriverName"), u"Fake Driver");
        EXPECT_EQ(Number(*record, "DefaultPaperSize"), 9u);
        EXPECT_EQ(Number(*record, "Copies"), 999u);
        EXPECT_NE(record->GetType("GPDPaperSizes"), PropertySets::PT_NONE);
        PropertySet devMode;
        ASSERT_TRUE(record->GetSet("DevMode", devMode));
        EXPECT_EQ(Number(devMode, "dmPrintQuality"), 600u);
    }

    // The garbage is stored as the driver gave it, or left out where the lists disagree.
    EXPECT_EQ(Number(odd, "Staple"), 4294967295u);
    EXPECT_EQ(odd.GetType("Bins"), PropertySets::PT_NONE);
    EXPECT_EQ(odd.GetType("Nup"), PropertySets::PT_NONE);
    PropertySet resolutions, paperNames, paperSizes;
    ASSERT_TRUE(odd.GetSet("Resolutions", resolutions)); // from the device mode, as the driver cannot say
    EXPECT_EQ(Text(resolutions, "Resolution0000"), u"600x600");
    ASSERT_TRUE(odd.GetSet("PaperNames", paperNames));
    EXPECT_EQ(Text(paperNames, "Paper_9"), longName.substr(0, 64));
    ASSERT_TRUE(odd.GetSet("PaperSizes", paperSizes));
    EXPECT_EQ(Names(paperSizes), (std::vector<std::string>{"Paper_1", "Paper_9"}));

    // Without a device context the papers cannot be measured: no paper fragment, still a record.
    EXPECT_EQ(uncontexted.GetType("GPDPaperSizes"), PropertySets::PT_NONE);
    EXPECT_NE(uncontexted.GetType("PaperNames"), PropertySets::PT_NONE);

    // The dump files of a sound printer hold its papers at its resolution.
    std::ifstream dump(folder.Path() / "First.standardpapers");
    std::stringstream lines;
    lines << dump.rdbuf();
    EXPECT_NE(lines.str().find("600, 600, 9, A4,"), std::string::npos) << lines.str();
}

TEST_F(FakeSystemInventory, ListThatNeverHoldsStillFailsTheRun) {
    System().printers = {fake_system::BasicPrinter(u"One")};
    System().beforeEnumerationFill = [](fake_system::System& s, int fill) {
        s.printers.push_back(fake_system::BasicPrinter(u"Another" + std::u16string(1, u'a' + fill % 26)));
    };
    ScratchFolder folder;
    EXPECT_EQ(HarvestorMain({}), -1);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "nuvprintersdata.xml"));
}

} // namespace
