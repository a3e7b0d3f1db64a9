// The example description files and the generator of large ones.
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Gdi.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/simulated/PrinterDescriptionFile.h"
#include "platform/spooler/simulated/SimulatedSpooler.h"
#include "tests/platform_spooler/SpoolerFixture.h"
#include "tests/support/HostProgram.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

// HARVESTOR_SOURCE_DIR has to expand to a string literal, because it is joined to the text after
// it at compile time.
const std::string kExamples = HARVESTOR_SOURCE_DIR "/examples/";
const std::string kGenerator = HARVESTOR_SOURCE_DIR "/bench/collector/make_fixture.py";

// The order matters: the combined file is compared with the printers of these files in this order.
// Together the files must hold as many printers as there are names here.
const char* const kSingleExamples[] = {"office-laser.json", "photo-inkjet.json",
                                       "print-server-connection.json", "failing-driver.json"};

// Binary mode keeps line ends as they are on disk, which the byte comparisons of the generator's
// output need. A file that cannot be opened reads as an empty string, not as an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed load is recorded with its path and fault text, but the descriptions are still returned,
// because ASSERT_ macros cannot be used in a function that returns a value.
PrinterDescriptions Load(const std::string& path) {
    PrinterDescriptions descriptions;
    std::string fault;
    DWORD code = 0;
    EXPECT_TRUE(LoadPrinterDescriptions(path, descriptions, fault, code)) << path << ": " << fault;
    return descriptions;
}

// Gives null when the printer has no answer for the capability. The pointer leads into the
// printer's own map, so it is good only while that printer lives.
const CapabilityAnswer* Find(const SimulatedPrinter& printer, WORD capability) {
    const auto it = printer.capabilities.find(capability);
    return it == printer.capabilities.end() ? nullptr : &it->second;
}

// Compares parsed JSON, so white space and the order of members do not count, while the order of
// printers does. The loader then reads the combined file too and must find four printers.
TEST(Examples, CombinedFileHoldsEveryExampleInOrder) {
    nlohmann::json expected = nlohmann::json::array();
    for (const char* name : kSingleExamples) {
        const nlohmann::json single = nlohmann::json::parse(ReadText(kExamples + name));
        for (const nlohmann::json& printer : single.at("printers"))
            expected.push_back(printer);
    }
    const nlohmann::json combined = nlohmann::json::parse(ReadText(kExamples + "all-printers.json"));
    EXPECT_EQ(combined.at("printers"), expected);
    EXPECT_EQ(Load(kExamples + "all-printers.json").printers.size(), std::size(kSingleExamples));
}

TEST(Examples, EachShowsWhatItIsFor) {
    const SimulatedPrinter laser = Load(kExamples + "office-laser.json").printers.at(0);
    EXPECT_EQ(Find(laser, DC_DUPLEX)->count, 1);
    EXPECT_GE(Find(laser, DC_BINS)->ids.size(), 3u);

    const SimulatedPrinter photo = Load(kExamples + "photo-inkjet.json").printers.at(0);
    const CapabilityAnswer& papers = *Find(photo, DC_PAPERS);
    const CapabilityAnswer& names = *Find(photo, DC_PAPERNAMES);
    ASSERT_EQ(papers.ids.size(), names.names.size());
    std::size_t driverPapers = 0;
    // Paper ids from DMPAPER_USER, 256, are left to the driver, so such a paper is known by its
    // name alone and the name may not be empty.
    for (std::size_t i = 0; i < papers.ids.size(); ++i)
        if (papers.ids[i] >= DMPAPER_USER) {
            ++driverPapers;
            EXPECT_FALSE(names.names[i].empty());
        }
    EXPECT_GE(driverPapers, 2u);

    const SimulatedPrinter connection = Load(kExamples + "print-server-connection.json").printers.at(0);
    // rfind with start 0 can match only at the front, which makes it a test for the prefix of two
    // backslashes that a connection's name has.
    EXPECT_EQ(connection.info.name.rfind(u"\\\\", 0), 0u);
    EXPECT_NE(connection.info.attributes & PRINTER_ATTRIBUTE_NETWORK, 0u);

    const SimulatedPrinter failing = Load(kExamples + "failing-driver.json").printers.at(0);
    EXPECT_EQ(Find(failing, DC_COLLATE)->count, -1);
    EXPECT_NE(Find(failing, DC_PAPERS)->count, Find(failing, DC_PAPERNAMES)->count);
    EXPECT_EQ(Find(failing, DC_ENUMRESOLUTIONS)->count, -1);
}

// The collector's way through the well-behaved examples: counts that agree, buffers of exactly the
// counted size, and a printable area for every paper at the device mode's resolution.
TEST(Examples, WellBehavedPrintersMeasureEveryPaper) {
    spooler_test::ScopedBackend backend(std::make_shared<SimulatedSpooler>(kExamples + "all-printers.json"));
    for (const char16_t* name : {u"Office Laser", u"Photo Inkjet Studio", u"\\\\printsrv01\\Finance Color"}) {
        // A char16_t string cannot be streamed readably, so the trace shows the first unit as a
        // number: 79 for O, 80 for P, 92 for the backslash.
        SCOPED_TRACE(testing::Message() << static_cast<int>(name[0]));
        const int count = DeviceCapabilitiesW(name, nullptr, DC_PAPERS, nullptr, 0, nullptr);
        ASSERT_GT(count, 0);
        EXPECT_EQ(DeviceCapabilitiesW(name, nullptr, DC_PAPERSIZE, nullptr, 0, nullptr), count);
        EXPECT_EQ(DeviceCapabilitiesW(name, nullptr, DC_PAPERNAMES, nullptr, 0, nullptr), count);
        std::vector<WORD> ids(count);
        ASSERT_EQ(DeviceCapabilitiesW(name, nullptr, DC_PAPERS, ids.data(), count * sizeof(WORD), nullptr),
                  count);

        // One device context serves the papers in turn; ResetDCW gives it the next device mode.
        HDC dc = CreateDCW(nullptr, name, nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        for (WORD id : ids) {
            DEVMODEW devMode{};
            devMode.dmFields = DM_PAPERSIZE | DM_PRINTQUALITY;
            devMode.dmPaperSize = static_cast<SHORT>(id);
            devMode.dmPrintQuality = 300;
            ASSERT_EQ(ResetDCW(dc, &devMode), dc);
            EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0) << id;
            EXPECT_GT(GetDeviceCaps(dc, VERTRES), 0) << id;
        }
        EXPECT_TRUE(DeleteDC(dc));
    }
}

class Generator : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so a machine without python3 reports
    // skipped tests, not failed ones.
    void SetUp() override {
        const testsupport::HostResult python = testsupport::RunHostProgram({"python3", "-c", "pass"});
        if (!python.ran || python.exitCode != 0)
            GTEST_SKIP() << "python3 is not available";
    }

    // Gives the path of the output even if the generator failed; the failure is recorded with the
    // program's output, and the caller goes on to read whatever is there.
    std::string Run(int count, int seed, const std::string& name) {
        const std::string out = m_folder.Path() + "/" + name;
        const testsupport::HostResult run =
            testsupport::RunHostProgram({"python3", testsupport::HostPath(kGenerator), std::to_string(count),
                                         testsupport::HostPath(out), "--seed", std::to_string(seed)});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return out;
    }

    spooler_test::TempFolder m_folder;
};

TEST_F(Generator, SameSeedSameBytes) {
    const std::string first = ReadText(Run(20, 5, "a.json"));
    // Missing files read as empty and would compare equal, so the first has to hold something.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(ReadText(Run(20, 5, "b.json")), first);
    EXPECT_NE(ReadText(Run(20, 6, "c.json")), first);
}

TEST_F(Generator, WritesPrintersTheSimulatedSpoolerAccepts) {
    const PrinterDescriptions descriptions = Load(Run(25, 11, "big.json"));
    ASSERT_EQ(descriptions.printers.size(), 25u);
    std::set<std::u16string> names;
    std::size_t connections = 0;
    for (const SimulatedPrinter& printer : descriptions.printers) {
        SCOPED_TRACE(names.size());
        // Folded names go into a set, so two that differ only in letter case would leave fewer
        // than 25 entries at the end.
        names.insert(FoldPrinterName(printer.info.name));
        if (printer.info.attributes & PRINTER_ATTRIBUTE_NETWORK) {
            ++connections;
            EXPECT_EQ(printer.info.name.rfind(u"\\\\", 0), 0u);
        }
        ASSERT_TRUE(printer.info.devMode);
        const std::size_t papers = Find(printer, DC_PAPERS)->ids.size();
        EXPECT_GE(papers, 18u);
        EXPECT_EQ(Find(printer, DC_PAPERNAMES)->names.size(), papers);
        EXPECT_EQ(Find(printer, DC_PAPERSIZE)->points.size(), papers);
        EXPECT_GE(Find(printer, DC_BINS)->ids.size(), 3u);
        EXPECT_EQ(Find(printer, DC_BINNAMES)->names.size(), Find(printer, DC_BINS)->ids.size());
        EXPECT_GE(Find(printer, DC_ENUMRESOLUTIONS)->points.size(), 2u);
    }
    EXPECT_EQ(names.size(), 25u);
    EXPECT_GT(connections, 0u);
    // Zero printers is a valid request and must still give a file that loads.
    EXPECT_TRUE(Load(Run(0, 1, "empty.json")).printers.empty());
}

} // namespace
