// The inventory written a record at a time is the text of the whole record tree, byte for byte.
#include "tools/harvestor/InventoryFile.h"
#include "general/propertysets/SetProperty.h"
#include "general/propertysets/WinXml.h"
#include "platform/com/Apartment.h"
#include "platform/text/Format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using PropertySets::PropertySet;
using PropertySets::SetProperty;
namespace fs = std::filesystem;

namespace {

using Records = std::vector<std::pair<std::string, PropertySet>>;

PropertySet Record(const char16_t* name) {
    PropertySet record;
    SetProperty(record, "Name", name);
    SetProperty(record, "Copies", 3);
    PropertySet papers;
    SetProperty(papers, "Paper_9", u"A4 & more <wide>");
    SetProperty(record, "PaperNames", papers);
    return record;
}

// The file of the whole tree as the collector built it before it wrote a record at a time.
std::string WholeTreeBytes(const Records& records) {
    PropertySet printers;
    for (const auto& [name, record] : records)
        SetProperty(printers, name.c_str(), record);
    PropertySet root;
    SetProperty(root, "Printers", printers);
    const std::u16string text = PropertySetToXml(root, "PrintersInfo", 0xFFFFFFFF);
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

class InventoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::CoInitialize();
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && m_folder.empty(); ++attempt) {
            const fs::path folder =
                fs::temp_directory_path() / ("harvestor-inventory-" + std::to_string(seed()));
            if (fs::create_directory(folder))
                m_folder = folder;
        }
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override {
        if (!m_folder.empty())
            fs::remove_all(m_folder);
        platform::CoUninitialize();
    }

    // Writes the records in the order given; the bytes of the file.
    std::string Write(const Records& records, bool inNameOrder) {
        const fs::path path = m_folder / "inventory.xml";
        {
            InventoryFile file(path.u16string());
            file.Begin(inNameOrder);
            for (const auto& [name, record] : records)
                file.Add(name.c_str(), record);
            EXPECT_TRUE(file.Finish());
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1)
            << "only the inventory is left in the folder";
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    fs::path m_folder;
};

TEST_F(InventoryFileTest, IsTheTextOfTheWholeTree) {
    PropertySet refusedChild = Record(u"Refused child");
    PropertySet badSet;
    SetProperty(badSet, "x", 1);
    SetProperty(refusedChild, "1st", badSet); // a name the DOM refuses: only this set is left out
    PropertySet refusedValue = Record(u"Refused value");
    SetProperty(refusedValue, "bad name", 1); // a value of the record: the whole record is left out
    PropertySet unholdable = Record(u"Bell\u0007 and \uFFFF");

    struct Case {
        const char* what;
        Records records;
    };
    const Case cases[] = {
        {"no printers", {}},
        {"three printers",
         {{"Printer0000", Record(u"A")}, {"Printer0001", Record(u"B")}, {"Printer0002", Record(u"C")}}},
        {"sets left out",
         {{"Printer0000", refusedChild}, {"Printer0001", refusedValue}, {"Printer0002", unholdable}}},
        {"every record left out", {{"Printer0000", refusedValue}}},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        texts.push_back(Write(c.records, true));
        EXPECT_EQ(texts.back(), WholeTreeBytes(c.records));
    }
    // What the cases are about, seen in the text (ASCII, one byte of two).
    const auto ascii = [](const std::string& bytes) {
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); i += 2)
            text.push_back(bytes[i]);
        return text;
    };
    EXPECT_EQ(ascii(texts[0]), R"(<PrintersInfo xmlns:dt="urn:schemas-microsoft-com:datatypes"/>)");
    EXPECT_EQ(ascii(texts[2]).find("Refused value"), std::string::npos);
    EXPECT_NE(ascii(texts[2]).find("<Printer0000><Copies"), std::string::npos);
    EXPECT_EQ(ascii(texts[3]),
              R"(<PrintersInfo xmlns:dt="urn:schemas-microsoft-com:datatypes"><Printers/></PrintersInfo>)");
}

TEST_F(InventoryFileTest, RecordsOutOfNameOrderArePutInOrder) {
    // Past 9999 the numbered names no longer sort in number order: Printer10000 comes between
    // Printer1000 and Printer1001.
    Records records;
    for (const int number : {0, 999, 1000, 1001, 9999, 10000, 10001, 10010, 12345})
        records.emplace_back(platform::FormatA("Printer%04d", number),
                             Record(platform::FormatW(u"Printer number %d", number).c_str()));
    const std::string expected = WholeTreeBytes(records);
    EXPECT_EQ(Write(records, false), expected);
    std::shuffle(records.begin(), records.end(), std::mt19937(17));
    EXPECT_EQ(Write(records, false), expected);
}

} // namespace
