// PropertySetToXml writes its text directly; building the document in the DOM and reading its xml
// property is the reference. Both must give the same text unit for unit, and fail in the same way:
// the same result raised, the same thread error information left behind, the same diagnostic lines.
#include "tests/winxml/WinXmlTestSupport.h"

#include "general/propertysets/PropertySets.h"
#include "general/propertysets/WinXmlTextWriter.h"
#include "general/propertysets/WinXmlWriter.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Guid.h"
#include "platform/system/Debug.h"

#include <climits>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace winxml_test {
namespace {

using platform::HRESULT;

constexpr platform::DWORD kAllLevels = 0xFFFFFFFF;

// The diagnostic lines of failed calls, without their "file(line) : " prefix, which names the
// place of the call and so differs between the two ways of writing.
std::vector<std::string>* g_diagnostics = nullptr;

void CollectDiagnostic(const char* text) {
    if (!g_diagnostics)
        return;
    std::string line = text;
    const std::size_t place = line.find(" : ");
    g_diagnostics->push_back(place == std::string::npos ? line : line.substr(place + 3));
}

// Everything a caller can observe of one call.
struct Outcome {
    std::u16string text;
    HRESULT result = platform::S_OK;
    bool hasErrorInfo = false;
    std::u16string errorSource;
    std::u16string errorDescription;
    std::u16string errorGuid;
    std::vector<std::string> diagnostics;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    out << "result " << std::hex << static_cast<std::uint32_t>(outcome.result) << std::dec;
    if (outcome.hasErrorInfo)
        out << ", error info {" << Narrow(outcome.errorGuid) << "} " << Narrow(outcome.errorSource) << ": "
            << Narrow(outcome.errorDescription);
    else
        out << ", no error info";
    for (const std::string& line : outcome.diagnostics)
        out << "\n  diagnostic: " << line;
    return out << "\n  text: " << Narrow(outcome.text);
}

std::u16string ThroughDom(const PropertySet& set, const char* rootName, platform::DWORD depth) {
    const platform::xml::DomDocument document = CreateSetDocument(set, rootName, depth);
    std::u16string text;
    CHECK_COM_CALL(document.get_xml(&text));
    return text;
}

std::u16string Direct(const PropertySet& set, const char* rootName, platform::DWORD depth) {
    return PropertySetToXml(set, rootName, depth);
}

using WriteFunction = std::u16string (*)(const PropertySet&, const char*, platform::DWORD);

Outcome Observe(WriteFunction write, const PropertySet& set, const char* rootName, platform::DWORD depth) {
    Outcome outcome;
    // Something for the call to clear or keep: both ways must leave the same behind.
    platform::ReportErrorInfo(platform::IID_NULL, u"test", u"left by an earlier call");
    g_diagnostics = &outcome.diagnostics;
    try {
        outcome.text = write(set, rootName, depth);
    } catch (CSException::PtrT<CSWin32Exception> failure) {
        outcome.result = failure->GetResult();
    }
    g_diagnostics = nullptr;
    platform::ErrorInfoPtr info;
    if (platform::GetErrorInfo(0, &info) == platform::S_OK && info) {
        outcome.hasErrorInfo = true;
        std::optional<std::u16string> source;
        std::optional<std::u16string> description;
        platform::GUID guid{};
        info->GetSource(&source);
        info->GetDescription(&description);
        info->GetGUID(&guid);
        outcome.errorSource = source.value_or(u"(none)");
        outcome.errorDescription = description.value_or(u"(none)");
        outcome.errorGuid = platform::GuidToString(guid);
    }
    return outcome;
}

class WriterAgreementTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        m_previous = platform::SetDebugOutputHandler(CollectDiagnostic);
    }
    void TearDown() override {
        platform::SetDebugOutputHandler(m_previous);
        platform::SetErrorInfo(0, nullptr);
        ComTest::TearDown();
    }

    // Both ways agree on the set at this depth; returns what the direct way gave.
    Outcome ExpectAgreement(const PropertySet& set, const char* rootName, platform::DWORD depth,
                            const std::string& label) {
        const Outcome reference = Observe(ThroughDom, set, rootName, depth);
        const Outcome direct = Observe(Direct, set, rootName, depth);
        EXPECT_EQ(direct, reference) << label << " (depth " << depth << ")";
        return direct;
    }

private:
    platform::DebugOutputHandler m_previous = nullptr;
};

// ---- tricky sets ----

PropertySet WithWide(const char* name, const std::u16string& text) {
    PropertySet set;
    set.Set(name, text.c_str());
    return set;
}

PropertySet WithNarrow(const char* name, const std::string& text) {
    PropertySet set;
    set.Set(name, text.c_str());
    return set;
}

std::u16string AllControlCharacters() {
    std::u16string text;
    for (char16_t c = 1; c < 0x20; ++c)
        text += c;
    return text + u"\x7F";
}

std::string AllNarrowControlCharacters() {
    std::string text;
    for (char c = 1; c < 0x20; ++c)
        text += c;
    return text;
}

PropertySet BinaryOf(std::uint32_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 250);
    PropertySet set;
    set.SetBinary("B", bytes.data(), length);
    return set;
}

PropertySet Child(const char* name, const PropertySet& child) {
    PropertySet set;
    set.SetSet(name, child);
    return set;
}

// Sets that fail in different places, nested, with sets beside and after them: which sets are
// left out must come out the same, and the sets after a left-out one must still be written.
PropertySet NestedFailures() {
    PropertySet badValue = WithWide("ok", u"kept?");
    badValue.Set("bad name", std::uint32_t{1});
    PropertySet grandchildFails; // loses only its bad child
    grandchildFails.Set("Before", std::uint32_t{1});
    grandchildFails.SetSet("Bad", badValue);
    grandchildFails.SetSet("Good", Child("Deeper", WithWide("x", u"<&>")));
    PropertySet failsAfterItsChildren; // its own value fails after a child of its own was left out
    failsAfterItsChildren.SetSet("A", Child("B", badValue));
    failsAfterItsChildren.SetSet("C", Child("D", WithWide("y", u"")));
    failsAfterItsChildren.Set("zz bad", u"");
    PropertySet set;
    set.SetSet("First", grandchildFails);
    set.SetSet("Second", failsAfterItsChildren);
    set.SetSet("Third", grandchildFails);
    set.SetSet("Bad name", grandchildFails); // fails on its own name, after its content
    set.SetSet("xmlns:p", grandchildFails);
    set.SetSet("Last", Child("Inner", grandchildFails));
    return set;
}

PropertySet SetsWithoutContent() {
    PropertySet allLeftOut; // every child fails: an element without content remains
    allLeftOut.SetSet("A", WithWide("1a", u"x"));
    allLeftOut.SetSet("B", WithWide("2b", u"y"));
    PropertySet set;
    set.SetSet("Empty", PropertySet(PropertySets::CreatePropertySet()));
    set.SetSet("Nothing", PropertySet());
    set.SetSet("AllLeftOut", allLeftOut);
    set.SetSet("Nested", Child("Empty", PropertySet(PropertySets::CreatePropertySet())));
    return set;
}

struct TrickyCase {
    const char* label;
    std::function<PropertySet()> make;
    const char* rootName = "R";
};

std::vector<TrickyCase> TrickyCases() {
    return {
        {"example", [] { return ExampleSet(); }, "Inventory"},
        {"null set", [] { return PropertySet(); }, "PrintersInfo"},
        {"set without entries", [] { return PropertySet(PropertySets::CreatePropertySet()); }},
        {"markup characters", [] { return WithWide("V", u"a&b<c>d\"e'f&amp;]]>"); }},
        {"markup characters, 8-bit", [] { return WithNarrow("V", "a&b<c>d\"e'f&amp;]]>"); }},
        {"control characters", [] { return WithWide("V", AllControlCharacters()); }},
        {"control characters, 8-bit", [] { return WithNarrow("V", AllNarrowControlCharacters()); }},
        {"line breaks and tabs", [] { return WithWide("V", u"\r\n\tx\r\r\n\n "); }},
        {"white space only", [] { return WithWide("V", u"   "); }},
        {"non-characters and replacement", [] { return WithWide("V", u"\uFFFE\uFFFF\uFFFD\uFEFF"); }},
        {"beyond ASCII", [] { return WithWide("V", u"\u00E9\u20AC\U0001D11E \u4E2D&"); }},
        {"beyond ASCII, 8-bit", [] { return WithNarrow("V", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E <"); }},
        {"lone surrogates",
         [] {
             PropertySet set;
             set.Set("High", std::u16string(u"a\xD800z").c_str());
             set.Set("HighAtEnd", std::u16string(u"a\xDBFF").c_str());
             set.Set("Low", std::u16string(u"\xDC00z").c_str());
             set.Set("Reversed", std::u16string(u"\xDC00\xD800").c_str());
             set.Set("TwoHighsThenLow", std::u16string(u"\xD800\xD801\xDC01").c_str());
             return set;
         }},
        {"invalid 8-bit texts",
         [] {
             PropertySet set;
             set.Set("Stray", "caf\xE9!");
             set.Set("Truncated", "abc\xE2\x82");
             set.Set("Overlong", "\xC0\xAF<");
             set.Set("EncodedSurrogate", "\xED\xA0\x80");
             set.Set("BeyondUnicode", "\xF4\x90\x80\x80&");
             set.Set("LateNonAscii", (std::string(100, 'a') + "&\xFF<").c_str());
             return set;
         }},
        {"preserved texts",
         [] {
             PropertySet set;
             SetPreserved(set, "Empty", u"");
             SetPreserved(set, "Spaces", u"  <x>  ");
             set.Set("Plain", u"  <x>  ");
             return set;
         }},
        {"empty values",
         [] {
             PropertySet set;
             set.Set("Narrow", "");
             set.Set("Wide", u"");
             set.SetBinary("NullBytes", nullptr, 0);
             return set;
         }},
        {"numbers",
         [] {
             PropertySet set;
             set.Set("I0", std::int32_t{0});
             set.Set("IMax", std::int32_t{INT_MAX});
             set.Set("IMin", std::int32_t{INT_MIN});
             set.Set("IMinus", std::int32_t{-1});
             set.Set("U0", std::uint32_t{0});
             set.Set("UMax", std::uint32_t{UINT_MAX});
             set.Set("W0", std::uint64_t{0});
             set.Set("WMax", ~std::uint64_t{0});
             set.Set("WTen", std::uint64_t{10000000000000000000ull});
             return set;
         }},
        {"binary of 1 byte", [] { return BinaryOf(1); }},
        {"binary of 2 bytes", [] { return BinaryOf(2); }},
        {"binary of 3 bytes", [] { return BinaryOf(3); }},
        {"binary of 256 bytes", [] { return BinaryOf(256); }},
        {"binary of 1000 bytes", [] { return BinaryOf(1000); }},
        {"names",
         [] {
             PropertySet set;
             set.Set("Gr\xC3\xB6\xC3\x9F"
                     "e",
                     u"x");
             set.Set("Caf\xE9", u"an invalid byte becomes U+FFFD, a name character");
             set.Set("\xF0\x9D\x84\x9E", u"a name beyond the first plane: a surrogate pair");
             set.Set("a:b", u"prefixed");
             set.Set("xmlns", u"no prefix");
             set.Set("_x-1.y\xC2\xB7", u"name characters");
             return set;
         }},
        {"root name beyond ASCII", [] { return WithWide("V", u"x"); }, "R\xC3\xA9sum\xC3\xA9"},
        {"root name with an invalid byte", [] { return WithWide("V", u"x"); }, "R\xE9"},
        {"sets without content", [] { return SetsWithoutContent(); }},
        {"nested failures", [] { return NestedFailures(); }},
        {"long text",
         [] {
             std::u16string text(50000, u'x');
             text += u"&\xD800<";
             return WithWide("V", text);
         }},
    };
}

TEST_F(WriterAgreementTest, TrickySetsGiveTheSameTextAtEveryDepth) {
    for (const TrickyCase& c : TrickyCases()) {
        const PropertySet set = c.make();
        for (const platform::DWORD depth : {0u, 1u, 2u, 3u, kAllLevels})
            ExpectAgreement(set, c.rootName, depth, c.label);
    }
}

TEST_F(WriterAgreementTest, LeftOutChildSetsLeaveNoTrace) {
    // The comparison above holds for nested failures only if the DOM path really left sets out:
    // make sure the case tests what it is meant to.
    const Outcome outcome = ExpectAgreement(NestedFailures(), "R", kAllLevels, "nested failures");
    EXPECT_EQ(outcome.result, platform::S_OK);
    EXPECT_EQ(outcome.text.find(u"bad"), std::u16string::npos) << Narrow(outcome.text);
    EXPECT_NE(outcome.text.find(u"<Last><Inner><Before"), std::u16string::npos) << Narrow(outcome.text);
    EXPECT_FALSE(outcome.diagnostics.empty());
    EXPECT_FALSE(outcome.hasErrorInfo);
}

TEST_F(WriterAgreementTest, FailuresRaiseTheSameResultAndErrorInformation) {
    PropertySet badTop;
    badTop.Set("A", std::uint32_t{1});
    badTop.Set("b c", std::uint32_t{2});
    PropertySet badTopAfterLeftOutSet; // copies of a handle share one set: build a second one
    badTopAfterLeftOutSet.SetSet("Ab", WithWide("1", u"x"));
    badTopAfterLeftOutSet.Set("b c", std::uint32_t{2});
    const std::string longName = std::string(63, 'n') + "\xF0\x9D\x84\x9E" + " x"; // cut inside a pair
    const struct {
        const char* label;
        PropertySet set;
        const char* rootName;
    } cases[] = {
        {"root name with a blank", ExampleSet(), "Printers Info"},
        {"empty root name", ExampleSet(), ""},
        {"null root name", ExampleSet(), nullptr},
        {"root name that starts with a digit", PropertySet(), "9"},
        {"namespace declaration as root name", ExampleSet(), "xmlns:dt"},
        {"two colons", ExampleSet(), "a:b:c"},
        {"long root name", ExampleSet(), longName.c_str()},
        {"bad name among the top values", badTop, "R"},
        {"bad top value and bad root name: the value fails first", badTop, "no root"},
        {"bad top value after a left-out set", badTopAfterLeftOutSet, "R"},
        {"bad root name after a left-out set", Child("A", WithWide("1", u"x")), "1"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = ExpectAgreement(c.set, c.rootName, kAllLevels, c.label);
        EXPECT_EQ(outcome.result, platform::XML_E_INVALID_NAME) << c.label;
        EXPECT_TRUE(outcome.hasErrorInfo) << c.label;
    }
}

TEST_F(WriterAgreementTest, DepthDecidesWhichNamesAreChecked) {
    // A child set below the depth limit is never built, so its bad names cost nothing; at the top
    // a bad set name is dropped at depth 1 and more, and not even looked at with depth 0.
    PropertySet set;
    set.SetSet("bad name", WithWide("V", u"x"));
    set.SetSet("Good", Child("1bad", WithWide("V", u"x")));
    for (const platform::DWORD depth : {0u, 1u, 2u, kAllLevels}) {
        const Outcome outcome = ExpectAgreement(set, "R", depth, "depth limit");
        EXPECT_EQ(outcome.result, platform::S_OK);
    }
}

// The result raised by a series of visits (S_OK when none) and the error information left.
Outcome Visit(PropertySets::IPropertyVisitor& visitor,
              const std::function<void(PropertySets::IPropertyVisitor&)>& visits) {
    Outcome outcome;
    platform::SetErrorInfo(0, nullptr); // as a new document leaves it
    g_diagnostics = &outcome.diagnostics;
    try {
        visits(visitor);
    } catch (CSException::PtrT<CSWin32Exception> failure) {
        outcome.result = failure->GetResult();
    }
    g_diagnostics = nullptr;
    platform::ErrorInfoPtr info;
    if (platform::GetErrorInfo(0, &info) == platform::S_OK && info) {
        std::optional<std::u16string> description;
        info->GetDescription(&description);
        outcome.hasErrorInfo = true;
        outcome.errorDescription = description.value_or(u"(none)");
    }
    return outcome;
}

TEST_F(WriterAgreementTest, OversizedBinaryFailsAsTheDomByteArrayDoes) {
    // More bytes than a byte array can index: no set can hold that much in a test, but both
    // writers refuse the length before reading a byte, so the visits can be made directly. The
    // failure brings no error information of its own, so what a left-out set left behind shows,
    // unless an element made since cleared it.
    static const std::uint8_t kUnread[1] = {};
    constexpr std::uint32_t kTooLong = 0x80000000u;
    PropertySet badChild = WithWide("1st", u"x");
    const struct {
        const char* label;
        std::function<void(PropertySets::IPropertyVisitor&)> visits;
    } cases[] = {
        {"alone", [](auto& v) { v.VisitBinary("B", kUnread, kTooLong); }},
        {"after a left-out set",
         [&](auto& v) {
             v.VisitSet("A", badChild);
             v.VisitBinary("B", kUnread, kTooLong);
         }},
        {"after a left-out set and a value",
         [&](auto& v) {
             v.VisitSet("A", badChild);
             v.VisitUInt32("AA", 1);
             v.VisitBinary("B", kUnread, kTooLong);
         }},
        {"after a left-out set and a written set",
         [&](auto& v) {
             v.VisitSet("A", badChild);
             PropertySet good = WithWide("V", u"x");
             v.VisitSet("AA", good);
             v.VisitBinary("B", kUnread, kTooLong);
         }},
    };
    for (const auto& c : cases) {
        const platform::xml::DomDocument document = CreateDomDocument();
        platform::xml::DomDocumentFragment fragment;
        ASSERT_EQ(document.createDocumentFragment(&fragment), platform::S_OK);
        CWinXmlWriter domWriter(document, fragment, kAllLevels);
        const Outcome reference = Visit(domWriter, c.visits);
        CWinXmlTextWriter textWriter(kAllLevels);
        const Outcome direct = Visit(textWriter, c.visits);
        EXPECT_EQ(direct, reference) << c.label;
        EXPECT_EQ(direct.result, platform::E_INVALIDARG) << c.label;
    }
}

TEST(WriterAgreementWithoutComTest, BothFailAlikeWhenComIsNotInitialised) {
    const platform::DebugOutputHandler previous = platform::SetDebugOutputHandler(CollectDiagnostic);
    Outcome reference;
    Outcome direct;
    // A thread of its own, so that no other test's COM state can be in the way.
    std::thread([&] {
        reference = Observe(ThroughDom, ExampleSet(), "R", kAllLevels);
        direct = Observe(Direct, ExampleSet(), "R", kAllLevels);
    }).join();
    platform::SetDebugOutputHandler(previous);
    EXPECT_EQ(direct, reference);
    EXPECT_EQ(direct.result, platform::CO_E_NOTINITIALIZED);
}

// ---- random trees ----

// Trees built from pieces that are each harmless or tricky, in random combinations: names that
// the DOM refuses at any level, sets left out inside sets that are left out, every value type.
class RandomTree {
public:
    explicit RandomTree(unsigned seed) : m_random(seed) {}

    PropertySet Make(int levels) {
        PropertySet set;
        const int entries = Pick(0, 6);
        for (int i = 0; i < entries; ++i) {
            const std::string name = Name();
            switch (Pick(0, levels > 0 ? 7 : 6)) {
            case 0:
                set.Set(name.c_str(), static_cast<std::uint32_t>(m_random()));
                break;
            case 1:
                set.Set(name.c_str(), static_cast<std::int32_t>(m_random()));
                break;
            case 2:
                set.Set(name.c_str(), (std::uint64_t{m_random()} << 32) | m_random());
                break;
            case 3:
                set.Set(name.c_str(), NarrowText().c_str());
                break;
            case 4:
                set.Set(name.c_str(), WideText().c_str());
                break;
            case 5:
                SetPreserved(set, name.c_str(), WideText().c_str());
                break;
            case 6: {
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Pick(0, 8)));
                for (std::uint8_t& b : bytes)
                    b = static_cast<std::uint8_t>(m_random());
                set.SetBinary(name.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                break;
            }
            default:
                set.SetSet(name.c_str(), Pick(0, 9) == 0 ? PropertySet() : Make(levels - 1));
                break;
            }
        }
        return set;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string Name() {
        static const char* const kNames[] = {"A",   "Count", "Printer0001", "x.y",
                                             "a:b", "_",     "Caf\xC3\xA9", "Caf\xE9"};
        static const char* const kBadNames[] = {"1st", "a b", "xmlns:q", ":a", "a:", "\xEF\xBF\xBE", ""};
        if (Pick(0, 15) == 0)
            return kBadNames[Pick(0, 6)];
        return std::string(kNames[Pick(0, 7)]) + std::to_string(Pick(0, 3));
    }

    std::string NarrowText() {
        static const char* const kPieces[] = {"plain ", "&",    "<",        ">",    "\r\n", "\t",
                                              "\x01",   "\x1F", "\xC3\xA9", "\xE9", "\"",   "'"};
        std::string text;
        for (int n = Pick(0, 5); n > 0; --n)
            text += kPieces[Pick(0, 11)];
        return text;
    }

    std::u16string WideText() {
        static const char16_t* const kPieces[] = {u"plain ", u"&",      u"<",      u">",
                                                  u"\r\n",   u"\x0B",   u"\uFFFF", u"\U0001F600",
                                                  u"\xD800", u"\xDFFF", u"\u00A0"};
        std::u16string text;
        for (int n = Pick(0, 5); n > 0; --n)
            text += kPieces[Pick(0, 10)];
        return text;
    }

    std::mt19937 m_random;
};

TEST_F(WriterAgreementTest, RandomTreesGiveTheSameOutcome) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomTree random(seed);
        const PropertySet set = random.Make(4);
        ExpectAgreement(set, seed % 50 == 0 ? "bad root" : "R", seed % 7 == 0 ? 2 : kAllLevels,
                        "seed " + std::to_string(seed));
        if (HasFailure())
            break; // one seed's report is enough to go on
    }
}

} // namespace
} // namespace winxml_test
