// Steps of one printer's collection run in process, with the flags a test chooses, on a printer
// description written by the test.
#include "HarvestorRun.h"

#include "platform/spooler/Spooler.h"
#include "platform/spooler/simulated/SimulatedSpooler.h"
#include "tools/harvestor/CollectionState.h"
#include "tools/harvestor/PrinterRecord.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using PropertySets::PropertySet;

namespace {

class CollectorStepsTest : public ::testing::Test {
protected:
    // Builds the record of the only printer of `printer` with `flags`, in a scratch folder (the dump
    // files land in the current folder).
    PropertySet Build(const json& printer, DWORD flags, bool* recorded = nullptr) {
        // The temporary stream closes at the end of the next statement, so the description is
        // complete on disk before the simulated spooler gets its path. The backend has to be set
        // before the first EnumPrintersW call.
        const fs::path fixture = m_run.Folder() / "printers.json";
        std::ofstream(fixture) << json{{"printers", {printer}}}.dump();
        platform::SetSpoolerBackend(std::make_shared<platform::SimulatedSpooler>(fixture.string()));
        const fs::path previous = fs::current_path();
        fs::current_path(m_run.Folder());
        // The first call has no buffer and serves to learn the size. The buffer is made of 64-bit
        // elements so that the structure and its pointers are aligned; needed / 8 + 1 rounds up,
        // so 20 bytes give 3 elements, and it is not empty even for 0.
        DWORD needed = 0, returned = 0;
        platform::EnumPrintersW(6, nullptr, 2, nullptr, 0, &needed, &returned);
        std::vector<std::uint64_t> buffer(needed / 8 + 1);
        PropertySet record;
        bool ok = false;
        if (platform::EnumPrintersW(6, nullptr, 2, reinterpret_cast<platform::BYTE*>(buffer.data()), needed,
                                    &needed, &returned) &&
            returned == 1)
            ok = BuildPrinterRecord(*reinterpret_cast<platform::PRINTER_INFO_2W*>(buffer.data()), record,
                                    flags);
        // The current folder belongs to the whole process, so it is put back before later tests
        // run.
        fs::current_path(previous);
        if (recorded)
            *recorded = ok;
        return record;
    }

    HarvestorRun m_run; // only for its scratch folder
};

std::vector<std::string> Names(const PropertySet& set) {
    std::vector<std::string> names;
    for (auto cursor = set.GetCursor(); cursor.Next();)
        names.emplace_back(cursor.GetName());
    return names;
}

// A list is stored when its parts agree in length: five bin ids against four names drop "Bins",
// and three papers against two names drop "PaperNames". Sizes are matched with the paper ids
// separately, so they stay.
TEST_F(CollectorStepsTest, ListsThatDisagreeAreLeftOut) {
    json printer = BasicPrinter("Odd");
    auto& caps = printer["capabilities"];
    caps["DC_BINS"] = {1, 2, 3, 4, 5};
    caps["DC_BINNAMES"] = {"a", "b", "c", "d"};
    caps["DC_PAPERS"] = {1, 9, 5};
    caps["DC_PAPERNAMES"] = {"Letter", "A4"};
    caps["DC_PAPERSIZE"] = {{2159, 2794}, {2100, 2970}, {2159, 3556}};
    // Here the count call promises three entries but the fill call fails, so nothing is stored.
    caps["DC_NUP"] = {{"count", 3}, {"fill", -1}};
    caps["DC_MEDIAREADY"] = {{"count", -7}};
    bool recorded = false;
    const PropertySet record = Build(printer, COLLECT_BINS | COLLECT_PAPERS | COLLECT_NUP, &recorded);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(record.GetType("Bins"), PropertySets::PT_NONE);
    EXPECT_EQ(record.GetType("PaperNames"), PropertySets::PT_NONE);
    PropertySet sizes;
    ASSERT_TRUE(record.GetSet("PaperSizes", sizes)); // three sizes for three papers, names or not
    EXPECT_EQ(Names(sizes), (std::vector<std::string>{"Paper_1", "Paper_5", "Paper_9"}));
    EXPECT_EQ(record.GetType("Nup"), PropertySets::PT_NONE);
    EXPECT_EQ(record.GetType("MediaReady"), PropertySets::PT_NONE);
    // Without the GPD steps the master units are neither computed nor stored.
    EXPECT_EQ(record.GetType("GPDMasterUnitX"), PropertySets::PT_NONE);
}

// The same printer is built twice with different flags. Personalities turn the datatype to RAW
// when they are collected; merely having them in the driver does not.
TEST_F(CollectorStepsTest, PersonalitiesMakeTheDatatypeRaw) {
    json printer = BasicPrinter("Raw");
    printer["capabilities"]["DC_PERSONALITY"] = {"PCL", "PostScript"};
    const PropertySet withThem = Build(printer, COLLECT_PERSONALITIES);
    std::u16string datatype;
    withThem.GetString("PrinterDatatype", datatype);
    EXPECT_EQ(datatype, u"RAW");
    PropertySet personalities;
    ASSERT_TRUE(withThem.GetSet("Personalities", personalities));
    EXPECT_EQ(Names(personalities), (std::vector<std::string>{"Personality0000", "Personality0001"}));

    const PropertySet without = Build(printer, COLLECT_CAPABILITIES);
    without.GetString("PrinterDatatype", datatype);
    EXPECT_EQ(datatype, u"NT EMF 1.008");
}

// The name of paper 300 comes from the driver, so it goes into the string resources. Without the
// custom paper step no paper is left and the record is refused.
TEST_F(CollectorStepsTest, StringResourcesOnlyWhenAsked) {
    json printer = BasicPrinter("Custom");
    printer["capabilities"]["DC_PAPERS"] = {300};
    printer["capabilities"]["DC_PAPERNAMES"] = {"Photo 10x15"};
    printer["capabilities"]["DC_PAPERSIZE"] = {{1000, 1500}};
    const PropertySet record = Build(printer, kDefaultCollectFlags);
    PropertySet resources;
    ASSERT_TRUE(record.GetSet("StringResources", resources));
    std::u16string first;
    resources.GetString("StringResources0000", first);
    EXPECT_EQ(first, u"Photo 10x15");

    // Starts as the opposite of the expected result, so the check proves that Build wrote it.
    bool recorded = true;
    Build(printer, kDefaultCollectFlags & ~COLLECT_GPD_CUSTOM_PAPERS, &recorded);
    EXPECT_FALSE(recorded); // the custom paper is its only paper
}

} // namespace
