/*
 * Pins down how JSON text becomes printers and what is told when it cannot. Parse expects success,
 * ParsePrinter wraps one printer in a file of its own, and Fault expects refusal and returns the
 * message; the tests compare the resulting fields or texts. Further tests read the same format
 * through a stream that hands over one printer at a time with its byte range, and through a file
 * path, where a system error code joins the text. A fault inside a printer names the place as a
 * path such as printers[0].name.
 */
#include "platform/spooler/simulated/PrinterDescriptionFile.h"

#include "platform/spooler/DeviceCapabilities.h"
#include "platform/system/LastError.h"
#include "tests/platform_spooler/SpoolerFixture.h"
#include "tests/support/System.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

PrinterDescriptions Parse(const std::string& json) {
    PrinterDescriptions descriptions;
    std::string fault;
    EXPECT_TRUE(ParsePrinterDescriptions(json, descriptions, fault)) << fault;
    return descriptions;
}

// The one printer of a file that describes only it.
SimulatedPrinter ParsePrinter(const std::string& printerJson) {
    PrinterDescriptions descriptions = Parse(R"({"printers": [)" + printerJson + "]}");
    EXPECT_EQ(descriptions.printers.size(), 1u);
    // An empty list gives a default printer, so the calling test goes on to its own checks instead
    // of reading past the end.
    return descriptions.printers.empty() ? SimulatedPrinter{} : descriptions.printers.front();
}

std::string Fault(const std::string& json) {
    PrinterDescriptions descriptions;
    std::string fault;
    EXPECT_FALSE(ParsePrinterDescriptions(json, descriptions, fault));
    return fault;
}

// The name alone is enough. A missing port is an empty string, while driver, comment, location and
// the device modes are optional values left unset; with no dpi and no DC_ENUMRESOLUTIONS the
// resolution is 300.
TEST(PrinterDescriptionFile, OnlyNameGivesDefaults) {
    const PrinterDescriptions descriptions = Parse(R"({"printers": [{"name": "Plain"}]})");
    EXPECT_FALSE(descriptions.enumFails);
    ASSERT_EQ(descriptions.printers.size(), 1u);
    const SimulatedPrinter& printer = descriptions.printers[0];
    EXPECT_EQ(printer.info.name, u"Plain");
    EXPECT_EQ(printer.info.port, u"");
    EXPECT_FALSE(printer.info.driver);
    EXPECT_FALSE(printer.info.comment);
    EXPECT_FALSE(printer.info.location);
    EXPECT_EQ(printer.info.attributes, 0u);
    EXPECT_FALSE(printer.info.devMode);
    EXPECT_FALSE(printer.userDevMode);
    EXPECT_FALSE(printer.printerDevMode);
    EXPECT_FALSE(printer.level2DevMode);
    EXPECT_FALSE(printer.openFails || printer.getPrinterFails || printer.createDCFails);
    EXPECT_TRUE(printer.capabilities.empty());
    EXPECT_EQ(printer.dpi, 300);
    EXPECT_EQ(printer.defaultMargins.left + printer.defaultMargins.top + printer.defaultMargins.right +
                  printer.defaultMargins.bottom,
              0);
}

// The raw string keeps its backslashes for the JSON parser, so four of them there are two in the
// name. The combining mark U+0308 stays a unit of its own after the u, and 4294967295 fills all 32
// bits of attributes.
TEST(PrinterDescriptionFile, ReadsIdentityAndText) {
    const SimulatedPrinter printer = ParsePrinter(
        R"({"name": "\\\\srv\\Lab Dru\u0308cker", "port": "ipp://srv/q", "driver": "D", "comment": null,
            "location": "Raum 1", "attributes": 4294967295, "openFails": true, "createDCFails": true})");
    EXPECT_EQ(printer.info.name, u"\\\\srv\\Lab Dru\u0308cker");
    EXPECT_EQ(printer.info.port, u"ipp://srv/q");
    EXPECT_EQ(printer.info.driver, u"D");
    EXPECT_FALSE(printer.info.comment); // null is the same as absent
    EXPECT_EQ(printer.info.location, u"Raum 1");
    EXPECT_EQ(printer.info.attributes, 0xFFFFFFFFu);
    EXPECT_TRUE(printer.openFails);
    EXPECT_FALSE(printer.getPrinterFails);
    EXPECT_TRUE(printer.createDCFails);
}

struct FieldBit {
    const char* field;
    DWORD bit;
};

// Each field is given alone, and dmFields must equal its bit, so a wrong or additional bit shows.
// Presence decides, not the value: in the last printer dmCollate is 0 and still sets DM_COLLATE.
TEST(PrinterDescriptionFile, DmFieldsIsTheOrOfThePresentFields) {
    const FieldBit table[] = {
        {"dmOrientation", DM_ORIENTATION},
        {"dmPaperSize", DM_PAPERSIZE},
        {"dmPaperLength", DM_PAPERLENGTH},
        {"dmPaperWidth", DM_PAPERWIDTH},
        {"dmScale", DM_SCALE},
        {"dmNup", DM_NUP},
        {"dmCopies", DM_COPIES},
        {"dmDefaultSource", DM_DEFAULTSOURCE},
        {"dmPrintQuality", DM_PRINTQUALITY},
        {"dmColor", DM_COLOR},
        {"dmDuplex", DM_DUPLEX},
        {"dmYResolution", DM_YRESOLUTION},
        {"dmCollate", DM_COLLATE},
    };
    for (const FieldBit& entry : table) {
        SCOPED_TRACE(entry.field);
        const SimulatedPrinter printer =
            ParsePrinter(std::string(R"({"name": "P", "devmode": {")") + entry.field + R"(": 3}})");
        ASSERT_TRUE(printer.info.devMode);
        EXPECT_EQ(printer.info.devMode->dmFields, entry.bit);
    }
    const SimulatedPrinter formOnly = ParsePrinter(R"({"name": "P", "devmode": {"dmFormName": "A4"}})");
    EXPECT_EQ(formOnly.info.devMode->dmFields, DWORD{DM_FORMNAME});

    const SimulatedPrinter several =
        ParsePrinter(R"({"name": "P", "devmode": {"dmPaperSize": 9, "dmPrintQuality": -4, "dmCollate": 0}})");
    EXPECT_EQ(several.info.devMode->dmFields, DWORD{DM_PAPERSIZE | DM_PRINTQUALITY | DM_COLLATE});
    EXPECT_EQ(several.info.devMode->dmPaperSize, 9);
    EXPECT_EQ(several.info.devMode->dmPrintQuality, -4);
    EXPECT_EQ(several.info.devMode->dmOrientation, 0); // absent fields hold 0
}

// 1026 is 1024 + 2, DM_PRINTQUALITY and DM_PAPERSIZE. The given number is kept although
// dmPrintQuality is absent and dmNup is present: no bit is added or taken away, and dmNup still
// gets its value.
TEST(PrinterDescriptionFile, ExplicitDmFieldsWins) {
    const SimulatedPrinter printer = ParsePrinter(
        R"({"name": "P", "devmode": {"dmFields": 1026, "dmPaperSize": 9, "dmNup": 4294967295}})");
    EXPECT_EQ(printer.info.devMode->dmFields, 1026u);
    EXPECT_EQ(printer.info.devMode->dmNup, 0xFFFFFFFFu);
}

// An empty object is still a device mode, with dmSize set and no field bits. dmDeviceName has 32
// units, so a longer printer name is cut to 31 and a terminating zero.
TEST(PrinterDescriptionFile, DeviceModeCarriesSizeAndPrinterName) {
    const SimulatedPrinter printer =
        ParsePrinter(R"({"name": "A printer name that is longer than thirty-one units", "devmode": {}})");
    ASSERT_TRUE(printer.info.devMode);
    EXPECT_EQ(printer.info.devMode->dmSize, sizeof(DEVMODEW));
    EXPECT_EQ(printer.info.devMode->dmDriverExtra, 0);
    EXPECT_EQ(printer.info.devMode->dmFields, 0u);
    EXPECT_EQ(std::u16string(printer.info.devMode->dmDeviceName), u"A printer name that is longer t");
}

// dmFormName holds 32 units, the last for the terminator. Length counts UTF-16 units, not
// characters: the last row is 30 letters and digits and one character that takes two units, 32 in
// all. A cut at 31 would split the pair, so the character goes as a whole and 30 units remain.
TEST(PrinterDescriptionFile, FormNameKeepsAtMost31Units) {
    struct Case {
        const char* json;
        std::u16string expected;
    };
    const Case cases[] = {
        {"A4", u"A4"},
        {"abcdefghijklmnopqrstuvwxyz01234", u"abcdefghijklmnopqrstuvwxyz01234"},  // 31: kept whole
        {"abcdefghijklmnopqrstuvwxyz012345", u"abcdefghijklmnopqrstuvwxyz01234"}, // 32: cut
        {"abcdefghijklmnopqrstuvwxyz0123\xF0\x9F\x96\xA8", u"abcdefghijklmnopqrstuvwxyz0123"}, // no half pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const SimulatedPrinter printer =
            ParsePrinter(std::string(R"({"name": "P", "devmode": {"dmFormName": ")") + c.json + R"("}})");
        const DEVMODEW& devMode = *printer.info.devMode;
        EXPECT_EQ(std::u16string(devMode.dmFormName), c.expected);
        EXPECT_EQ(devMode.dmFormName[CCHFORMNAME - 1], u'\0');
    }
}

// For level2Devmode absent and null differ: absent takes over devmode, null means no device mode
// at level 2 even though devmode exists. A null userDevmode leaves the user's mode unset.
TEST(PrinterDescriptionFile, DeviceModesOfTheLevels) {
    const SimulatedPrinter sameAsEnumeration =
        ParsePrinter(R"({"name": "P", "devmode": {"dmPaperSize": 9}, "userDevmode": null})");
    ASSERT_TRUE(sameAsEnumeration.level2DevMode);
    EXPECT_EQ(sameAsEnumeration.level2DevMode->dmPaperSize, 9);
    EXPECT_FALSE(sameAsEnumeration.userDevMode);

    const SimulatedPrinter own = ParsePrinter(R"({"name": "P", "devmode": {"dmPaperSize": 9},
        "level2Devmode": {"dmPaperSize": 1}, "printerDevmode": {"dmPaperSize": 5}, "userDevmode": {"dmPaperSize": 11}})");
    EXPECT_EQ(own.level2DevMode->dmPaperSize, 1);
    EXPECT_EQ(own.printerDevMode->dmPaperSize, 5);
    EXPECT_EQ(own.userDevMode->dmPaperSize, 11);

    const SimulatedPrinter levelTwoWithout =
        ParsePrinter(R"({"name": "P", "devmode": {"dmPaperSize": 9}, "level2Devmode": null})");
    EXPECT_TRUE(levelTwoWithout.info.devMode);
    EXPECT_FALSE(levelTwoWithout.level2DevMode);
}

// count answers the query for the number, and fill is what the second query gets: a list is
// written, while an integer is returned as the answer with nothing written. So count 5 with a fill
// of two makes a driver that promises five and writes two.
TEST(PrinterDescriptionFile, ListForms) {
    struct Case {
        const char* list;
        int count;
        bool writes;
        int fillAnswer;
        std::size_t elements;
    };
    const Case cases[] = {
        {"[1, 9, 256]", 3, true, 3, 3},                     // a list: count and fill are its length
        {"[]", 0, true, 0, 0},                              //
        {R"({"count": 5, "fill": [1, 9]})", 5, true, 2, 2}, // count disagrees with the fill
        {R"({"count": -3, "fill": 0})", -3, false, 0, 0},   // fill as an integer, nothing written
        {R"({"count": 2, "fill": -1})", 2, false, -1, 0},   //
        {R"({"count": 4})", 4, false, -1, 0},               // no fill: the fill query answers -1
        {R"({"fill": [7, 8]})", 2, true, 2, 2},             // no count: the length of the fill
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const SimulatedPrinter printer =
            ParsePrinter(std::string(R"({"name": "P", "capabilities": {"DC_PAPERS": )") + c.list + "}}");
        const CapabilityAnswer& answer = printer.capabilities.at(DC_PAPERS);
        EXPECT_EQ(answer.count, c.count);
        EXPECT_EQ(answer.writesElements, c.writes);
        // The fillAnswer column is checked only for answers that write nothing; in the other rows
        // it repeats the number of elements.
        if (!c.writes) {
            EXPECT_EQ(answer.fillAnswer, c.fillAnswer);
        }
        EXPECT_EQ(answer.ids.size(), c.elements);
    }
}

// The capability decides the form of its elements: 16-bit ids, strings, pairs of signed 32-bit
// numbers, plain signed 32-bit numbers, or one value kept in count. Several values sit at the ends
// of their ranges. 4294967294 is 2^32 - 2 and becomes -2 as a signed 32-bit number.
TEST(PrinterDescriptionFile, ElementsOfEachKind) {
    const SimulatedPrinter printer = ParsePrinter(R"({"name": "P", "capabilities": {
        "DC_BINS": [65535, 0], "DC_BINNAMES": ["Tray 1", ""], "DC_PAPERSIZE": [[2100, 2970], [-1, 2147483647]],
        "DC_NUP": [-2147483648, 4], "DC_COLLATE": -1, "DC_MAXEXTENT": 4294967294}})");
    const auto& capabilities = printer.capabilities;
    EXPECT_EQ(capabilities.at(DC_BINS).ids, (std::vector<WORD>{65535, 0}));
    EXPECT_EQ(capabilities.at(DC_BINNAMES).names, (std::vector<std::u16string>{u"Tray 1", u""}));
    const std::vector<POINT>& points = capabilities.at(DC_PAPERSIZE).points;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].x, -1);
    EXPECT_EQ(points[1].y, 2147483647);
    EXPECT_EQ(capabilities.at(DC_NUP).numbers, (std::vector<LONG>{-2147483647 - 1, 4}));
    EXPECT_EQ(capabilities.at(DC_COLLATE).count, -1);
    EXPECT_EQ(capabilities.at(DC_MAXEXTENT).count, -2); // the bits of the 32-bit answer
}

// The keys of margins are paper ids written as JSON strings, and each list runs left, top, right,
// bottom. The numbers for paper 9 and for the default differ from side to side, so that swapped
// sides would show; a negative margin is accepted.
TEST(PrinterDescriptionFile, MarginsAndDpi) {
    const SimulatedPrinter printer = ParsePrinter(R"({"name": "P", "dpi": 203,
        "margins": {"9": [1, 2, 3, 4], "65535": [0, 0, 0, -5]}, "defaultMargins": [12, 13, 14, 15]})");
    EXPECT_EQ(printer.dpi, 203);
    ASSERT_EQ(printer.margins.size(), 2u);
    EXPECT_EQ(printer.margins.at(9).left, 1);
    EXPECT_EQ(printer.margins.at(9).bottom, 4);
    EXPECT_EQ(printer.margins.at(65535).bottom, -5);
    EXPECT_EQ(printer.defaultMargins.top, 13);
    EXPECT_EQ(printer.defaultMargins.right, 14);
}

// With no dpi given, the x of the first DC_ENUMRESOLUTIONS pair is used: [600, 300] gives 600. A
// code is translated first, so -3 gives 600. With no pair, or with 0, the result is 300.
TEST(PrinterDescriptionFile, DpiDefaultsToTheFirstResolution) {
    struct Case {
        const char* resolutions;
        int dpi;
    };
    const Case cases[] = {
        {"[[600, 300], [1200, 1200]]", 600},
        {R"({"count": 2, "fill": [[360, 360]]})", 360},
        {R"({"count": 2, "fill": -1})", 300}, // no pair to take
        {"[]", 300},
        {"[[-3, -3]]", 600}, // a quality code stands for its resolution
        {"[[0, 0]]", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolutions);
        const SimulatedPrinter printer = ParsePrinter(
            std::string(R"({"name": "P", "capabilities": {"DC_ENUMRESOLUTIONS": )") + c.resolutions + "}}");
        EXPECT_EQ(printer.dpi, c.dpi);
    }
    EXPECT_EQ(ParsePrinter(R"({"name": "P"})").dpi, 300);
}

// A fault is the path to the value, then the problem, with positions counted from 0: in the first
// row printers[2] is the third printer and element 3 is the 70000, which is above 65535. Names
// that fold to the same text are refused with the index of the earlier printer: OFFICE at 2
// clashes with Office at 0. The whole text is compared, so a change of wording in the parser has
// to be made here too.
TEST(PrinterDescriptionFile, FaultsNameThePathAndTheProblem) {
    struct Case {
        const char* json;
        const char* fault;
    };
    // The ranges follow what receives the value: 0..65535 for ids, -32768..32767 for dmPaperSize,
    // and up to 4294967295 for a single capability, which may be given signed or unsigned. Margin
    // keys may not have a leading zero, so "09" is refused, and 65536 is one too many. In the last
    // row JSON turns the escape into a line feed, which the fault shows as a question mark.
    const Case cases[] = {
        {R"({"printers": [{"name": "a"}, {"name": "b"}, {"name": "c", "capabilities": {"DC_PAPERS": [1, 2, 3, 70000]}}]})",
         "printers[2].capabilities.DC_PAPERS: element 3 is not an integer 0..65535"},
        {R"([])", R"(not a JSON object with a "printers" list)"},
        {R"({})", R"("printers" is missing)"},
        {R"({"printers": {}})", "printers: not a list"},
        {R"({"printers": [], "enumFails": "yes"})", "enumFails: not true or false"},
        {R"({"printers": [], "printer": []})", R"(unknown field "printer")"},
        {R"({"printers": [7]})", "printers[0]: not an object"},
        {R"({"printers": [{"port": "x"}]})", R"(printers[0]: "name" is missing)"},
        {R"({"printers": [{"name": 5}]})", "printers[0].name: not a string"},
        {R"({"printers": [{"name": "a", "colour": 1}]})", R"(printers[0]: unknown field "colour")"},
        {R"({"printers": [{"name": "a", "driver": 1}]})", "printers[0].driver: not a string or null"},
        {R"({"printers": [{"name": "a", "attributes": -1}]})",
         "printers[0].attributes: not an integer 0..4294967295"},
        {R"({"printers": [{"name": "a", "openFails": 1}]})", "printers[0].openFails: not true or false"},
        {R"({"printers": [{"name": "a", "devmode": []}]})", "printers[0].devmode: not an object"},
        {R"({"printers": [{"name": "a", "devmode": {"dmPaperSize": 40000}}]})",
         "printers[0].devmode.dmPaperSize: not an integer -32768..32767"},
        {R"({"printers": [{"name": "a", "userDevmode": {"dmCopies": 1.5}}]})",
         "printers[0].userDevmode.dmCopies: not an integer -32768..32767"},
        {R"({"printers": [{"name": "a", "devmode": {"dmFormName": 9}}]})",
         "printers[0].devmode.dmFormName: not a string"},
        {R"({"printers": [{"name": "a", "devmode": {"dmPaper": 9}}]})",
         R"(printers[0].devmode: unknown field "dmPaper")"},
        {R"({"printers": [{"name": "a", "capabilities": {"DC_FIELDS": 1}}]})",
         R"(printers[0].capabilities: unknown capability "DC_FIELDS")"},
        {R"({"printers": [{"name": "a", "capabilities": {"DC_COLLATE": true}}]})",
         "printers[0].capabilities.DC_COLLATE: not an integer -2147483648..4294967295"},
        {R"({"printers": [{"name": "a", "capabilities": {"DC_PAPERNAMES": ["A4", 9]}}]})",
         "printers[0].capabilities.DC_PAPERNAMES: element 1 is not a string"},
        {R"({"printers": [{"name": "a", "capabilities": {"DC_ENUMRESOLUTIONS": {"fill": [[300]]}}}]})",
         "printers[0].capabilities.DC_ENUMRESOLUTIONS.fill: element 0 is not an [x, y] pair of integers "
         "-2147483648..2147483647"},
        {R"({"printers": [{"name": "a", "capabilities": {"DC_NUP": [1, 2147483648]}}]})",
         "printers[0].capabilities.DC_NUP: element 1 is not an integer -2147483648..2147483647"},
        {R"({"printers": [{"name": "a", "capabilities": {"DC_BINS": "1,2"}}]})",
         R"(printers[0].capabilities.DC_BINS: not a list or an object with "count" and "fill")"},
        {R"({"printers": [{"name": "a", "capabilities": {"DC_BINS": {"count": 1, "fill": "x"}}}]})",
         "printers[0].capabilities.DC_BINS.fill: not a list or an integer"},
        {R"({"printers": [{"name": "a", "capabilities": {"DC_BINS": {"fill": -1}}}]})",
         R"(printers[0].capabilities.DC_BINS: "count" is missing (it may be left out only when "fill" is a list))"},
        {R"({"printers": [{"name": "a", "capabilities": {"DC_BINS": {"count": 1, "elements": []}}}]})",
         R"(printers[0].capabilities.DC_BINS: unknown field "elements")"},
        {R"({"printers": [{"name": "a", "margins": {"09": [0, 0, 0, 0]}}]})",
         R"(printers[0].margins: key "09" is not a paper id 0..65535)"},
        {R"({"printers": [{"name": "a", "margins": {"65536": [0, 0, 0, 0]}}]})",
         R"(printers[0].margins: key "65536" is not a paper id 0..65535)"},
        {R"({"printers": [{"name": "a", "margins": {"9": [0, 0, 0]}}]})",
         "printers[0].margins.9: not a list of four integers [left, top, right, bottom]"},
        {R"({"printers": [{"name": "a", "defaultMargins": [0, 0, "1", 0]}]})",
         "printers[0].defaultMargins[2]: not an integer -2147483648..2147483647"},
        {R"({"printers": [{"name": "a", "dpi": 0}]})", "printers[0].dpi: not an integer 1..2147483647"},
        {R"({"printers": [{"name": "Office"}, {"name": "Lab"}, {"name": "OFFICE"}]})",
         "printers[2].name: differs from printers[0].name only in the letter case of A to Z"},
        {R"({"printers": [{"name": "\\\\srv\\q"}, {"name": "\\\\srv\\q"}]})",
         "printers[1].name: the same name as printers[0].name"},
        {R"({"printers": [{"name": "a", "x\ny": 1}]})", R"(printers[0]: unknown field "x?y")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Fault(c.json), c.fault);
    }
}

TEST(PrinterDescriptionFile, NamesThatDifferOutsideAToZAreDistinct) {
    // Only A to Z fold: accented letters in other case, and names of connections, stay apart.
    PrinterDescriptions descriptions;
    std::string fault;
    // The server part belongs to the name, so lab and the connection ending in lab do not clash.
    EXPECT_TRUE(ParsePrinterDescriptions(
        R"({"printers": [{"name": "\u00e9tage"}, {"name": "\u00c9tage"}, {"name": "lab"}, {"name": "\\\\srv\\lab"}]})",
        descriptions, fault))
        << fault;
    EXPECT_EQ(descriptions.printers.size(), 4u);
}

TEST(PrinterDescriptionFile, TextThatIsNotJson) {
    // In order: nothing at all, a text that breaks off, one that is not JSON from the start, a
    // valid object with more after it, and a string with the byte C3 that no valid UTF-8 byte
    // follows.
    const char* const texts[] = {"", "{\"printers\": [", "printers: []", "{\"printers\": []} trailing",
                                 "{\"printers\": [{\"name\": \"\xC3\"}]}"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::string fault = Fault(text);
        EXPECT_EQ(fault.rfind("not valid JSON: ", 0), 0u) << fault;
        EXPECT_EQ(fault.find('\n'), std::string::npos);
        // Printable ASCII only, from 0x20 to 0x7E. Bytes from 0x80 fail whether char is signed or
        // not: as negative numbers they miss the lower bound, as positive ones the upper.
        for (char c : fault)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << fault;
    }
    // The value is missing after "name" in the third line, and the parser's position has to
    // survive into the fault.
    EXPECT_NE(Fault("{\n  \"printers\": [\n    {\"name\": }\n  ]\n}").find("line 3"), std::string::npos);
}

TEST(PrinterDescriptionFile, FaultsAreToldAsIfTheWholeTextWereReadFirst) {
    // The printers are checked while the text is parsed; what is told is still the first fault of
    // a reading that parses everything, then checks the top object, then each printer.
    struct Case {
        const char* json;
        const char* faultStart;
    };
    // Row by row: broken text wins over the bad name before it; a fault in the top object wins
    // over one in a printer, even when the member comes later; of two bad printers the first is
    // told; 7 at index 1 comes before the name clash at index 2. In the last row the object inside
    // the nested list must not be taken for a printer.
    const Case cases[] = {
        {R"({"printers": [{"name": 5}, {"name": "b"}], "x": )", "not valid JSON: "},
        {R"({"printers": [{"name": 5}], "extra": 1})", R"(unknown field "extra")"},
        {R"({"printers": [{"name": 5}], "enumFails": 2})", "enumFails: not true or false"},
        {R"({"printers": [{"name": "a"}, {"name": 5}, {"name": []}]})", "printers[1].name: not a string"},
        {R"({"printers": [{"name": "a"}, 7, {"name": "A"}]})", "printers[1]: not an object"},
        {R"({"printers": [{"name": "a"}, [1, {"name": "b"}]]})", "printers[1]: not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Fault(c.json).rfind(c.faultStart, 0), 0u) << Fault(c.json);
    }
    // Of two "printers" members the last counts, as for any member of a JSON object.
    const PrinterDescriptions last =
        Parse(R"({"printers": [{"name": 5}, {"name": "x"}], "printers": [{"name": "y"}]})");
    // The first list held a printer with a bad name and a good one; its fault and its printers
    // both have to be forgotten when the second list takes its place.
    ASSERT_EQ(last.printers.size(), 1u);
    EXPECT_EQ(last.printers[0].info.name, u"y");
}

TEST(PrinterDescriptionFile, EachPrinterIsHandedOverWithTheBytesThatDescribeIt) {
    // Printers that end in each kind of value (a number is only known to end at the next byte),
    // with white space and nesting around them.
    const std::string text = "{\"enumFails\": false, \"printers\" :\n [ {\"name\": \"a\", \"dpi\": 600} ,\n"
                             "{\"name\":\"b\",\"capabilities\":{\"DC_NUP\":[1,2]}},{\"name\":\"c\","
                             "\"openFails\":true}\t,{\"dpi\":12,\"name\":\"d\"}]}";
    // The byte range is half open: begin is the opening brace and end is one past the closing one.
    // The first printer here starts at offset 37 and is 25 bytes long, so its range is 37 to 62.
    struct Taken {
        std::u16string name;
        std::size_t index, begin, end;
    };
    std::vector<Taken> taken;
    const auto take = [&](SimulatedPrinter&& printer, std::size_t index, std::size_t begin, std::size_t end) {
        taken.push_back({printer.info.name, index, begin, end});
    };
    std::stringbuf stream(text);
    // Starts as true, the opposite of what the text says, to show that the reader writes it.
    bool enumFails = true;
    std::string fault;
    ASSERT_TRUE(ReadPrinterDescriptions(stream, enumFails, take, fault)) << fault;
    EXPECT_FALSE(enumFails);
    ASSERT_EQ(taken.size(), 4u);
    // Parsing the whole text gives the reference: each range, read again alone, must yield the
    // same printer, so a caller can keep ranges and read printers later.
    const PrinterDescriptions whole = Parse(text);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(taken[i].index, i);
        const std::string bytes = text.substr(taken[i].begin, taken[i].end - taken[i].begin);
        EXPECT_EQ(bytes.front(), '{');
        EXPECT_EQ(bytes.back(), '}');
        SimulatedPrinter again;
        ASSERT_TRUE(ReadPrinterDescription(bytes, i, again, fault)) << fault;
        EXPECT_EQ(again.info.name, whole.printers[i].info.name);
        EXPECT_EQ(again.dpi, whole.printers[i].dpi);
        EXPECT_EQ(again.openFails, whole.printers[i].openFails);
        EXPECT_EQ(again.capabilities.size(), whole.printers[i].capabilities.size());
    }
    SimulatedPrinter wrong;
    // The printer is read alone, so the index passed in is what the path in the fault shows: 3
    // gives printers[3].
    EXPECT_FALSE(ReadPrinterDescription(R"({"name": "a", "dpi": 0})", 3, wrong, fault));
    EXPECT_EQ(fault, "printers[3].dpi: not an integer 1..2147483647");
}

// The fault says what went wrong in words, and code carries the system error for it. A path that
// cannot be read gets the error of that failure, while a file that is read but refused gives
// ERROR_BAD_FORMAT with the parser's own fault, without a prefix.
TEST(PrinterDescriptionFile, LoadReportsFilesThatCannotBeRead) {
    spooler_test::TempFolder folder;
    PrinterDescriptions descriptions;
    std::string fault;
    DWORD code = ERROR_SUCCESS;

    EXPECT_FALSE(LoadPrinterDescriptions(folder.Path() + "/missing.json", descriptions, fault, code));
    EXPECT_EQ(fault, "cannot read the file: No such file or directory");
    EXPECT_EQ(code, DWORD{ERROR_FILE_NOT_FOUND});

    // A folder: the C runtime of Windows refuses to open one as it refuses a file it may not read.
    EXPECT_FALSE(LoadPrinterDescriptions(folder.Path(), descriptions, fault, code));
    if (testsupport::IsWindows()) {
        EXPECT_EQ(fault, "cannot read the file: Permission denied");
        EXPECT_EQ(code, DWORD{ERROR_ACCESS_DENIED});
    } else {
        EXPECT_EQ(fault, "cannot read the file: Is a directory");
        EXPECT_EQ(code, DWORD{ERROR_DIRECTORY});
    }

    EXPECT_FALSE(
        LoadPrinterDescriptions(folder.Write("bad.json", "{\"printers\": 1}"), descriptions, fault, code));
    EXPECT_EQ(fault, "printers: not a list");
    EXPECT_EQ(code, DWORD{ERROR_BAD_FORMAT});

    EXPECT_TRUE(LoadPrinterDescriptions(
        folder.Write("good.json", R"({"enumFails": true, "printers": [{"name": "x"}]})"), descriptions, fault,
        code));
    // code still held ERROR_BAD_FORMAT from the call before, so success has to write it.
    EXPECT_EQ(code, DWORD{ERROR_SUCCESS});
    EXPECT_TRUE(descriptions.enumFails);
    EXPECT_EQ(descriptions.printers.size(), 1u);
}

} // namespace
