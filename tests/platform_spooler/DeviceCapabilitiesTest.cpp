/*
 * Checks what DeviceCapabilitiesW answers for printers described in JSON, both when asked for a
 * count or value with no buffer and when asked to fill one. In the first fixture UseCapabilities
 * must come first: it describes a single printer, which Count and Fill then query. Buffers are
 * filled with a marker beforehand, so elements the call left alone can be told from written ones.
 * The second fixture switches between several printers and finally changes the file beneath the
 * spooler.
 */
#include "platform/spooler/DeviceCapabilities.h"

#include "platform/system/LastError.h"
#include "tests/platform_spooler/SpoolerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

class DeviceCapabilities : public spooler_test::SpoolerTest {
protected:
    // Describes printer "P" with the given "capabilities" object.
    void UseCapabilities(const std::string& capabilities) {
        // The text is spliced in as it stands, so it must be a complete JSON object.
        UseDescription(R"({"printers": [{"name": "P", "port": "lpt1", "capabilities": )" + capabilities +
                       "}]}");
    }

    static int Count(WORD capability) {
        // A null buffer asks for the number of elements or, for a capability that is a plain
        // value, for the value itself.
        return DeviceCapabilitiesW(u"P", u"lpt1", capability, nullptr, 0, nullptr);
    }

    // The capacity is passed in bytes, not elements: four WORD ids give 8. Element has to match
    // the layout of the capability, such as WORD for DC_PAPERS and POINT for DC_PAPERSIZE.
    template <typename Element> static int Fill(WORD capability, std::vector<Element>& out) {
        return DeviceCapabilitiesW(u"P", u"lpt1", capability, out.data(),
                                   static_cast<DWORD>(out.size() * sizeof(Element)), nullptr);
    }

    // A name element of `units` units read back as written, zeros included.
    static std::u16string Element(const std::vector<WCHAR>& names, std::size_t index, std::size_t units) {
        // The explicit length keeps zeros in the result; building from the pointer alone would
        // stop at the first one and hide the padding.
        return std::u16string(names.data() + index * units, units);
    }
};

TEST_F(DeviceCapabilities, ListFormsAnswerCountAndFill) {
    struct Case {
        const char* list;
        int count;
        int fill;
        std::vector<WORD> written; // the buffer after the fill, from four 0xFFFF ids
    };
    // A plain array serves both queries. The object form sets them apart: count 4 with fill [9, 1]
    // answers 4, then 2, and leaves the last two ids alone. Without "fill" the fill answers -1;
    // without "count" the length of the fill list is used, so [5] counts 1.
    const Case cases[] = {
        {"[9, 1, 256]", 3, 3, {9, 1, 256, 0xFFFF}},
        {R"({"count": 4, "fill": [9, 1]})", 4, 2, {9, 1, 0xFFFF, 0xFFFF}},
        {R"({"count": 2, "fill": -1})", 2, -1, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {R"({"count": -1, "fill": 0})", -1, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {R"({"count": 7})", 7, -1, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {R"({"fill": [5]})", 1, 1, {5, 0xFFFF, 0xFFFF, 0xFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        UseCapabilities(std::string(R"({"DC_PAPERS": )") + c.list + "}");
        EXPECT_EQ(Count(DC_PAPERS), c.count);
        std::vector<WORD> ids(4, 0xFFFF);
        EXPECT_EQ(Fill(DC_PAPERS, ids), c.fill);
        EXPECT_EQ(ids, c.written);
    }
}

TEST_F(DeviceCapabilities, ElementsOfEachLayout) {
    UseCapabilities(R"({"DC_BINS": [7, 15], "DC_PAPERSIZE": [[2159, 2794], [-1, 0]],
                        "DC_ENUMRESOLUTIONS": [[600, 300]], "DC_NUP": [1, -4]})");
    std::vector<WORD> bins(2);
    EXPECT_EQ(Fill(DC_BINS, bins), 2);
    EXPECT_EQ(bins, (std::vector<WORD>{7, 15}));

    // A POINT is two signed 32-bit numbers, so the -1 must come back as -1 and not as 65535.
    std::vector<POINT> sizes(2);
    EXPECT_EQ(Fill(DC_PAPERSIZE, sizes), 2);
    EXPECT_EQ(sizes[0].x, 2159);
    EXPECT_EQ(sizes[0].y, 2794);
    EXPECT_EQ(sizes[1].x, -1);

    // Resolutions are pairs of LONG, the same layout as a POINT, with the horizontal figure in x.
    std::vector<POINT> resolutions(1);
    EXPECT_EQ(Fill(DC_ENUMRESOLUTIONS, resolutions), 1);
    EXPECT_EQ(resolutions[0].x, 600);
    EXPECT_EQ(resolutions[0].y, 300);

    std::vector<LONG> nups(2);
    EXPECT_EQ(Fill(DC_NUP, nups), 2);
    EXPECT_EQ(nups, (std::vector<LONG>{1, -4}));
}

TEST_F(DeviceCapabilities, NamesAreCutToTheirElement) {
    struct Case {
        WORD capability;
        const char* key;
        std::size_t units;
    };
    const Case cases[] = {
        {DC_PAPERNAMES, "DC_PAPERNAMES", DC_PAPERNAME_LENGTH},
        {DC_MEDIAREADY, "DC_MEDIAREADY", DC_PAPERNAME_LENGTH},
        {DC_BINNAMES, "DC_BINNAMES", DC_BINNAME_LENGTH},
        {DC_PERSONALITY, "DC_PERSONALITY", DC_PERSONALITY_LENGTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Three lengths around the limit: shorter, exactly full, and five units too long. Plain
        // ASCII letters make one byte here equal to one unit in the result.
        const std::string exact(c.units, 'e');
        const std::string longer(c.units + 5, 'l');
        UseCapabilities(std::string("{\"") + c.key + "\": [\"short\", \"" + exact + "\", \"" + longer +
                        "\"]}");
        std::vector<WCHAR> names(3 * c.units, u'#');
        EXPECT_EQ(Fill(c.capability, names), 3);
        // The rest of the element must be zeroed, not left as '#': in a 24-unit bin name, 5
        // letters are followed by 19 zeros.
        EXPECT_EQ(Element(names, 0, c.units), u"short" + std::u16string(c.units - 5, u'\0'));
        EXPECT_EQ(Element(names, 1, c.units), std::u16string(c.units, u'e')); // full: no terminator
        // A cut name is still counted as an element and carries no sign of the cut.
        EXPECT_EQ(Element(names, 2, c.units), std::u16string(c.units, u'l'));
    }
}

TEST_F(DeviceCapabilities, CutNeverSplitsASurrogatePair) {
    // 23 letters and a printer emoji (two units) in a 24-unit bin name.
    UseCapabilities(R"({"DC_BINNAMES": ["abcdefghijklmnopqrstuvw\uD83D\uDDA8"]})");
    // The escapes are decoded by the JSON reader and make 25 units in all. A plain cut at 24 would
    // keep the first half of the pair alone, so the whole pair has to go and the last unit becomes
    // zero.
    std::vector<WCHAR> names(DC_BINNAME_LENGTH, u'#');
    EXPECT_EQ(Fill(DC_BINNAMES, names), 1);
    EXPECT_EQ(Element(names, 0, DC_BINNAME_LENGTH), u"abcdefghijklmnopqrstuvw" + std::u16string(1, u'\0'));
}

TEST_F(DeviceCapabilities, FillStopsAtTheBuffersCapacity) {
    UseCapabilities(R"({"DC_PAPERS": [1, 2, 3], "DC_PAPERNAMES": ["A", "B"]})");
    std::vector<WORD> ids(4, 0xFFFF);
    // Room for two ids and half of the third.
    EXPECT_EQ(DeviceCapabilitiesW(u"P", nullptr, DC_PAPERS, ids.data(), 5, nullptr), 3);
    // Five bytes hold two whole ids. The third is not half written, although the answer is still
    // 3.
    EXPECT_EQ(ids, (std::vector<WORD>{1, 2, 0xFFFF, 0xFFFF}));

    std::vector<WCHAR> names(2 * DC_PAPERNAME_LENGTH, u'#');
    // Here the 2 is bytes per unit, whereas in the buffer above it is the number of names. The
    // capacity stated is thus one unit short of a single name, so nothing is written while the
    // answer stays 2.
    EXPECT_EQ(
        DeviceCapabilitiesW(u"P", nullptr, DC_PAPERNAMES, names.data(), DC_PAPERNAME_LENGTH * 2 - 2, nullptr),
        2);
    EXPECT_EQ(std::u16string(names.data(), names.size()), std::u16string(names.size(), u'#'));

    // Even with room for nothing the full count comes back, so a caller cannot learn from the
    // answer how many elements were stored.
    EXPECT_EQ(DeviceCapabilitiesW(u"P", nullptr, DC_PAPERS, ids.data(), 0, nullptr), 3);
}

TEST_F(DeviceCapabilities, ValuesAndAbsentCapabilities) {
    UseCapabilities(
        R"({"DC_COLLATE": -1, "DC_DUPLEX": 1, "DC_MAXEXTENT": 3000000000, "DC_ORIENTATION": 270})");
    struct Case {
        WORD capability;
        int answer;
    };
    // DC_COLLATE answers a described -1, so -1 alone does not prove a failure. 3000000000 exceeds
    // the largest int and comes back as the same 32 bits, -1294967296.
    const Case cases[] = {
        {DC_COLLATE, -1},      {DC_DUPLEX, 1},          {DC_MAXEXTENT, static_cast<int>(3000000000u)},
        {DC_ORIENTATION, 270}, {DC_COPIES, 0}, // absent values answer 0
        {DC_STAPLE, 0},        {DC_PAPERS, 0}, // absent lists answer 0 to both queries
        {DC_BINNAMES, 0},      {DC_ENUMRESOLUTIONS, 0}, {DC_PERSONALITY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capability);
        EXPECT_EQ(Count(c.capability), c.answer);
        // A value or an absent list has nothing to store, so the buffer must stay untouched even
        // though one is offered.
        std::vector<WCHAR> untouched(DC_PAPERNAME_LENGTH, u'#');
        EXPECT_EQ(Fill(c.capability, untouched), c.answer);
        EXPECT_EQ(std::u16string(untouched.data(), untouched.size()), std::u16string(untouched.size(), u'#'));
    }
}

TEST_F(DeviceCapabilities, Failures) {
    UseCapabilities(R"({"DC_PAPERS": [1]})");
    struct Case {
        const char16_t* device;
        WORD capability;
        DWORD error;
    };
    // An unknown capability is an error, unlike a known one the description omits, which answers
    // 0.
    const Case cases[] = {
        {u"Q", DC_PAPERS, ERROR_INVALID_PRINTER_NAME},
        {nullptr, DC_PAPERS, ERROR_INVALID_PARAMETER},
        {u"P", 1, ERROR_NOT_SUPPORTED}, // a capability this platform does not know
        {u"P", 1000, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capability);
        // Cleared so that each case has to set its own error and cannot pass on the previous
        // one's.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(DeviceCapabilitiesW(c.device, nullptr, c.capability, nullptr, 0, nullptr), -1);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(DeviceCapabilitiesW(u"p", nullptr, DC_PAPERS, nullptr, 0, nullptr), 1); // letter case ignored
}

} // namespace

namespace {

class PrintersInTurn : public spooler_test::SpoolerTest {};

TEST_F(PrintersInTurn, EachPrinterAnswersForItselfWhateverWasAskedBefore) {
    // The spooler holds one printer's answers at a time and reads another's from the file when
    // it is asked about.
    const std::string description = R"({"printers": [
        {"name": "A", "capabilities": {"DC_COPIES": 1, "DC_BINS": [1]}},
        {"name": "B", "capabilities": {"DC_COPIES": 2, "DC_BINS": [1, 2]}},
        {"name": "C", "capabilities": {"DC_COPIES": 3}}]})";
    UseDescription(description);
    // Returns to printers asked about earlier and varies the letter case, so both switching and
    // name matching are exercised.
    const std::pair<const char16_t*, int> asked[] = {{u"A", 1}, {u"b", 2}, {u"A", 1}, {u"C", 3},
                                                     {u"B", 2}, {u"c", 3}, {u"a", 1}};
    for (const auto& [name, copies] : asked) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(name)));
        EXPECT_EQ(DeviceCapabilitiesW(name, u"", DC_COPIES, nullptr, 0, nullptr), copies);
        // For A and B the number of bins equals the number of copies. C lists no bins and must
        // answer 0, not the count of the printer asked before it.
        EXPECT_EQ(DeviceCapabilitiesW(name, u"", DC_BINS, nullptr, 0, nullptr), copies == 3 ? 0 : copies);
    }

    // A file that changes under the spooler: a printer read from it afterwards fails as the file
    // does, rather than answer from another printer's text.
    std::string changed = description;
    // Swaps the quoted name for one of equal length; the "{}" put in front on the next line then
    // moves everything by two bytes and leaves text after a complete object, which is not valid
    // JSON.
    changed.replace(changed.find("\"B\""), 3, "\"X\"");
    m_folder.Write("printers.json", "{}" + changed);
    // The printer asked about last was A, so B's answers have to be read from the changed file.
    EXPECT_EQ(DeviceCapabilitiesW(u"B", u"", DC_COPIES, nullptr, 0, nullptr), -1);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_BAD_FORMAT});
}

} // namespace
