/*
 * Checks the two text files that WritePaperGeometryDumps leaves in the current folder, one for
 * standard papers and one for driver-defined ones. Each test describes a printer, calls the
 * function with master units for both axes, and compares the files byte for byte or by their first
 * line. Together the tests separate two outcomes: a driver that yields nothing measurable still
 * gives success and two empty files, while a file that cannot be created gives failure. The
 * fixture's temporary folder is the current one, so the files are looked up by bare name.
 */
#include "tools/harvestor/PaperGeometryDumps.h"
#include "tests/harvestor_gpd/GpdTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace gpd_test {
namespace {

// Adds nothing to GpdTest; it gives these tests their own suite name.
class PaperGeometryDumps : public GpdTest {};

// Two standard papers and a driver-defined one, 12-point (100 pixels at 600 dpi) margins.
constexpr const char* kThreePapers = R"json("devmode": {"dmPaperSize": 9}, "defaultMargins": [12, 12, 12, 12],
    "capabilities": {"DC_ENUMRESOLUTIONS": [[300, 300], [600, 600]], "DC_PAPERS": [9, 1, 256],
                     "DC_PAPERNAMES": ["A4 (210 x 297 mm)", "Letter", "Photo, glossy"],
                     "DC_PAPERSIZE": [[2100, 2970], [2159, 2794], [1000, 1500]]})json";

// At 600 master units, both resolutions give the same numbers.
constexpr const char* kThreePapersStandard = "300, 300, 9, A4 (210 x 297 mm), 4760, 6815, 100, 100\n"
                                             "300, 300, 1, Letter, 4900, 6400, 100, 100\n"
                                             "600, 600, 9, A4 (210 x 297 mm), 4760, 6815, 100, 100\n"
                                             "600, 600, 1, Letter, 4900, 6400, 100, 100\n";
// The driver's paper has its page size in the fifth and sixth fields; its name keeps its comma.
constexpr const char* kThreePapersCustom = "300, 300, 256, Photo, glossy, 2362, 3543, 2162, 3343, 100, 100\n"
                                           "600, 600, 256, Photo, glossy, 2362, 3543, 2162, 3343, 100, 100\n";

TEST_F(PaperGeometryDumps, EveryPaperAtEveryResolutionInMasterUnits) {
    UsePrinter(kThreePapers);
    // A4 is 2100 * 600 / 254 = 4960 units wide, less 100 on each side, so 4760. At 300 dpi the
    // margin is 50 pixels of two units each, which is again 100. That is why the lines for both
    // resolutions agree.
    EXPECT_TRUE(WritePaperGeometryDumps(Printer(), 600, 600));
    EXPECT_EQ(FileBytes("P.standardpapers"), kThreePapersStandard);
    // For the 1000 x 1500 paper the page is 2362 x 3543 units, and the area 200 less each way:
    // 2162 x 3343.
    EXPECT_EQ(FileBytes("P.custompapers"), kThreePapersCustom);
    EXPECT_TRUE(StartedLabels().empty()); // the dumps are not timed
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(PaperGeometryDumps, MeasuringLeavesTheLastPaperAndResolutionInTheDeviceMode) {
    UsePrinter(R"("devmode": {"dmFields": 1, "dmPaperSize": 1, "dmOrientation": 1},
        "capabilities": {"DC_ENUMRESOLUTIONS": [[300, 300], [600, 1200]], "DC_PAPERS": [1, 9],
                         "DC_PAPERNAMES": ["Letter", "A4"], "DC_PAPERSIZE": [[2159, 2794], [2100, 2970]]})");
    // The reference is kept so that the device mode can be read after the call; asking Printer()
    // again would enumerate anew and refill the buffer.
    platform::PRINTER_INFO_2W& printer = Printer();
    EXPECT_TRUE(WritePaperGeometryDumps(printer, 1200, 1200));
    EXPECT_EQ(printer.pDevMode->dmPaperSize, 9);
    // The last resolution is 600 by 1200, its X part kept as the print quality and its Y part as
    // the Y resolution. Neither these nor the paper are put back, so a caller that needs the old
    // settings has to save them.
    EXPECT_EQ(printer.pDevMode->dmPrintQuality, 600);
    EXPECT_EQ(printer.pDevMode->dmYResolution, 1200);
    // The mode began with the orientation flag alone. It stays, and the flags of the three fields
    // written during measuring are added.
    EXPECT_EQ(printer.pDevMode->dmFields, platform::DM_ORIENTATION | platform::DM_PAPERSIZE |
                                              platform::DM_PRINTQUALITY | platform::DM_YRESOLUTION);
}

TEST_F(PaperGeometryDumps, NamesAreWrittenOneBytePerCharacter) {
    UsePrinter(R"("devmode": {}, "capabilities": {"DC_ENUMRESOLUTIONS": [[600, 600]], "DC_PAPERS": [27, 300],
        "DC_PAPERNAMES": ["Enveloppe DL é", "Glänzend € 10x15"], "DC_PAPERSIZE": [[1100, 2200], [1000, 1500]]})");
    EXPECT_TRUE(WritePaperGeometryDumps(Printer(), 600, 600));
    // Latin-1 characters are their own byte; a character beyond it is '?' and the line goes on.
    EXPECT_EQ(FileBytes("P.standardpapers").value_or("").rfind("600, 600, 27, Enveloppe DL \xE9, ", 0), 0u);
    // Only the start of the line is compared, up to the page size of 1000 * 600 / 254 = 2362 and
    // 1500 * 600 / 254 = 3543. The euro sign turns into a single question mark, so the fields
    // after the name are still written.
    EXPECT_EQ(
        FileBytes("P.custompapers").value_or("").rfind("600, 600, 300, Gl\xE4nzend ? 10x15, 2362, 3543, ", 0),
        0u);
}

TEST_F(PaperGeometryDumps, ResolutionsWithoutDotsPerInchMeasureNothing) {
    // 65536 is 0 in the device mode's 16 bits: no scale factor, so no line at that resolution.
    UsePrinter(
        R"("devmode": {}, "capabilities": {"DC_ENUMRESOLUTIONS": [[65536, 600], [600, 0], [0, 0], [600, 600]],
        "DC_PAPERS": [1], "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": [[2159, 2794]]})");
    EXPECT_TRUE(WritePaperGeometryDumps(Printer(), 600, 600));
    // Of the four resolutions only 600 by 600 gives a line; a zero on either axis is enough to
    // leave one out. Skipping them does not end the run, since the usable one comes last.
    EXPECT_EQ(FileBytes("P.standardpapers"), "600, 600, 1, Letter, 5100, 6600, 0, 0\n");
}

TEST_F(PaperGeometryDumps, NothingMeasurableStillWritesBothFiles) {
    // In order: no resolutions, a failed resolution list, two names for one paper, a size list
    // that fills nothing, no device context, and a paper of width 0.
    const char* cases[] = {
        R"("devmode": {}, "capabilities": {"DC_PAPERS": [1], "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": [[2159, 2794]]})",
        R"("devmode": {}, "capabilities": {"DC_ENUMRESOLUTIONS": {"count": 1, "fill": -1}, "DC_PAPERS": [1],
            "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": [[2159, 2794]]})",
        R"("devmode": {}, "capabilities": {"DC_ENUMRESOLUTIONS": [[600, 600]], "DC_PAPERS": [1],
            "DC_PAPERNAMES": ["Letter", "A4"], "DC_PAPERSIZE": [[2159, 2794]]})",
        R"("devmode": {}, "capabilities": {"DC_ENUMRESOLUTIONS": [[600, 600]], "DC_PAPERS": [1],
            "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": {"count": 1, "fill": 0}})",
        R"("devmode": {}, "createDCFails": true, "capabilities": {"DC_ENUMRESOLUTIONS": [[600, 600]],
            "DC_PAPERS": [1], "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": [[2159, 2794]]})",
        R"("devmode": {}, "capabilities": {"DC_ENUMRESOLUTIONS": [[600, 600]], "DC_PAPERS": [1],
            "DC_PAPERNAMES": ["Letter"], "DC_PAPERSIZE": [[0, 2794]]})",
    };
    for (const char* fields : cases) {
        SCOPED_TRACE(fields);
        UsePrinter(fields);
        // Having nothing to measure counts as success. The comparisons with an empty string also
        // require both files to exist, because a missing file would give nullopt.
        EXPECT_TRUE(WritePaperGeometryDumps(Printer(), 600, 600));
        EXPECT_EQ(FileBytes("P.standardpapers"), "");
        EXPECT_EQ(FileBytes("P.custompapers"), "");
    }
}

// Printer names can hold separators, as shared printers do, and used as they are they would lead
// into other folders. Both kinds of slash become an underscore one for one, so two leading
// backslashes give two underscores, while spaces stay.
TEST_F(PaperGeometryDumps, FileNamesMakeFolderSeparatorsUnderscores) {
    UsePrinters(R"({"printers": [
        {"name": "\\\\srv\\Office", "attributes": 16, "devmode": {}},
        {"name": "a/b\\c", "devmode": {}},
        {"name": "Office Laser", "devmode": {}}]})");
    const struct {
        const char16_t* printer;
        const char* file;
    } cases[] = {
        {u"\\\\srv\\Office", "__srv_Office"}, {u"a/b\\c", "a_b_c"}, {u"Office Laser", "Office Laser"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // These printers have no papers described, so the files are empty and the test is about
        // their names alone.
        EXPECT_TRUE(WritePaperGeometryDumps(Printer(c.printer), 600, 600));
        EXPECT_EQ(FileBytes(std::string(c.file) + ".standardpapers"), "");
        EXPECT_EQ(FileBytes(std::string(c.file) + ".custompapers"), "");
    }
}

TEST_F(PaperGeometryDumps, AFileThatCannotBeCreatedEndsTheStep) {
    UsePrinter(kThreePapers);
    // A folder where the standard file should go: that file cannot be created, the custom one is
    // not attempted.
    std::filesystem::create_directory(m_folder + "/P.standardpapers");
    EXPECT_FALSE(WritePaperGeometryDumps(Printer(), 600, 600));
    EXPECT_FALSE(FileBytes("P.custompapers").has_value());
    // Exactly one error line shows that the step stopped at the first file. The text after the
    // opening parenthesis is left out of the comparison.
    ASSERT_EQ(LoggedLines().size(), 1u);
    EXPECT_EQ(LoggedLines()[0].rfind("[E 00/00000000] Failed to create file \"P.standardpapers\" (", 0), 0u)
        << LoggedLines()[0];

    // The custom file fails after the standard one was written in full.
    std::filesystem::remove(m_folder + "/P.standardpapers");
    std::filesystem::create_directory(m_folder + "/P.custompapers");
    // Drops the error about the standard file, so that the log holds just the lines of the second
    // run.
    ClearLog();
    EXPECT_FALSE(WritePaperGeometryDumps(Printer(), 600, 600));
    // The failure of the second file does not take back the first, so a false result can leave a
    // complete standard file behind.
    EXPECT_EQ(FileBytes("P.standardpapers"), kThreePapersStandard);
    EXPECT_TRUE(Logged("Failed to create file \"P.custompapers\""));
}

// Resolutions, papers and master units no driver should report: the wrapping 32-bit arithmetic
// and the clamped page size give numbers, never a fault.
TEST_F(PaperGeometryDumps, AbsurdNumbersNeverFault) {
    UsePrinter(R"("devmode": {}, "defaultMargins": [-2147483648, 2147483647, 0, 0],
        "capabilities": {"DC_ENUMRESOLUTIONS": [[1, 1], [-4, -4], [-1, -1], [32767, -32768]],
                         "DC_PAPERS": [1, 300], "DC_PAPERNAMES": ["Letter", "Huge"],
                         "DC_PAPERSIZE": [[2159, 2794], [2147483647, -2147483648]]})");
    // The master units go beyond 32 bits, to the lowest 64-bit value, below zero and to zero
    // itself, each combined with resolutions that are tiny, negative or at the ends of 16 bits.
    for (const std::int64_t master :
         {std::int64_t{1000000000000}, INT64_MIN, std::int64_t{-600}, std::int64_t{0}}) {
        SCOPED_TRACE(master);
        // Success and the presence of both files are all that is required here; the numbers in
        // them are not compared.
        EXPECT_TRUE(WritePaperGeometryDumps(Printer(), master, master));
        EXPECT_TRUE(FileBytes("P.standardpapers").has_value());
        EXPECT_TRUE(FileBytes("P.custompapers").has_value());
    }
}

} // namespace
} // namespace gpd_test
