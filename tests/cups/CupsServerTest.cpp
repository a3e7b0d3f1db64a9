// The CUPS backend against a real CUPS server and real PPD files, through the spooler and GDI
// operations the collector uses. Expected values come from the PPD text the server serves, read by
// the independent reader in PpdText.h.
#include "platform/spooler/DeviceCapabilities.h"
#include "platform/spooler/Gdi.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/cups/CupsNames.h"
#include "platform/spooler/cups/CupsSpooler.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"
#include "tests/cups/CupsCalls.h"
#include "tests/cups/CupsLab.h"
#include "tests/cups/PpdText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace platform;
using namespace cups_test;
using cups_test::PpdFacts;
using cups_test::ReadPpdFacts;
using cups_test::TheLab;

namespace {

// The queues of queues.txt whose defaults are those of the PPD the server serves intact: PPDs
// written for drivers, and those CUPS made for driverless queues.
const std::vector<std::string> kPpdQueues = {
    "laserjet",    "deskjet",        "zebra",         "zebra_twin",      "brother_sjis",
    "epson_trays", "gestetner_area", "gestetner_res", "gestetner_nores", "designjet",
    "office",      "photo",          "mono",          "office_ppd"};
// Queues that set defaults of their own as IPP attributes (lpadmin -o NAME-default=...).
const std::vector<std::string> kQueuesWithOwnDefaults = {"laserjet_ipp", "office_ipp", "mono_bad"};
// Looked up only for names from kPpdQueues, to leave out the driver name comparison. The entries
// office_ipp and mono_bad belong to kQueuesWithOwnDefaults and are not asked for in that loop.
const std::set<std::string> kDriverless = {"office", "photo", "mono", "office_ppd", "office_ipp", "mono_bad"};

// PpdText.h hands over texts as the bytes of the file, so only an ASCII text can be compared with
// W() of itself. The cast is needed where char is signed: there the byte 0x8E is negative and
// would pass as less than 0x80.
bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Points (1/72 inch) to tenths of a millimetre, the unit of DC_PAPERSIZE, rounded to nearest. A
// Letter width of 612 points gives 612 * 254 / 72 = 2159.
LONG Tenths(double points) {
    return static_cast<LONG>(std::lround(points * 254.0 / 72.0));
}

// The DMPAPER number a PageSize keyword must get. An empty result makes no claim: the paper may
// still carry a standard id found another way, or one of the driver's own from 256 up.
std::optional<WORD> ExpectedStandardPaper(const std::string& keyword) {
    static const std::map<std::string, WORD> known = {
        {"Letter", 1}, {"Legal", 5},  {"Executive", 7}, {"A3", 8},     {"A4", 9},          {"A5", 11},
        {"B5", 13},    {"Env10", 20}, {"EnvDL", 27},    {"EnvC5", 28}, {"EnvMonarch", 37}, {"A6", 70}};
    const auto it = known.find(keyword);
    return it == known.end() ? std::nullopt : std::optional<WORD>(it->second);
}

// The PageSize choices that have a size, in PPD order.
std::vector<cups_test::PpdChoice> SizedPapers(const PpdFacts& facts) {
    std::vector<cups_test::PpdChoice> papers;
    // at() throws where the PPD has no PageSize option, which fails the test. The order of the
    // result matters: callers use one index for these papers and for the lists DeviceCapabilitiesW
    // returns.
    for (const cups_test::PpdChoice& choice : facts.options.at("PageSize"))
        if (choice.keyword != "Custom" && facts.dimensions.count(choice.keyword))
            papers.push_back(choice);
    return papers;
}

// Each test gets a fresh m_cups before its body, destroyed after it. A test that needs other
// settings makes a second ScopedCups inside its body, or is a plain TEST without this fixture.
class CupsServer : public ::testing::Test {
protected:
    ScopedCups m_cups;
};

TEST_F(CupsServer, EnumeratesEveryQueueWithItsIdentityAndNoCredentials) {
    ::testing::internal::CaptureStderr();
    // Enumerated between the start and end of the capture, because the complaints about unreadable
    // PPDs are checked below as well as the entries.
    const auto entries = Enumerate();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(entries);

    std::set<std::u16string> names;
    for (const Entry& entry : *entries) {
        names.insert(entry.name);
        // Masking with both bits checks two things at once: the local bit is set and the network
        // bit is clear.
        EXPECT_EQ(entry.attributes & (PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK),
                  DWORD{PRINTER_ATTRIBUTE_LOCAL});
        // The user name and password of a device URI must not come through in the port name, which
        // any caller of the enumeration can read.
        EXPECT_EQ(Utf16ToUtf8(entry.port).find("alice"), std::string::npos);
        EXPECT_EQ(Utf16ToUtf8(entry.port).find("s3cret"), std::string::npos);
    }
    // These three have no device mode. With the 14 queues of kPpdQueues and the 3 with defaults of
    // their own, 20 names are expected; sets are compared, so the server's order does not matter.
    std::set<std::u16string> expected = {u"raw", u"broken", u"offline"};
    for (const std::string& queue : kPpdQueues)
        expected.insert(W(queue));
    for (const std::string& queue : kQueuesWithOwnDefaults)
        expected.insert(W(queue));
    EXPECT_EQ(names, expected);

    const Entry* laserjet = Find(*entries, u"laserjet");
    ASSERT_NE(laserjet, nullptr);
    EXPECT_EQ(laserjet->comment, u"Office laser");
    EXPECT_EQ(laserjet->location, u"Floor 2, room 12");
    const Entry* deskjet = Find(*entries, u"deskjet");
    ASSERT_NE(deskjet, nullptr);
    EXPECT_EQ(deskjet->port, u"ipp://127.0.0.1:9/ipp/print");

    for (const std::string& queue : kPpdQueues) {
        SCOPED_TRACE(queue);
        const Entry* entry = Find(*entries, W(queue));
        ASSERT_NE(entry, nullptr);
        if (!kDriverless.count(queue)) { // driverless queues: DriverlessTest.cpp
            EXPECT_EQ(entry->driver, W(ReadPpdFacts(TheLab().PpdPath(queue)).modelName));
        }
        // Must stop the test here when empty, since the next check reads through the optional.
        ASSERT_TRUE(entry->devMode.has_value());
        // Each its own, also where one PPD's reading served two queues.
        EXPECT_EQ(std::u16string(entry->devMode->dmDeviceName), entry->name);
    }
    // A raw queue, one whose driverless printer did not answer when it was made, and a broken PPD.
    for (const char16_t* queue : {u"raw", u"offline", u"broken"})
        EXPECT_FALSE(Find(*entries, queue)->devMode.has_value()) << Utf16ToUtf8(queue);
    // One line for the broken PPD, although the enumeration was asked twice; the others are
    // mono_bad's defaults (DriverlessTest.cpp).
    std::size_t lines = 0;
    // Walks the captured text line by line: at is the start of a line, and the next one begins
    // after the newline. The newline that closes the last line puts at on said.size(), which ends
    // the loop.
    for (std::size_t at = 0; at < said.size(); at = said.find('\n', at) + 1) {
        const std::string line = said.substr(at, said.find('\n', at) - at);
        // rfind with position 0 can match only at the start of the line, so comparing its result
        // with 0 asks whether the line begins with the prefix.
        if (line.rfind("harvestor: printer mono_bad: ", 0) != 0) {
            EXPECT_EQ(line.rfind("harvestor: printer broken: its PPD cannot be read (", 0), 0u) << said;
            ++lines;
        }
    }
    EXPECT_EQ(lines, 1u) << said;
}

TEST_F(CupsServer, QueuesWithoutAReadablePpdHaveNoDriverAnswers) {
    for (const char16_t* queue : {u"raw", u"broken"}) {
        SCOPED_TRACE(Utf16ToUtf8(queue));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(DeviceCapabilitiesW(queue, nullptr, DC_PAPERS, nullptr, 0, nullptr), -1);
        // Read directly after the failing call, before CreateDCW or another call can replace the
        // thread's last error.
        EXPECT_EQ(GetLastError(), DWORD{ERROR_UNKNOWN_PRINTER_DRIVER});
        EXPECT_EQ(CreateDCW(nullptr, queue, nullptr, nullptr), nullptr);
        HANDLE printer = nullptr;
        // Opening must succeed even without a PPD: the queue exists, and what it lacks are the
        // answers that come from a driver.
        ASSERT_TRUE(OpenPrinterW(queue, &printer, nullptr));
        DWORD needed = 0;
        // With no buffer the call can only report the size it needs, so its return value is not
        // looked at. A device mode would need room beyond the structure, making needed larger than
        // the structure alone.
        GetPrinterW(printer, 9, nullptr, 0, &needed);
        EXPECT_EQ(needed, sizeof(PRINTER_INFO_9W)); // no device mode
        ClosePrinter(printer);
        ::testing::internal::GetCapturedStderr();
    }
}

TEST_F(CupsServer, PapersAreThePageSizesOfThePpd) {
    for (const std::string& queue : kPpdQueues) {
        SCOPED_TRACE(queue);
        const PpdFacts facts = ReadPpdFacts(TheLab().PpdPath(queue));
        const std::vector<cups_test::PpdChoice> papers = SizedPapers(facts);
        const std::u16string device = W(queue);
        const std::vector<WORD> ids = Ids(device, DC_PAPERS);
        const std::vector<POINT> sizes = Points(device, DC_PAPERSIZE);
        const std::vector<std::u16string> names = Names(device, DC_PAPERNAMES, DC_PAPERNAME_LENGTH);
        // Index i stands for the same paper in all four lists, so their sizes must agree before
        // the loop reads them side by side.
        ASSERT_EQ(ids.size(), papers.size());
        ASSERT_EQ(sizes.size(), papers.size());
        ASSERT_EQ(names.size(), papers.size());
        // Papers without a standard id are numbered from 256 in PPD order, and standard ones do
        // not use up a number. Letter, a size of the maker's own, A4 and another own size would
        // get 1, 256, 9 and 257.
        WORD nextDriverId = 256;
        std::set<WORD> seen;
        for (std::size_t i = 0; i < papers.size(); ++i) {
            SCOPED_TRACE(papers[i].keyword);
            // insert() reports false for an id already in the set. A repeated id would leave two
            // papers that a device mode cannot tell apart by dmPaperSize.
            EXPECT_TRUE(seen.insert(ids[i]).second) << "id " << ids[i] << " twice";
            if (const auto standard = ExpectedStandardPaper(papers[i].keyword)) {
                EXPECT_EQ(ids[i], *standard);
            }
            const auto& [width, length] = facts.dimensions.at(papers[i].keyword);
            if (ids[i] >= 256) {
                // The macro evaluates its argument once, so the counter moves on by one for each
                // driver id, also after a mismatch.
                EXPECT_EQ(ids[i], nextDriverId++);
            } else {
                // A standard id means its standard size: within 1 mm, the same way round.
                const auto size = StandardPaperSize(ids[i]);
                // StandardPaperSize answers in tenths of a millimetre, hence the division by 10
                // below. Letter compares 612 * 25.4 / 72 = 215.9 with 2159 / 10.
                ASSERT_TRUE(size);
                EXPECT_NEAR(width * 25.4 / 72.0, size->first / 10.0, 1.0);
                EXPECT_NEAR(length * 25.4 / 72.0, size->second / 10.0, 1.0);
            }
            // The reported size is that of the PPD, not the nominal size of the id. An A4 given as
            // 595 by 842 points is reported as 2099 by 2970, although ISO A4 is 2100 wide.
            EXPECT_EQ(sizes[i].x, Tenths(width));
            EXPECT_EQ(sizes[i].y, Tenths(length));
            if (IsAscii(papers[i].text) && !papers[i].text.empty()) {
                // A name that fills its element has no terminating null, so up to
                // DC_PAPERNAME_LENGTH characters must survive and the rest is cut.
                EXPECT_EQ(names[i], W(papers[i].text).substr(0, DC_PAPERNAME_LENGTH));
            }
        }
    }
}

TEST_F(CupsServer, PrintableAreasAreTheImageableAreasClampedToThePaper) {
    const auto entries = Enumerate();
    ASSERT_TRUE(entries);
    // Set when a PPD really has an area that sticks out of its paper. Without such a file the
    // clamping would go untested while all the comparisons still passed.
    bool sawAreaBeyondPaper = false;
    for (const std::string& queue : kPpdQueues) {
        SCOPED_TRACE(queue);
        const PpdFacts facts = ReadPpdFacts(TheLab().PpdPath(queue));
        const std::u16string device = W(queue);
        const std::vector<WORD> ids = Ids(device, DC_PAPERS);
        const std::vector<cups_test::PpdChoice> papers = SizedPapers(facts);
        ASSERT_EQ(ids.size(), papers.size());
        // The queue's default device mode is the base for all the measurements; the paper id and
        // the two resolutions are handed to Measure separately.
        const DEVMODEW base = *Find(*entries, device)->devMode;
        for (std::size_t i = 0; i < papers.size(); ++i) {
            SCOPED_TRACE(papers[i].keyword);
            const auto [width, length] = facts.dimensions.at(papers[i].keyword);
            // A paper without an imageable area of its own in the PPD counts as printable up to
            // its edges.
            cups_test::PpdArea area{0, 0, width, length};
            if (facts.areas.count(papers[i].keyword))
                area = facts.areas.at(papers[i].keyword);
            // Has to look at the area before the clamping below, which would hide the overhang.
            sawAreaBeyondPaper |= area.left < 0 || area.bottom < 0 || area.right > width || area.top > length;
            // Each edge is clamped on its own, so an area wholly beside the paper collapses to
            // zero width: left 620 and right 630 on a 612 point paper both become 612.
            area.left = std::clamp(area.left, 0.0, width);
            area.right = std::clamp(area.right, 0.0, width);
            area.bottom = std::clamp(area.bottom, 0.0, length);
            area.top = std::clamp(area.top, 0.0, length);
            // The pair 1200 by 600 shows up a mix of the horizontal and vertical resolution, which
            // the two square pairs cannot.
            for (const auto& [x, y] : {std::pair{300, 300}, std::pair{600, 600}, std::pair{1200, 600}}) {
                const Measured m = Measure(device, base, ids[i], x, y);
                EXPECT_EQ(m.width, Px(width, x));
                EXPECT_EQ(m.height, Px(length, y));
                EXPECT_EQ(m.offsetX, Px(area.left, x));
                // PPD coordinates start at the bottom left and device coordinates at the top left,
                // so the top margin is the length less the area's top edge. With a length of 792
                // and a top of 774, 18 points remain, 75 pixels at 300 dpi.
                EXPECT_EQ(m.offsetY, Px(length - area.top, y));
                // The edges are turned into pixels first and subtracted afterwards. Offset and
                // extent then add up to the rounded right edge; rounding the width of the area by
                // itself could come out a pixel different. The maximum covers an area whose edges
                // are crossed.
                EXPECT_EQ(m.horzRes, std::max(0, Px(area.right, x) - Px(area.left, x)));
                EXPECT_EQ(m.vertRes, std::max(0, Px(length - area.bottom, y) - Px(length - area.top, y)));
                // No rounding may push the printable area past the sheet, whatever the resolution.
                EXPECT_LE(m.offsetX + m.horzRes, m.width);
                EXPECT_LE(m.offsetY + m.vertRes, m.height);
            }
        }
    }
    EXPECT_TRUE(sawAreaBeyondPaper) << "no queue has an imageable area beyond its paper";
}

TEST_F(CupsServer, BinsAreTheInputSlotsWithNamesCutToTheirElement) {
    bool sawLongName = false;
    for (const std::string& queue : kPpdQueues) {
        SCOPED_TRACE(queue);
        const PpdFacts facts = ReadPpdFacts(TheLab().PpdPath(queue));
        const auto slots = facts.options.find("InputSlot");
        const std::vector<WORD> ids = Ids(W(queue), DC_BINS);
        const std::vector<std::u16string> names = Names(W(queue), DC_BINNAMES, DC_BINNAME_LENGTH);
        if (slots == facts.options.end()) {
            // Without an InputSlot option the queue must offer no bins at all, not one made up for
            // it.
            EXPECT_TRUE(ids.empty());
            continue;
        }
        ASSERT_EQ(ids.size(), slots->second.size());
        ASSERT_EQ(names.size(), slots->second.size());
        // The DMBIN numbers for slot keywords with a fixed meaning. Auto and AutoSelect share
        // number 7.
        static const std::map<std::string, WORD> standard = {{"Upper", 1},     {"Lower", 2},    {"Middle", 3},
                                                             {"Manual", 4},    {"Envelope", 5}, {"Auto", 7},
                                                             {"AutoSelect", 7}};
        WORD nextDriverId = 256;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const cups_test::PpdChoice& slot = slots->second[i];
            SCOPED_TRACE(slot.keyword);
            const auto known = standard.find(slot.keyword);
            // The counter advances only when the right-hand branch is taken. Slots Upper, Tray3
            // and Lower would therefore get 1, 256 and 2.
            EXPECT_EQ(ids[i], known != standard.end() ? known->second : nextDriverId++);
            if (IsAscii(slot.text) && !slot.text.empty()) {
                EXPECT_EQ(names[i], W(slot.text).substr(0, DC_BINNAME_LENGTH));
                // Shows that a text really had to be cut. It counts bytes, which equal UTF-16
                // units here because the text is ASCII.
                sawLongName |= slot.text.size() > DC_BINNAME_LENGTH;
            }
        }
    }
    EXPECT_TRUE(sawLongName) << "no queue has a slot name longer than a bin name element";
}

TEST_F(CupsServer, ResolutionsAreWhatTheChoicesSetWithoutRepeats) {
    struct Case {
        const char* queue;
        std::vector<std::pair<LONG, LONG>> resolutions;
    };
    // gestetner_res offers 600dpi, 1200dpi and "1202dpi", whose code sets 1200 by 1200;
    // gestetner_nores has no resolution at all.
    const Case cases[] = {
        {"laserjet", {{150, 150}, {300, 300}, {600, 600}}},
        {"zebra", {{203, 203}, {300, 300}, {600, 600}}},
        {"zebra_twin", {{203, 203}, {300, 300}, {600, 600}}},
        {"gestetner_res", {{600, 600}, {1200, 1200}}},
        {"gestetner_nores", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        const PpdFacts facts = ReadPpdFacts(TheLab().PpdPath(c.queue));
        std::vector<std::pair<LONG, LONG>> got;
        // Copied into pairs because POINT has no comparison operator. The vectors are compared in
        // order, so a wrong order fails as well as a repeat.
        for (const POINT& point : Points(W(c.queue), DC_ENUMRESOLUTIONS))
            got.emplace_back(point.x, point.y);
        EXPECT_EQ(got, c.resolutions);
        // What the case says of the file is still so.
        if (c.resolutions.empty()) {
            EXPECT_EQ(facts.options.count("Resolution") + facts.defaults.count("Resolution"), 0u);
        } else {
            // At least as many choices as resolutions, not equally many: gestetner_res has three
            // choices that come down to two resolutions.
            EXPECT_GE(facts.options.at("Resolution").size(), c.resolutions.size());
        }
    }
}

TEST_F(CupsServer, DefaultDeviceModeIsTheQueuesOwnOverTheServersCopy) {
    const auto entries = Enumerate();
    ASSERT_TRUE(entries);
    for (const std::string& queue : kPpdQueues) {
        SCOPED_TRACE(queue);
        const PpdFacts facts = ReadPpdFacts(TheLab().PpdPath(queue));
        const DEVMODEW& dm = *Find(*entries, W(queue))->devMode;
        const std::vector<cups_test::PpdChoice> papers = SizedPapers(facts);
        const std::vector<WORD> ids = Ids(W(queue), DC_PAPERS);
        const auto defaultPaper = std::find_if(papers.begin(), papers.end(), [&](const auto& choice) {
            return choice.keyword == facts.defaults.at("PageSize");
        });
        if (defaultPaper == papers.end()) { // "Unknown" and the like
            // A default that names no paper with a size leaves the field unmarked, so a reader of
            // dmFields knows that dmPaperSize says nothing.
            EXPECT_EQ(dm.dmFields & DM_PAPERSIZE, 0u);
        } else {
            ASSERT_NE(dm.dmFields & DM_PAPERSIZE, 0u);
            // The position of the default among the sized papers is also its position in
            // DC_PAPERS. dmPaperSize is a signed short, hence the cast before comparing it with an
            // id.
            EXPECT_EQ(static_cast<WORD>(dm.dmPaperSize), ids[defaultPaper - papers.begin()]);
        }
    }
    // lpadmin -o PageSize=A4 -o InputSlot=Manual made the server rewrite the defaults of its copy.
    const DEVMODEW& deskjet = *Find(*entries, u"deskjet")->devMode;
    EXPECT_EQ(deskjet.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(deskjet.dmDefaultSource, DMBIN_MANUAL);
    EXPECT_EQ(std::u16string(deskjet.dmFormName), u"A4");
    // Keeps the branch for a default without a paper in use: designjet is the queue whose PPD
    // names "Unknown".
    EXPECT_EQ(ReadPpdFacts(TheLab().PpdPath("designjet")).defaults.at("PageSize"), "Unknown");

    // lpadmin -o media-default=iso_a5_148x210mm -o printer-resolution-default=600dpi leaves the
    // server's copy as it was (Letter, 300 dpi), yet CUPS prints A5 at 600 dpi.
    const PpdFacts laserjetIpp = ReadPpdFacts(TheLab().PpdPath("laserjet_ipp"));
    // Preconditions: if the server's copy already said A5 and 600 dpi, the checks below could not
    // tell the queue's attributes from the PPD's defaults.
    ASSERT_EQ(laserjetIpp.defaults.at("PageSize"), "Letter");
    ASSERT_EQ(laserjetIpp.defaults.at("Resolution"), "300dpi");
    const DEVMODEW& ipp = *Find(*entries, u"laserjet_ipp")->devMode;
    EXPECT_EQ(ipp.dmPaperSize, DMPAPER_A5);
    EXPECT_EQ(std::u16string(ipp.dmFormName), u"A5");
    EXPECT_EQ(ipp.dmPrintQuality, 600);
    EXPECT_EQ(ipp.dmYResolution, 600);
}

TEST_F(CupsServer, LevelNineHoldsTheUsersOwnDefaultsOnly) {
    cups_test::TempFolder folder;
    CupsSpoolerSettings settings = ScopedCups::DefaultSettings();
    // Listed with the system's file first and the user's second, so that the user's value wins.
    // For laserjet copies becomes 3 instead of 2, while number-up=4 and the sides setting stay
    // from the system's file.
    settings.lpoptionsFiles = std::vector<std::string>{
        folder.Write("system-lpoptions",
                     "Dest laserjet copies=2 number-up=4 sides=two-sided-short-edge\n"
                     "Dest gestetner_res media=iso_a5_148x210mm printer-resolution=1200dpi\n"),
        folder.Write("user-lpoptions", "Dest laserjet media=A4 landscape copies=3\n"
                                       "Default zebra\n"
                                       "Dest deskjet/draft copies=5\n")};
    // Takes over from the fixture's m_cups for the rest of the body. Being a local declared after
    // folder, it goes before the option files are removed and before m_cups is destroyed.
    ScopedCups cups(settings);

    const auto devModeAt = [](const char16_t* queue, DWORD level) { return DevModeAt(queue, level); };

    const std::optional<DEVMODEW> user = devModeAt(u"laserjet", 9);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(user->dmCopies, 3);
    EXPECT_EQ(user->dmNup, 4u);
    // landscape stands in the file without a value, and its mere presence turns the page.
    EXPECT_EQ(user->dmOrientation, DMORIENT_LANDSCAPE);
    // Turning on the short edge is what Windows calls horizontal duplex; the long edge would be
    // DMDUP_VERTICAL.
    EXPECT_EQ(user->dmDuplex, DMDUP_HORIZONTAL);
    // A PWG size name finds the PPD's paper of that size; a resolution finds its choice.
    const std::optional<DEVMODEW> gestetner = devModeAt(u"gestetner_res", 9);
    ASSERT_TRUE(gestetner);
    EXPECT_EQ(gestetner->dmPaperSize, DMPAPER_A5);
    EXPECT_EQ(gestetner->dmPrintQuality, 1200);
    // Level 8 is the default for all users, so the options read from the two files must leave it
    // at Letter and one copy.
    const std::optional<DEVMODEW> global = devModeAt(u"laserjet", 8);
    ASSERT_TRUE(global);
    EXPECT_EQ(global->dmPaperSize, DMPAPER_LETTER);
    EXPECT_EQ(global->dmCopies, 1);
    // A Default line without options, and options for an instance only, are no defaults of the queue.
    EXPECT_FALSE(devModeAt(u"zebra", 9));
    EXPECT_FALSE(devModeAt(u"deskjet", 9));
    EXPECT_FALSE(devModeAt(u"epson_trays", 9));
}

TEST_F(CupsServer, FeaturesFollowTheOptionsAndInstalledUnits) {
    const PpdFacts laserjet = ReadPpdFacts(TheLab().PpdPath("laserjet"));
    // The file offers two-sided printing, through a duplexer that is not installed by default.
    ASSERT_TRUE(laserjet.options.count("Duplex"));
    ASSERT_EQ(laserjet.defaults.at("Option1"), "False"); // "Duplexer", an installable option
    // A PPD option alone is not enough: while the unit it depends on is marked as not installed,
    // the capability is 0.
    EXPECT_EQ(DeviceCapabilitiesW(u"laserjet", nullptr, DC_DUPLEX, nullptr, 0, nullptr), 0);

    for (const std::string& queue : kPpdQueues) {
        SCOPED_TRACE(queue);
        const PpdFacts facts = ReadPpdFacts(TheLab().PpdPath(queue));
        const std::u16string device = W(queue);
        // A PPD that leaves the keyword out counts as monochrome, the same as one that says
        // anything but "True".
        const auto color = facts.keywords.find("ColorDevice");
        EXPECT_EQ(DeviceCapabilitiesW(device.c_str(), nullptr, DC_COLORDEVICE, nullptr, 0, nullptr),
                  color != facts.keywords.end() && color->second == "True" ? 1 : 0);
        const int collate = DeviceCapabilitiesW(device.c_str(), nullptr, DC_COLLATE, nullptr, 0, nullptr);
        // Checked in one direction only. A queue that does offer Collate may answer either way
        // here, since installed units can rule it out.
        if (!facts.options.count("Collate")) {
            EXPECT_EQ(collate, 0);
        }
        const int orientation =
            DeviceCapabilitiesW(device.c_str(), nullptr, DC_ORIENTATION, nullptr, 0, nullptr);
        // Without *LandscapeOrientation CUPS turns landscape pages by -90 degrees.
        const auto landscape = facts.keywords.find("LandscapeOrientation");
        EXPECT_EQ(orientation, landscape != facts.keywords.end() && landscape->second == "Plus90" ? 90 : 270);
        std::vector<LONG> nup(6);
        // The fifth argument is the size of the buffer in bytes, and the answer is the number of
        // values written, not their size.
        EXPECT_EQ(DeviceCapabilitiesW(device.c_str(), nullptr, DC_NUP, nup.data(), nup.size() * sizeof(LONG),
                                      nullptr),
                  6);
        EXPECT_EQ(nup, (std::vector<LONG>{1, 2, 4, 6, 9, 16}));

        // The extents enclose every paper.
        const auto packed = [&](WORD capability) {
            // The answer packs two 16-bit numbers, x in the low half and y in the high half.
            // Letter, 2159 by 2794, is 2794 * 65536 + 2159 = 183109743. The cast to unsigned keeps
            // the shift from dragging a sign bit into y.
            const DWORD value = static_cast<DWORD>(
                DeviceCapabilitiesW(device.c_str(), nullptr, capability, nullptr, 0, nullptr));
            return POINT{static_cast<LONG>(value & 0xFFFF), static_cast<LONG>(value >> 16)};
        };
        const POINT largest = packed(DC_MAXEXTENT);
        const POINT smallest = packed(DC_MINEXTENT);
        // Width and length are bounded separately: the widest paper and the longest need not be
        // the same one.
        for (const POINT& size : Points(device, DC_PAPERSIZE)) {
            EXPECT_LE(size.x, largest.x);
            EXPECT_LE(size.y, largest.y);
            EXPECT_GE(size.x, smallest.x);
            EXPECT_GE(size.y, smallest.y);
        }
    }
}

TEST_F(CupsServer, TextsInOtherEncodingsReachUtf16) {
    // The Brother file is Shift-JIS: its first input slot is "自動選択" (automatic selection).
    const PpdFacts facts = ReadPpdFacts(TheLab().PpdPath("brother_sjis"));
    // First makes sure that the reader returns the eight undecoded bytes, two for each character,
    // so that the conversion checked next is the backend's own work.
    ASSERT_EQ(facts.options.at("InputSlot").front().text, "\x8E\xA9\x93\xAE\x91\x49\x91\xF0");
    EXPECT_EQ(Names(u"brother_sjis", DC_BINNAMES, DC_BINNAME_LENGTH).front(), u"自動選択");
    for (const std::string& queue : kPpdQueues)
        for (WORD capability : {DC_PAPERNAMES, DC_BINNAMES})
            for (const std::u16string& name :
                 Names(W(queue), capability, capability == DC_BINNAMES ? 24 : 64)) {
                SCOPED_TRACE(queue + ": " + Utf16ToUtf8(name));
                // A control character or U+FFFD in a name would mean that its bytes were read in
                // the wrong encoding.
                EXPECT_TRUE(std::none_of(name.begin(), name.end(),
                                         [](char16_t c) { return c < 0x20 || c == 0xFFFD; }));
            }
}

// Everything the collector asks of one queue, as plain values.
struct QueueAnswers {
    std::optional<DEVMODEW> devMode;
    // From level 9; empty where the user has no defaults for the queue.
    std::optional<DEVMODEW> userDevMode;
    std::vector<WORD> papers;
    std::vector<std::u16string> paperNames;
    std::vector<POINT> paperSizes;
    std::vector<WORD> bins;
    std::vector<POINT> resolutions;
    // Single-number capabilities, in the order of the list in AnswersOf; two vectors can be
    // compared only because both are filled by that function.
    std::vector<int> values;
    // One per entry of papers, at 300 by 300 dpi, and empty for a queue without a device mode.
    std::vector<Measured> measured;
};

// Makes lists of POINT comparable with EXPECT_EQ, as POINT has no comparison operator.
std::vector<std::pair<LONG, LONG>> Pairs(const std::vector<POINT>& points) {
    std::vector<std::pair<LONG, LONG>> pairs;
    for (const POINT& point : points)
        pairs.emplace_back(point.x, point.y);
    return pairs;
}

// Two empty ones are the same, and one empty and one filled are not. Otherwise all bytes count,
// including fields not marked in dmFields and what follows the end of a name, so leftovers from an
// earlier reading would show.
bool SameDevMode(const std::optional<DEVMODEW>& a, const std::optional<DEVMODEW>& b) {
    return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(DEVMODEW)) == 0);
}

// Asks whichever ScopedCups is alive at the time, so the same queue can be put to backends with
// different settings and the results compared.
QueueAnswers AnswersOf(const std::u16string& queue) {
    QueueAnswers answers;
    answers.devMode = DevModeAt(queue, 8);
    answers.userDevMode = DevModeAt(queue, 9);
    answers.papers = Ids(queue, DC_PAPERS);
    answers.paperNames = Names(queue, DC_PAPERNAMES, 64);
    answers.paperSizes = Points(queue, DC_PAPERSIZE);
    answers.bins = Ids(queue, DC_BINS);
    answers.resolutions = Points(queue, DC_ENUMRESOLUTIONS);
    for (const WORD capability :
         {DC_COPIES, DC_DUPLEX, DC_COLLATE, DC_COLORDEVICE, DC_STAPLE, DC_ORIENTATION})
        answers.values.push_back(Value(queue, capability));
    // Measuring starts from a device mode, which raw, broken and offline queues do not have.
    if (answers.devMode)
        for (const WORD paper : answers.papers)
            answers.measured.push_back(Measure(queue, *answers.devMode, paper, 300, 300));
    return answers;
}

TEST(CupsModels, ModelsReadAgainAnswerAsTheFirstReading) {
    // With no memory for models ahead, every queue's model is read again from its PPD's text when
    // asked about (one by a thread ahead of the asking, the others then); asked in order, and
    // again in the reverse order, each answers as when all are kept.
    cups_test::TempFolder folder;
    CupsSpoolerSettings settings = ScopedCups::DefaultSettings();
    // Gives one queue a user device mode, so that the level 9 comparison has a filled value to
    // work on as well as empty ones.
    settings.lpoptionsFiles = std::vector<std::string>{folder.Write("lpoptions", "Dest laserjet copies=2\n")};
    std::vector<std::u16string> queues;
    std::vector<QueueAnswers> kept;
    {
        // Produces the reference answers and is destroyed at the end of the block, before a
        // backend with a small budget starts.
        ScopedCups cups(settings);
        const auto entries = Enumerate();
        ASSERT_TRUE(entries);
        for (const Entry& entry : *entries) {
            queues.push_back(entry.name);
            kept.push_back(AnswersOf(entry.name));
        }
    }
    for (const std::size_t budget : {std::size_t{0}, std::size_t{1}}) {
        settings.modelBudget = budget;
        ScopedCups cups(settings);
        ASSERT_TRUE(Enumerate());
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t n = 0; n < queues.size(); ++n) {
                // The second pass runs backwards. With three queues the indexes are 0, 1, 2 and
                // then 2, 1, 0, so the last queue is asked twice in a row and the first waits
                // longest.
                const std::size_t i = pass == 0 ? n : queues.size() - 1 - n;
                SCOPED_TRACE(Utf16ToUtf8(queues[i]) + " budget " + std::to_string(budget));
                const QueueAnswers again = AnswersOf(queues[i]);
                EXPECT_TRUE(SameDevMode(again.devMode, kept[i].devMode));
                EXPECT_TRUE(SameDevMode(again.userDevMode, kept[i].userDevMode));
                EXPECT_EQ(again.papers, kept[i].papers);
                EXPECT_EQ(again.paperNames, kept[i].paperNames);
                EXPECT_EQ(Pairs(again.paperSizes), Pairs(kept[i].paperSizes));
                EXPECT_EQ(again.bins, kept[i].bins);
                EXPECT_EQ(Pairs(again.resolutions), Pairs(kept[i].resolutions));
                EXPECT_EQ(again.values, kept[i].values);
                EXPECT_EQ(again.measured.size(), kept[i].measured.size());
                // Stops at the shorter list: a difference in size has been reported just above and
                // must not lead to reading past an end.
                for (std::size_t m = 0; m < again.measured.size() && m < kept[i].measured.size(); ++m)
                    EXPECT_EQ(std::memcmp(&again.measured[m], &kept[i].measured[m], sizeof(Measured)), 0)
                        << m;
            }
    }
}

TEST(CupsConnections, QueuesOfAnotherServerAreConnectionsNamedAfterIt) {
    CupsSpoolerSettings settings = ScopedCups::DefaultSettings();
    // Treats the server as another machine. Its queues then belong to the connections and take the
    // form \\printsrv\queue, using the name set below.
    settings.thisMachine = false;
    settings.connectionServerName = "printsrv";
    ScopedCups cups(settings);
    ::testing::internal::CaptureStderr();
    const auto local = Enumerate(PRINTER_ENUM_LOCAL);
    const auto connections = Enumerate(PRINTER_ENUM_CONNECTIONS);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(local && connections);
    // The local enumeration must succeed with nothing in it; having no local queues is not an
    // error.
    EXPECT_TRUE(local->empty());
    const Entry* laserjet = Find(*connections, u"\\\\printsrv\\laserjet");
    ASSERT_NE(laserjet, nullptr);
    EXPECT_EQ(laserjet->attributes & PRINTER_ATTRIBUTE_NETWORK, DWORD{PRINTER_ATTRIBUTE_NETWORK});
    // Server and queue names are matched without regard to case, as in Windows. The next check
    // rules out that the two lists are equal merely because both are empty.
    EXPECT_EQ(Ids(u"\\\\printsrv\\laserjet", DC_PAPERS), Ids(u"\\\\PRINTSRV\\LaserJet", DC_PAPERS));
    EXPECT_FALSE(Ids(u"\\\\printsrv\\laserjet", DC_PAPERS).empty());
    // The bare name is no shortcut to a connection: without the server part the queue is not
    // found.
    EXPECT_EQ(DeviceCapabilitiesW(u"laserjet", nullptr, DC_PAPERS, nullptr, 0, nullptr), -1);
}

TEST(CupsUnreachable, EnumerationFailsAfterOneLineNamingTheServer) {
    cups_test::TempFolder folder;
    // A path in a fresh folder where nothing listens, so connecting fails without depending on the
    // state of a network or a running server.
    const std::string socket = folder.Path() + "/no-server.sock";
    CupsSpoolerSettings settings;
    settings.server = socket;
    ScopedCups cups(settings);

    ::testing::internal::CaptureStderr();
    const auto first = Enumerate();
    // Saved before the second enumeration and the opening, which fail too and may set the last
    // error again.
    const DWORD error = GetLastError();
    const auto second = Enumerate();
    HANDLE printer = nullptr;
    const BOOL opened = OpenPrinterW(u"laserjet", &printer, nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(error, DWORD{RPC_S_SERVER_UNAVAILABLE});
    EXPECT_FALSE(opened);
    EXPECT_EQ(said.rfind("harvestor: cannot reach the CUPS server " + socket + ": ", 0), 0u) << said;
    // Three failing calls share one line, so a collector that keeps asking does not fill its log.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

} // namespace
