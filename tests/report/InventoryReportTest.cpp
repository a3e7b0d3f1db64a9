// What the report reads from an inventory: papers measured for drawing, defaults, lists, and the
// faults that make a document no inventory or a damaged one.
#include "tools/propset/InventoryReport.h"
#include "tests/report/ReportTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace report_test {
namespace {

using I = std::int64_t;

// Looks a paper up by id, so that a test need not rely on list order. The pointer leads into
// printer.papers and lasts as long as that printer does; an id that is absent gives null, which
// callers assert against before they dereference it.
const PaperFigure* FigureFor(const PrinterReport& printer, std::uint32_t id) {
    for (const PaperFigure& paper : printer.papers)
        if (paper.id == id)
            return &paper;
    return nullptr;
}

TEST(InventoryReport, PapersComeFromTheGpdOptionsThenTheDriversOtherPapers) {
    const InventoryReport report = ReadInventoryReport(Inventory({SampleRecord(u"Office")}));
    ASSERT_EQ(report.printers.size(), 1u);
    const PrinterReport& printer = report.printers[0];
    ASSERT_EQ(printer.papers.size(), 3u);
    // In the order of the GPD text, then the paper it does not offer.
    EXPECT_EQ(printer.papers[0].id, 1u);
    EXPECT_EQ(printer.papers[1].id, 256u);
    // Paper 8 has the lower number but stands after 256, so the list is not sorted by id.
    EXPECT_EQ(printer.papers[2].id, 8u);

    // Letter: 2159 x 2794 tenths of a millimetre are 5100 x 6600 units at 600 per inch.
    const PaperFigure& letter = printer.papers[0];
    EXPECT_EQ(letter.name, "Letter");
    EXPECT_EQ(letter.gpdName, "LETTER");
    EXPECT_TRUE(letter.isDefault);
    EXPECT_FALSE(letter.custom);
    // Both must be present before they are dereferenced below.
    ASSERT_TRUE(letter.page && letter.printable);
    // A tenth of a millimetre is 1/254 inch, so the width is 2159 * 600 / 254 = 5100 and the
    // length 2794 * 600 / 254 = 6600.
    EXPECT_EQ(std::make_pair(letter.page->width, letter.page->height), std::make_pair(I{5100}, I{6600}));
    EXPECT_EQ(std::make_tuple(letter.printable->x, letter.printable->y, letter.printable->width,
                              letter.printable->height),
              std::make_tuple(I{100}, I{100}, I{4900}, I{6400}));
    // The area ends at 100 + 4900 = 5000 of 5100 across and at 100 + 6400 = 6500 of 6600 down, so
    // it fits.
    EXPECT_TRUE(letter.insidePage);

    // The custom option names its paper through the string resource it refers to.
    const PaperFigure& photo = printer.papers[1];
    EXPECT_EQ(photo.name, "Photo 10x15");
    // The GPD name keeps the quotation marks that are part of the option's name.
    EXPECT_EQ(photo.gpdName, "\"ZelCustom0\"");
    EXPECT_TRUE(photo.custom);
    EXPECT_FALSE(photo.isDefault);
    ASSERT_TRUE(photo.page && photo.printable);
    // The same conversion as for Letter: 1016 * 600 / 254 = 2400, and 3600 units of length stand
    // for 1524 tenths.
    EXPECT_EQ(std::make_pair(photo.page->width, photo.page->height), std::make_pair(I{2400}, I{3600}));
    EXPECT_EQ(photo.widthTenths, 1016);

    const PaperFigure& a3 = printer.papers[2];
    EXPECT_EQ(a3.name, "A3");
    EXPECT_TRUE(a3.gpdName.empty());
    // With no GPD option there is no printable area to read, but the paper's size is still
    // reported in tenths.
    EXPECT_FALSE(a3.printable);
    EXPECT_EQ(a3.note, "not offered in the GPD text");
    EXPECT_EQ(std::make_pair(a3.widthTenths, a3.lengthTenths),
              std::make_pair(std::optional<std::int64_t>(2970), std::optional<std::int64_t>(4200)));
}

TEST(InventoryReport, DefaultsCountsAndListsAreThoseOfTheRecord) {
    // Copied by value: the report is a temporary that is gone at the end of this statement, so a
    // reference to its printer would dangle.
    const PrinterReport printer = ReadInventoryReport(Inventory({SampleRecord(u"Office")})).printers[0];
    EXPECT_EQ(printer.name, "Office");
    EXPECT_EQ(printer.driver, "Sample Laser Driver");
    EXPECT_EQ(printer.defaultPaper, "Letter");
    EXPECT_EQ(printer.defaultBin, "Auto");
    EXPECT_EQ(printer.defaultResolution, "600 x 600 dpi");
    EXPECT_EQ(printer.masterUnits, "600 x 600");
    EXPECT_EQ(printer.staple, -1); // stored as 4294967295, the driver's -1
    EXPECT_EQ(printer.copies, 999);
    EXPECT_EQ(std::make_tuple(printer.paperCount, printer.binCount, printer.resolutionCount),
              std::make_tuple(3u, 3u, 2u));
    // Bins by number, not by the byte order of their entry names (Bin_15 before Bin_7).
    ASSERT_EQ(printer.bins.size(), 3u);
    // The ids are texts, and joining them checks all three and their order at once: "1", "7", "15"
    // give "1715", where the order of entry names would give "1157".
    EXPECT_EQ(printer.bins[0].id + printer.bins[1].id + printer.bins[2].id, "1715");
    EXPECT_TRUE(printer.bins[1].isDefault);
    EXPECT_FALSE(printer.bins[0].isDefault || printer.bins[2].isDefault);
    EXPECT_FALSE(printer.resolutions[0].isDefault);
    EXPECT_TRUE(printer.resolutions[1].isDefault);
    // Five fragments in the checks' order; all pass.
    ASSERT_EQ(printer.fragments.size(), 5u);
    EXPECT_EQ(printer.fragments[1].name, "GPDPaperBins");
    EXPECT_EQ(printer.gpd.fragmentsChecked, 5u);
    EXPECT_TRUE(printer.gpd.failures.empty());
}

// Three options fail in three different ways, and each paper must stay in the list with whatever
// could still be worked out about it.
TEST(InventoryReport, PapersThatCannotBeMeasuredSayWhy) {
    PropertySet record = SampleRecord(u"Odd");
    // Too wide for its page, a standard option without its size, and numbers no page has.
    const std::string papers = StandardOption("LETTER", 5001, 6400, 100, 100) +
                               StandardOption("A4", 10, 10, 0, 0) +
                               "*Option: LEGAL\n*PrintableArea: PAIR(99999999999999999999, 1)\n"
                               "*PrintableOrigin: PAIR(0, 0)\n";
    // Replaces the sample's paper text as a whole, so these three options are the ones that the
    // GPD text offers.
    record.Set("GPDPaperSizes", papers.c_str());
    PropertySet sizes;
    record.GetSet("PaperSizes", sizes);
    // Gives LEGAL a page to be measured against. The set from GetSet is not stored back: the test
    // counts on it sharing its contents with the record, as the page expected for LEGAL below
    // shows.
    sizes.Set("Paper_5", u"2159x3556");
    const PrinterReport printer = ReadInventoryReport(Inventory({record})).printers[0];
    const PaperFigure* letter = FigureFor(printer, 1);
    ASSERT_NE(letter, nullptr);
    // The width of 5001 alone would fit the 5100 page; starting at 100 it ends at 5101, one unit
    // too far.
    EXPECT_FALSE(letter->insidePage);
    const PaperFigure* a4 = FigureFor(printer, 9);
    ASSERT_NE(a4, nullptr);
    // The record has no Paper_9, and the page size comes from that entry, so the page stays unset
    // and the note names what was looked for.
    EXPECT_FALSE(a4->page);
    EXPECT_EQ(a4->note, "no PaperSizes entry Paper_9 to find its page");
    const PaperFigure* legal = FigureFor(printer, 5);
    ASSERT_NE(legal, nullptr);
    EXPECT_TRUE(legal->page);
    // The width in the text is about 1e20, above the largest signed 64-bit number of about 9.2e18.
    // The page is still known, so the printable area alone is dropped.
    EXPECT_FALSE(legal->printable);
    EXPECT_EQ(legal->note, "its printable area cannot be drawn");
    // The check column agrees: Letter and Legal leave their pages, A4 has none.
    ASSERT_EQ(printer.gpd.failures.size(), 3u);
    // LEGAL is the third option in the text, hence index 2. The message repeats the oversized
    // number digit for digit, and the page length is 3556 * 600 / 254 = 8400.
    EXPECT_EQ(printer.gpd.failures[2].problem,
              "option LEGAL: printable area 99999999999999999999 x 1 at (0, 0) leaves the page 5100 x 8400");
}

// Without any fragment the papers come from the driver's own list, so all three are still
// reported, none with a printable area, and no fragment counts as checked.
TEST(InventoryReport, ARecordWithoutGpdTextOffersNoPaper) {
    PropertySet record = SampleRecord(u"Plain");
    for (const char* name : kGpdFragmentNames)
        record.Remove(name);
    const PrinterReport printer = ReadInventoryReport(Inventory({record})).printers[0];
    EXPECT_EQ(printer.gpd.fragmentsChecked, 0u);
    ASSERT_EQ(printer.papers.size(), 3u);
    for (const PaperFigure& paper : printer.papers) {
        EXPECT_FALSE(paper.printable) << paper.name;
        EXPECT_EQ(paper.note, "not offered in the GPD text");
    }
    EXPECT_TRUE(printer.papers[0].isDefault); // Letter is still the default paper
}

// An inventory without records is valid input and gives an empty list, not a fault.
TEST(InventoryReport, AnEmptyInventoryHasNoPrinters) {
    EXPECT_TRUE(ReadInventoryReport(Inventory({})).printers.empty());
}

// Each case damages one spot of a sound inventory and expects the exact message, which names the
// path to the entry and what was found there.
TEST(InventoryReport, FaultsNameThePlaceAndWhatIsWrong) {
    using Change = std::function<void(PropertySet & document, PropertySet & record)>;
    const struct {
        const char* what;
        // Gets both the document and its record, so a case can alter the outer structure or a
        // single printer.
        Change change;
        const char* fault;
    } cases[] = {
        {"another root",
         [](PropertySet& document, PropertySet&) {
             PropertySet content;
             document.GetSet("PrintersInfo", content);
             // The content is fetched before its entry is removed, then put back under another
             // name, so the root's name is all that differs.
             document.Remove("PrintersInfo");
             document.SetSet("Inventory", content);
         },
         "the root element is \"Inventory\", not PrintersInfo: not an inventory"},
        {"a root with text",
         [](PropertySet& document, PropertySet&) { document.Set("PrintersInfo", u"hello"); },
         "PrintersInfo holds a value, not entries: not an inventory"},
        {"Printers a value",
         [](PropertySet& document, PropertySet&) {
             PropertySet info;
             info.Set("Printers", u"none");
             document.SetSet("PrintersInfo", info);
         },
         "PrintersInfo/Printers is a value, not a set"},
        {"a record that is a value",
         [](PropertySet& document, PropertySet&) {
             PropertySet info, printers;
             document.GetSet("PrintersInfo", info);
             info.GetSet("Printers", printers);
             // Printer0000 remains a sound record beside this one, so the fault has to name the
             // second entry.
             printers.Set("Printer0001", u"x");
         },
         "PrintersInfo/Printers/Printer0001 is a value, not a printer record"},
        {"no Name", [](PropertySet&, PropertySet& record) { record.Remove("Name"); },
         "PrintersInfo/Printers/Printer0000 has no Name: not a printer record"},
        {"Name not a text", [](PropertySet&, PropertySet& record) { record.Set("Name", std::uint32_t{4}); },
         "PrintersInfo/Printers/Printer0000/Name is not a text"},
        {"a number that is text", [](PropertySet&, PropertySet& record) { record.Set("Collate", u"yes"); },
         "PrintersInfo/Printers/Printer0000/Collate is \"yes\", not a number"},
        {"a fragment that is a set",
         [](PropertySet&, PropertySet& record) {
             PropertySet child;
             child.Set("a", u"b");
             record.SetSet("GPDColor", child);
         },
         "PrintersInfo/Printers/Printer0000/GPDColor is not a text"},
        {"a paper size of another form",
         [](PropertySet&, PropertySet& record) {
             PropertySet sizes;
             record.GetSet("PaperSizes", sizes);
             // The angle brackets check that the message quotes the text as it stands, without
             // escaping.
             sizes.Set("Paper_8", u"A3 <big>");
         },
         "PrintersInfo/Printers/Printer0000/PaperSizes/Paper_8 is \"A3 <big>\", not WIDTHxLENGTH in tenths "
         "of a "
         "millimetre"},
        {"a bin entry of another name",
         [](PropertySet&, PropertySet& record) {
             PropertySet bins;
             record.GetSet("Bins", bins);
             bins.Set("Tray", u"x");
         },
         "PrintersInfo/Printers/Printer0000/Bins/Tray is not named Bin_<number>"},
        {"a resolution of another form",
         [](PropertySet&, PropertySet& record) {
             PropertySet resolutions;
             record.GetSet("Resolutions", resolutions);
             resolutions.Set("Resolution0001", u"600dpi");
         },
         "PrintersInfo/Printers/Printer0000/Resolutions/Resolution0001 is \"600dpi\", not XxY"},
        {"Bins a value", [](PropertySet&, PropertySet& record) { record.Set("Bins", u"Upper"); },
         "PrintersInfo/Printers/Printer0000/Bins is a value, not a set"},
    };
    for (const auto& c : cases) {
        // Record and document are built anew for each case, so no change carries over to the next.
        PropertySet record = SampleRecord(u"P");
        PropertySet document = Inventory({record});
        // The record is already in the document by now. Cases that change the record alone work
        // because the document sees the same contents, not a copy taken earlier.
        c.change(document, record);
        try {
            ReadInventoryReport(document);
            // Reached when reading did not throw; the failure is recorded and the remaining cases
            // still run.
            ADD_FAILURE() << c.what << ": no fault";
        } catch (const InventoryFault& fault) {
            // Compared as strings, since comparing two char pointers would compare addresses.
            EXPECT_EQ(std::string(fault.what()), c.fault) << c.what;
        }
    }
}

// Bins is stored as a text entry here and yet raises no fault, unlike the case above whose Bins
// holds "Upper". It counts as a set with no entries, so the bin count is 0.
TEST(InventoryReport, AnEmptyElementWhereASetBelongsIsAnEmptySet) {
    PropertySet record = SampleRecord(u"P");
    record.Set("Bins", u"");
    record.Remove("DefaultPaperBin");
    const PrinterReport printer = ReadInventoryReport(Inventory({record})).printers[0];
    EXPECT_EQ(printer.binCount, 0u);
    // With DefaultPaperBin removed as well, the default is reported as an empty name and reading
    // still succeeds.
    EXPECT_EQ(printer.defaultBin, "");
}

} // namespace
} // namespace report_test
