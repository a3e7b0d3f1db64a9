/*
 * Builds printer inventories in memory, writes them to disk as XML and runs the propset program on
 * them, so that a test can go from chosen values to the program's output. SampleRecord makes one
 * record, which a test may alter before Inventory nests it in a document; WriteInventoryFile then
 * takes the PrintersInfo content out of that document and writes it as UTF-16LE. RunPropset starts
 * the program in the test's folder and returns its status and both outputs. Tests of the HTML
 * alone skip the file and the process and pass the document on directly.
 */
#include "tests/report/ReportTestSupport.h"

#include "general/propertysets/WinXml.h"
#include "platform/com/Apartment.h"
#include "platform/text/Utf.h"

#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace report_test {

std::string StandardOption(const std::string& name, int width, int height, int x, int y) {
    // The *Command block closes before the option does, so both braces at the end are needed. No
    // page size is written here; only CustomOption gives one.
    return "*Option: " + name + "\n{\n*rcNameID: =RCID_DMPAPER_SYSTEM_NAME\n*PrintableArea: PAIR(" +
           std::to_string(width) + ", " + std::to_string(height) + ")\n*PrintableOrigin: PAIR(" +
           std::to_string(x) + ", " + std::to_string(y) +
           ")\n*Command: CmdSelect\n{\n*Order: DOC_SETUP.10\n*Cmd: \"\"\n}\n}\n\n";
}

std::string CustomOption(int number, int resource, int pageWidth, int pageHeight, int width, int height,
                         int x, int y) {
    // `number` makes the option's name unique and `resource` picks its display name, so the two
    // can differ. The name is quoted, unlike that of a standard option.
    return "*Option: \"ZelCustom" + std::to_string(number) + "\"\n{\n*rcNameID: RESDLL.ZELRES." +
           std::to_string(resource) + "\n*PageDimensions: PAIR(" + std::to_string(pageWidth) + ", " +
           std::to_string(pageHeight) + ")\n*PrintableArea: PAIR(" + std::to_string(width) + ", " +
           std::to_string(height) + ")\n*PrintableOrigin: PAIR(" + std::to_string(x) + ", " +
           std::to_string(y) + ")\n*Command: CmdSelect\n{\n*Order: DOC_SETUP.10\n*Cmd: \"\"\n}\n}\n\n";
}

PropertySet SampleRecord(const std::u16string& name) {
    PropertySet record;
    record.Set("Name", name.c_str());
    record.Set("RawName", name.c_str());
    record.Set("PrinterDatatype", u"NT EMF 1.008");
    record.Set("OriginalDriverName", u"Sample Laser Driver");
    record.Set("Location", u"Room 12");
    record.Set("Comment", u"For tests");
    // The explicit type stores these as numbers. A text in their place is what the test of damaged
    // inventories uses.
    record.Set("GPDMasterUnitX", std::uint32_t{600});
    record.Set("GPDMasterUnitY", std::uint32_t{600});
    record.Set("Collate", std::uint32_t{1});
    record.Set("Duplex", std::uint32_t{0});
    record.Set("Copies", std::uint32_t{999});
    record.Set("Colordevice", std::uint32_t{1});
    record.Set("Staple", std::uint32_t{0xFFFFFFFF}); // the driver answered -1
    // The defaults refer to entries of the sets below: 1 is Paper_1, 7 is Bin_7 and 600 by 600 is
    // Resolution0001. Change them together.
    record.Set("DefaultPaperSize", std::uint32_t{1});
    record.Set("DefaultPaperBin", std::uint32_t{7});
    record.Set("DefaultXResolution", std::uint32_t{600});
    record.Set("DefaultYResolution", std::uint32_t{600});
    PropertySet names, sizes, bins, resolutions, resources;
    // The keys are added in text order, in which Paper_256 comes before Paper_8.
    names.Set("Paper_1", u"Letter");
    names.Set("Paper_256", u"Photo 10x15");
    names.Set("Paper_8", u"A3");
    sizes.Set("Paper_1", u"2159x2794");
    // Sizes are in tenths of a millimetre. At 254 to the inch, 1016 x 1524 is 4 x 6 inches, or
    // 2400 x 3600 units, which agrees with the page given to CustomOption below.
    sizes.Set("Paper_256", u"1016x1524");
    sizes.Set("Paper_8", u"2970x4200");
    bins.Set("Bin_1", u"Upper");
    bins.Set("Bin_15", u"Manual");
    bins.Set("Bin_7", u"Auto");
    resolutions.Set("Resolution0000", u"300x300");
    resolutions.Set("Resolution0001", u"600x600");
    resources.Set("StringResources0000", u"Photo 10x15");
    record.SetSet("PaperNames", names);
    record.SetSet("PaperSizes", sizes);
    record.SetSet("Bins", bins);
    record.SetSet("Resolutions", resolutions);
    record.SetSet("StringResources", resources);
    // Letter: 5100 x 6600 units; the photo paper 2400 x 3600, borderless but for 12 units.
    const std::string papers = "*DefaultOption: LETTER\n" + StandardOption("LETTER", 4900, 6400, 100, 100) +
                               CustomOption(0, 0, 2400, 3600, 2376, 3576, 12, 12);
    // On the photo paper 12 + 2376 + 12 = 2400 and 12 + 3576 + 12 = 3600, so its margins are the
    // same on all sides.
    record.Set("GPDPaperSizes", papers.c_str());
    record.Set("GPDPaperBins", "*DefaultOption: Bin2\n*Option: Bin1\n{\n}\n*Option: Bin2\n{\n}\n");
    record.Set("GPDResolutions", "*DefaultOption: Option2\n*Option: Option1\n{\n}\n*Option: Option2\n{\n}\n");
    record.Set("GPDCollate", "*Feature: Collate\n{\n*DefaultOption: ON\n}\n");
    // Empty but present, so it still counts as one of the five fragments that check-gpd reports
    // for this record.
    record.Set("GPDColor", "");
    return record;
}

PropertySet Inventory(const std::vector<PropertySet>& records) {
    PropertySet printers;
    char name[32];
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Zero padding keeps the keys in record order when sorted as text, up to 9999. The buffer
        // has room for the prefix, the 20 digits of the largest 64-bit index and the terminator.
        std::snprintf(name, sizeof name, "Printer%04zu", i);
        printers.SetSet(name, records[i]);
    }
    PropertySet info;
    if (!records.empty())
        info.SetSet("Printers", printers);
    PropertySet document;
    // With no records PrintersInfo is an empty text and not a set, so a test can pass the reader
    // an inventory that has no Printers entry at all.
    if (records.empty())
        document.Set("PrintersInfo", u"");
    else
        document.SetSet("PrintersInfo", info);
    return document;
}

// The members are initialised in the order of their declaration, so the folder exists before its
// path is read.
TempFolder::TempFolder()
    : m_folder(std::make_unique<testsupport::TempFolder>("harvestor-report")),
      m_path(m_folder->Path().string()) {}

// Defined here because the header only declares testsupport::TempFolder, and unique_ptr needs the
// complete type to delete it.
TempFolder::~TempFolder() = default;

std::vector<std::string> TempFolder::Files() const {
    std::vector<std::string> names;
    // Lists one level only, with folders among the names. The iterator's order is unspecified, so
    // the names are sorted before tests compare them.
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::string& path) {
    // Binary mode keeps line ends as they are in the file. A file that cannot be opened reads as
    // an empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void WriteInventoryFile(const PropertySet& document, const std::string& path) {
    PropertySet content;
    // Only the content is passed on, since PropertySetToXml takes the name of the root element
    // separately.
    document.GetSet("PrintersInfo", content);
    // COM has to be up while the XML is made. The text is an ordinary string, so it stays valid
    // after CoUninitialize. A failure here returns from this function only, not from the test.
    ASSERT_TRUE(SUCCEEDED(platform::CoInitialize()));
    const std::u16string text = PropertySetToXml(content, "PrintersInfo", 0xFFFFFFFF);
    platform::CoUninitialize();
    std::string bytes;
    // Writes the low byte first whatever the machine's own order: 'P', U+0050, becomes 50 00.
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    WriteBytes(path, bytes);
}

Outcome RunPropset(const std::vector<std::string>& arguments, const std::string& folder) {
    // Output is collected outside `folder`, whose files the tests look at.
    testsupport::ProcessOptions options;
    options.workingFolder = folder;
    const testsupport::ProcessResult result = testsupport::RunProgram(PROPSET_BINARY, arguments, options);
    Outcome run;
    // ADD_FAILURE is used because a fatal assertion cannot return a value. The status stays -1, so
    // the caller's own check fails as well.
    if (!result.started) {
        ADD_FAILURE() << result.err;
        return run;
    }
    // A program that ended in some other way than by exiting gets -1, which matches neither status
    // the tests expect.
    run.status = result.exited ? result.exitCode : -1;
    // Line ends are made uniform so that the expected texts can use "\n" on every platform.
    run.out = testsupport::UnixLineEnds(result.out);
    run.err = testsupport::UnixLineEnds(result.err);
    return run;
}

} // namespace report_test
