// Driverless queues of IPP Everywhere printers that nobody here wrote (ippeveprinter, with the
// capabilities of ipp/*.conf), checked against the printers' own Get-Printer-Attributes answers;
// and the defaults that CUPS prints with, set on the queue or in lpoptions in either spelling.
#include "platform/spooler/cups/CupsHandles.h"
#include "platform/spooler/cups/CupsSpooler.h"
#include "platform/text/Utf.h"
#include "tests/cups/CupsCalls.h"
#include "tests/cups/CupsLab.h"
#include "tests/cups/PpdText.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace platform;
using namespace cups_test;

namespace {

// A Get-Printer-Attributes answer.
class Answer {
public:
    // Asks `uri` (a printer of the lab, or a queue of the server) for `attributes`.
    Answer(const std::string& uri, const std::vector<const char*>& attributes) {
        char scheme[32], user[256], host[256], resource[1024];
        int port = 0;
        httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource);
        const platform::ScopedHttp http(
            httpConnect2(host, port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr));
        EXPECT_TRUE(http) << uri;
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(attributes.size()), nullptr, attributes.data());
        m_ipp.Reset(http ? cupsDoRequest(http.Get(), request, resource) : (ippDelete(request), nullptr));
        EXPECT_TRUE(m_ipp) << uri << ": " << cupsLastErrorString();
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    std::vector<std::string> Strings(const char* name) const {
        std::vector<std::string> values;
        ipp_attribute_t* attr = ippFindAttribute(m_ipp.Get(), name, IPP_TAG_ZERO);
        for (int i = 0; attr && i < ippGetCount(attr); ++i)
            values.push_back(ippGetString(attr, i, nullptr));
        return values;
    }
    bool Boolean(const char* name) const {
        return ippGetBoolean(ippFindAttribute(m_ipp.Get(), name, IPP_TAG_BOOLEAN), 0);
    }
    std::vector<std::pair<LONG, LONG>> Resolutions(const char* name) const {
        std::vector<std::pair<LONG, LONG>> values;
        ipp_attribute_t* attr = ippFindAttribute(m_ipp.Get(), name, IPP_TAG_RESOLUTION);
        for (int i = 0; attr && i < ippGetCount(attr); ++i) {
            int y = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            const int x = ippGetResolution(attr, i, &y, &units);
            values.emplace_back(x, y);
        }
        return values;
    }
    // media-col-database: size and margins in hundredths of a millimetre.
    struct Media {
        int width, length, left, bottom, right, top;
    };
    std::vector<Media> MediaDatabase() const {
        std::vector<Media> media;
        ipp_attribute_t* attr = ippFindAttribute(m_ipp.Get(), "media-col-database", IPP_TAG_BEGIN_COLLECTION);
        for (int i = 0; attr && i < ippGetCount(attr); ++i) {
            ipp_t* col = ippGetCollection(attr, i);
            ipp_t* size = ippGetCollection(ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
            const auto integer = [](ipp_t* in, const char* name) {
                return ippGetInteger(ippFindAttribute(in, name, IPP_TAG_INTEGER), 0);
            };
            media.push_back(Media{integer(size, "x-dimension"), integer(size, "y-dimension"),
                                  integer(col, "media-left-margin"), integer(col, "media-bottom-margin"),
                                  integer(col, "media-right-margin"), integer(col, "media-top-margin")});
        }
        return media;
    }

private:
    platform::ScopedIpp m_ipp;
};

double HundredthsToPoints(int hundredths) {
    return hundredths * 72.0 / 2540.0;
}

// The PPD form of a PWG keyword, as CUPS writes it: tray-2 is Tray2, by-pass-tray ByPassTray.
std::string PpdKeyword(const std::string& pwg) {
    std::string ppd;
    bool capital = true;
    for (char c : pwg) {
        if (c == '-') {
            capital = true;
            continue;
        }
        ppd += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        capital = false;
    }
    return ppd;
}

// The resolutions the choices of the PPD's options set with /HWResolution, in file order, once each.
std::vector<std::pair<LONG, LONG>> PpdResolutions(const PpdFacts& facts, const std::string& option) {
    std::vector<std::pair<LONG, LONG>> pairs;
    for (const PpdChoice& choice : facts.options.at(option)) {
        const std::size_t at = choice.code.find("/HWResolution[");
        if (at == std::string::npos)
            continue;
        char* end = nullptr;
        const long x = std::strtol(choice.code.c_str() + at + 14, &end, 10);
        const long y = std::strtol(end, nullptr, 10);
        if (std::find(pairs.begin(), pairs.end(), std::pair<LONG, LONG>{x, y}) == pairs.end())
            pairs.emplace_back(x, y);
    }
    return pairs;
}

// The id of the bin whose name is `keyword`, 0 when there is none.
WORD BinId(const std::u16string& queue, const std::u16string& keyword) {
    const std::vector<WORD> ids = Ids(queue, DC_BINS);
    const std::vector<std::u16string> names = Names(queue, DC_BINNAMES, DC_BINNAME_LENGTH);
    for (std::size_t i = 0; i < ids.size() && i < names.size(); ++i)
        if (names[i] == keyword)
            return ids[i];
    return 0;
}

// The fields a job's defaults are made of, to compare device modes.
struct Settings {
    SHORT paper, source, quality, yResolution, color, duplex, copies;
    bool operator==(const Settings&) const = default;
};

Settings SettingsOf(const DEVMODEW& dm) {
    return Settings{dm.dmPaperSize, dm.dmDefaultSource, dm.dmPrintQuality, dm.dmYResolution,
                    dm.dmColor,     dm.dmDuplex,        dm.dmCopies};
}

std::ostream& operator<<(std::ostream& out, const Settings& s) {
    return out << "paper " << s.paper << ", source " << s.source << ", " << s.quality << "x" << s.yResolution
               << " dpi, color " << s.color << ", duplex " << s.duplex << ", copies " << s.copies;
}

class Driverless : public ::testing::Test {
protected:
    ScopedCups m_cups;
};

TEST_F(Driverless, PapersTraysAndResolutionsAreWhatThePrinterAnswers) {
    struct Case {
        const char* printer;
        std::vector<std::string> trays; // the trays CUPS offers, PWG keywords of the printer
        SHORT defaultPaper;             // 0: the PPD's default names no paper
    };
    const Case cases[] = {
        // CUPS drops the maker's own harbor-drawer; a printer of one tray gets no tray choice.
        {"office", {"auto", "tray-1", "tray-2", "manual", "by-pass-tray"}, DMPAPER_LETTER},
        // The default is 4x6, which exists only borderless: CUPS's PPD names "4x6" as its default
        // but lists "4x6.Borderless".
        {"photo", {"main", "photo"}, 0},
        {"mono", {}, DMPAPER_A4},
    };
    const auto entries = Enumerate();
    ASSERT_TRUE(entries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        const std::u16string queue = W(c.printer);
        const Answer printer(TheLab().PrinterUri(c.printer),
                             {"media-col-database", "media-source-supported", "printer-resolution-supported",
                              "printer-resolution-default", "color-supported", "sides-supported",
                              "sides-default", "printer-make-and-model"});
        const PpdFacts ppd = ReadPpdFacts(TheLab().PpdPath(c.printer));
        const DEVMODEW& dm = *Find(*entries, queue)->devMode;

        // Every size of the printer is a paper, with the printer's margins, and there is no other.
        const std::vector<WORD> ids = Ids(queue, DC_PAPERS);
        const std::vector<POINT> sizes = Points(queue, DC_PAPERSIZE);
        const std::vector<Answer::Media> media = printer.MediaDatabase();
        ASSERT_FALSE(media.empty());
        EXPECT_EQ(sizes.size(), media.size());
        for (const Answer::Media& m : media) {
            SCOPED_TRACE(std::to_string(m.width) + " x " + std::to_string(m.length));
            const auto paper = std::find_if(sizes.begin(), sizes.end(), [&](const POINT& size) {
                return std::abs(size.x * 10 - m.width) <= 10 && std::abs(size.y * 10 - m.length) <= 10;
            });
            ASSERT_NE(paper, sizes.end());
            const WORD id = ids[paper - sizes.begin()];
            const Measured at600 = Measure(queue, dm, id, 600, 600);
            EXPECT_NEAR(at600.offsetX, Px(HundredthsToPoints(m.left), 600), 1);
            EXPECT_NEAR(at600.offsetY, Px(HundredthsToPoints(m.top), 600), 1);
            EXPECT_NEAR(at600.width - at600.offsetX - at600.horzRes, Px(HundredthsToPoints(m.right), 600), 1);
            EXPECT_NEAR(at600.height - at600.offsetY - at600.vertRes, Px(HundredthsToPoints(m.bottom), 600),
                        1);
        }
        EXPECT_EQ(dm.dmFields & DM_PAPERSIZE ? dm.dmPaperSize : 0, c.defaultPaper);

        // The trays, named as CUPS names the printer's keywords.
        const std::vector<std::string> offered = printer.Strings("media-source-supported");
        std::vector<std::u16string> expectedBins;
        for (const std::string& tray : c.trays) {
            EXPECT_NE(std::find(offered.begin(), offered.end(), tray), offered.end()) << tray;
            expectedBins.push_back(W(PpdKeyword(tray)));
        }
        EXPECT_EQ(Names(queue, DC_BINNAMES, DC_BINNAME_LENGTH), expectedBins);

        // Every resolution the PPD's quality choices set; for a printer of PWG raster they are
        // the printer's own, its default among them.
        std::vector<std::pair<LONG, LONG>> resolutions;
        for (const POINT& point : Points(queue, DC_ENUMRESOLUTIONS))
            resolutions.emplace_back(point.x, point.y);
        EXPECT_EQ(resolutions, PpdResolutions(ppd, "cupsPrintQuality"));
        EXPECT_GT(resolutions.size(), std::string(c.printer) == "mono" ? 0u : 1u);
        if (std::string(c.printer) != "photo") {
            EXPECT_EQ(resolutions, printer.Resolutions("printer-resolution-supported"));
            const auto def = printer.Resolutions("printer-resolution-default").at(0);
            EXPECT_EQ(dm.dmPrintQuality, def.first);
            EXPECT_EQ(dm.dmYResolution, def.second);
        }

        const std::vector<std::string> sides = printer.Strings("sides-supported");
        EXPECT_EQ(Value(queue, DC_DUPLEX),
                  std::find(sides.begin(), sides.end(), "two-sided-long-edge") != sides.end() ? 1 : 0);
        EXPECT_EQ(Value(queue, DC_COLORDEVICE), printer.Boolean("color-supported") ? 1 : 0);

        // The driver is named by the queue's make and model, not CUPS's placeholder "Printer".
        const Answer served(TheLab().QueueUri(c.printer), {"printer-make-and-model"});
        ASSERT_EQ(ppd.modelName, "Printer");
        EXPECT_EQ(Find(*entries, queue)->driver, W(served.Strings("printer-make-and-model").at(0)));
    }

    // What CUPS loses: office is two-sided by default, yet its PPD says *DefaultDuplex: None and
    // the queue prints one-sided; its own drawer is no tray of the queue.
    const Answer office(TheLab().PrinterUri("office"), {"sides-default", "media-source-supported"});
    EXPECT_EQ(office.Strings("sides-default"), std::vector<std::string>{"two-sided-long-edge"});
    EXPECT_EQ(ReadPpdFacts(TheLab().PpdPath("office")).defaults.at("Duplex"), "None");
    EXPECT_EQ(Find(*entries, u"office")->devMode->dmDuplex, DMDUP_SIMPLEX);
    EXPECT_EQ(office.Strings("media-source-supported").back(), "harbor-drawer");

    // JIS B4 is no paper 12 (250 x 354 mm) but one of the driver's own with its own size.
    const std::vector<WORD> ids = Ids(u"office", DC_PAPERS);
    const std::vector<POINT> sizes = Points(u"office", DC_PAPERSIZE);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 12), 0);
    const auto b4 =
        std::find_if(sizes.begin(), sizes.end(), [](const POINT& p) { return p.x == 2570 && p.y == 3640; });
    ASSERT_NE(b4, sizes.end());
    EXPECT_GE(ids[b4 - sizes.begin()], 256);
}

TEST_F(Driverless, QueueDefaultsInEitherSpellingAreWhatCupsPrintsWith) {
    const auto entries = Enumerate();
    ASSERT_TRUE(entries);
    const SHORT tray2 = static_cast<SHORT>(BinId(u"office", u"Tray2"));
    ASSERT_GE(tray2, 256);
    // lpadmin -o media-default=iso_a4_210x297mm -o print-color-mode-default=monochrome
    // -o sides-default=two-sided-long-edge -o media-source-default=tray-2 -o print-quality-default=5,
    // and the same with PPD option names: A4 from tray 2, in gray, two-sided. Not at high quality:
    // the gray print-color-mode (which lpadmin also sets for ColorModel=Gray) selects the PPD's
    // gray preset, and there is none for high quality, so CUPS takes the normal one, which sets
    // cupsPrintQuality Normal (lpoptions -l shows *Normal for both queues).
    const Settings expected{DMPAPER_A4, tray2, 600, 600, DMCOLOR_MONOCHROME, DMDUP_VERTICAL, 1};
    for (const char16_t* queue : {u"office_ipp", u"office_ppd"}) {
        SCOPED_TRACE(Utf16ToUtf8(queue));
        EXPECT_EQ(SettingsOf(*Find(*entries, queue)->devMode), expected);
        EXPECT_EQ(SettingsOf(*DevModeAt(queue, 8)), expected);
    }
    // The IPP spelling leaves the server's copy of the PPD as it was.
    const PpdFacts ipp = ReadPpdFacts(TheLab().PpdPath("office_ipp"));
    EXPECT_EQ(ipp.defaults.at("PageSize"), "Letter");
    EXPECT_EQ(ipp.defaults.at("Duplex"), "None");
    EXPECT_EQ(ipp.defaults.at("InputSlot"), "Auto");
    EXPECT_EQ(ipp.defaults.at("cupsPrintQuality"), "Normal");
    // Without defaults of its own the queue prints what the printer's PPD says.
    EXPECT_EQ(SettingsOf(*Find(*entries, u"office")->devMode),
              (Settings{DMPAPER_LETTER, DMBIN_AUTO, 600, 600, DMCOLOR_COLOR, DMDUP_SIMPLEX, 1}));
}

TEST(DriverlessUser, LpoptionsInEitherSpellingOverTheQueuesDefaults) {
    TempFolder folder;
    CupsSpoolerSettings settings = ScopedCups::DefaultSettings();
    settings.lpoptionsFiles = std::vector<std::string>{folder.Write(
        "lpoptions",
        "Dest office media=iso_a5_148x210mm,tray-2 print-quality=5\n"
        "Dest office_ppd PageSize=A5 InputSlot=Tray2 cupsPrintQuality=High ColorModel=RGB Duplex=None\n"
        "Dest office_ipp print-color-mode=color sides=one-sided\n"
        "Dest photo media=A4 PageSize=Letter printer-resolution=1200dpi\n")};
    ScopedCups cups(settings);
    const SHORT tray2 = static_cast<SHORT>(BinId(u"office", u"Tray2"));
    // The same choices in both spellings, over a queue without defaults and one with its own:
    // print-quality=5 selects the PPD's high quality preset (cupsPrintQuality High, ColorModel RGB);
    // options named in the job keep their values over those of a preset.
    const Settings a5{DMPAPER_A5, tray2, 1200, 1200, DMCOLOR_COLOR, DMDUP_SIMPLEX, 1};
    EXPECT_EQ(SettingsOf(*DevModeAt(u"office", 9)), a5);
    EXPECT_EQ(SettingsOf(*DevModeAt(u"office_ppd", 9)), a5);
    // What the user sets wins over the queue's defaults; the rest of them stays.
    EXPECT_EQ(SettingsOf(*DevModeAt(u"office_ipp", 9)),
              (Settings{DMPAPER_A4, tray2, 1200, 1200, DMCOLOR_COLOR, DMDUP_SIMPLEX, 1}));
    // Within one set a PPD option wins over the job attribute that stands for it, as in CUPS.
    const DEVMODEW photo = *DevModeAt(u"photo", 9);
    EXPECT_EQ(photo.dmPaperSize, DMPAPER_LETTER);
    EXPECT_EQ(photo.dmPrintQuality, 1200);
}

TEST(DriverlessBadInput, DefaultsThePrinterCannotTakeAreReportedAndThePpdsStand) {
    TempFolder folder;
    CupsSpoolerSettings settings = ScopedCups::DefaultSettings();
    settings.lpoptionsFiles = std::vector<std::string>{folder.Write(
        "lpoptions", "Dest mono media=iso_a3_297x420mm,tray-9 sides=two-sided-long-edge copies=3\n")};
    ScopedCups cups(settings);
    ::testing::internal::CaptureStderr();
    const auto entries = Enumerate();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(entries);

    // mono_bad: lpadmin -o media-default=foo_bar -o sides-default=sideways -o print-quality-default=9
    // -o copies-default=abc (the server keeps 0) -o print-color-mode-default=color
    // -o printer-resolution-default=7dpi, on a one-sided monochrome printer of 600 dpi.
    for (const char* attribute :
         {"media-default foo_bar", "sides-default sideways", "print-quality-default 9", "copies-default 0",
          "print-color-mode-default color", "printer-resolution-default 7x7dpi"}) {
        const std::string line =
            std::string("harvestor: printer mono_bad: its ") + attribute + " is ignored (";
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    }
    for (const char* option : {"media=iso_a3_297x420mm", "media=tray-9", "sides=two-sided-long-edge"}) {
        const std::string line =
            std::string("harvestor: printer mono: lpoptions ") + option + " is ignored (";
        EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    }
    // What the PPD says stands, and what could be applied is.
    const Settings mono = SettingsOf(*Find(*entries, u"mono")->devMode);
    EXPECT_EQ(mono, (Settings{DMPAPER_A4, 0, 600, 600, DMCOLOR_MONOCHROME, 0, 1}));
    EXPECT_EQ(SettingsOf(*Find(*entries, u"mono_bad")->devMode), mono);
    Settings user = mono;
    user.copies = 3;
    EXPECT_EQ(SettingsOf(*DevModeAt(u"mono", 9)), user);
}

} // namespace
