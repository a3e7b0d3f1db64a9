// The program itself against the private CUPS server: what it writes, what it says, and what it
// never says.
#include "platform/text/Utf.h"
#include "tests/cups/CupsLab.h"
#include "tests/cups/PpdText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string>
#include <vector>

using cups_test::RunResult;
using cups_test::TempFolder;
using cups_test::TheLab;

namespace {

std::string InventoryText(const std::string& folder) {
    const std::string bytes = cups_test::ReadFile(folder + "/nuvprintersdata.xml");
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::Utf16ToUtf8(text);
}

// The text of each <PrinterNNNN> element.
std::vector<std::string> Records(const std::string& xml) {
    std::vector<std::string> records;
    std::size_t at = 0;
    while ((at = xml.find("<Printer", at)) != std::string::npos) {
        const std::size_t close = xml.find('>', at);
        const std::string tag = xml.substr(at + 1, close == std::string::npos ? 0 : close - at - 1);
        const bool numbered = tag.size() == 11 && std::all_of(tag.begin() + 7, tag.end(), ::isdigit);
        if (!numbered) {
            at += 8;
            continue;
        }
        const std::size_t end = xml.find("</" + tag + ">", close);
        if (end == std::string::npos)
            break;
        records.push_back(xml.substr(close + 1, end - close - 1));
        at = end;
    }
    return records;
}

// The text of the first element `name` in `xml`.
std::string Value(const std::string& xml, const std::string& name) {
    std::size_t at = 0;
    while ((at = xml.find("<" + name, at)) != std::string::npos) {
        const char next = at + name.size() + 1 < xml.size() ? xml[at + name.size() + 1] : '\0';
        if (next == ' ' || next == '>') {
            const std::size_t start = xml.find('>', at) + 1;
            const std::size_t end = xml.find("</" + name + ">", start);
            return end == std::string::npos ? std::string("<absent>") : xml.substr(start, end - start);
        }
        at += name.size() + 1;
    }
    return "<absent>";
}

const std::string* RecordNamed(const std::vector<std::string>& records, const std::string& name) {
    for (const std::string& record : records)
        if (Value(record, "RawName") == name)
            return &record;
    return nullptr;
}

class HarvestorRun : public ::testing::Test {
protected:
    // Runs the program in m_out with the lab's server, the user's home in m_home and no system lpoptions.
    RunResult Harvest(const std::string& server) {
        return cups_test::Run({HARVESTOR_PROGRAM}, m_out.Path(),
                              {"CUPS_SERVER=" + server, "HOME=" + m_home.Path(),
                               "CUPS_SERVERROOT=" + m_home.Path(), "HARVESTOR_FIXTURE="});
    }

    TempFolder m_out;
    TempFolder m_home;
};

TEST_F(HarvestorRun, RecordsEveryQueueWithAPpdAndSkipsTheOthersWithAWarning) {
    m_home.Write(".cups/lpoptions", "Dest laserjet media=A4\n");
    const RunResult run = Harvest(TheLab().socket);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string xml = InventoryText(m_out.Path());
    const std::vector<std::string> records = Records(xml);
    // Every queue of queues.txt but raw, broken and offline.
    EXPECT_EQ(records.size(), 17u) << xml.substr(0, 2000);

    for (const char* queue : {"raw", "broken", "offline"})
        EXPECT_NE(run.out.find(std::string("Printer: ") + queue +
                               " has no default DEVMODE structure and can't be replicated"),
                  std::string::npos)
            << queue;
    EXPECT_EQ(RecordNamed(records, "raw"), nullptr);
    EXPECT_EQ(RecordNamed(records, "broken"), nullptr);
    EXPECT_NE(run.err.find("harvestor: printer broken: its PPD cannot be read"), std::string::npos)
        << run.err;

    // The deskjet's device URI holds a user and a password; neither may show anywhere.
    for (const std::string* text : {&xml, &run.out, &run.err}) {
        EXPECT_EQ(text->find("alice"), std::string::npos);
        EXPECT_EQ(text->find("s3cret"), std::string::npos);
    }

    // The user's lpoptions make the default paper of the laserjet A4 (id 9), the server's is Letter.
    const std::string* laserjet = RecordNamed(records, "laserjet");
    ASSERT_NE(laserjet, nullptr);
    EXPECT_EQ(Value(*laserjet, "DefaultPaperSize"), "9");
    EXPECT_EQ(Value(*laserjet, "Comment"), "Office laser");
    EXPECT_NE(Value(*laserjet, "GPDPaperSizes").find("*DefaultOption: A4\n"), std::string::npos);
    const std::string* deskjet = RecordNamed(records, "deskjet");
    ASSERT_NE(deskjet, nullptr);
    // No lpoptions for it: the record's device mode is the server's (level 8), A4 from lpadmin.
    EXPECT_EQ(Value(*deskjet, "dmPaperSize"), "9");

    // Master units: the least common multiple of 300 and every resolution the PPD offers.
    const cups_test::PpdFacts zebra = cups_test::ReadPpdFacts(TheLab().PpdPath("zebra"));
    long units = 300;
    for (const cups_test::PpdChoice& choice : zebra.options.at("Resolution"))
        units = std::lcm(units, std::stol(choice.keyword));
    const std::string* zebraRecord = RecordNamed(records, "zebra");
    ASSERT_NE(zebraRecord, nullptr);
    EXPECT_EQ(Value(*zebraRecord, "GPDMasterUnitX"), std::to_string(units));

    // Every fragment passes the GPD check.
    const RunResult check =
        cups_test::Run({HARVESTOR_PYTHON, std::string(HARVESTOR_SOURCE_DIR) + "/scripts/check-gpd.py",
                        "nuvprintersdata.xml"},
                       m_out.Path(), {});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST_F(HarvestorRun, UnreachableServerFailsTheRunAfterOneLineNamingIt) {
    const std::string server = m_home.Path() + "/nothing-here.sock";
    const RunResult run = Harvest(server);
    EXPECT_EQ(run.exitCode, 255); // -1
    EXPECT_EQ(run.err.rfind("harvestor: cannot reach the CUPS server " + server + ": ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.out.find("Failed to collect info"), std::string::npos) << run.out;
    EXPECT_EQ(cups_test::ReadFile(m_out.Path() + "/nuvprintersdata.xml"), "");
}

} // namespace
