// The JSON form of sets that propset reads and prints.
#include "tests/winxml/WinXmlTestSupport.h"

#include "tools/propset/PropsetJson.h"

namespace winxml_test {
namespace {

using nlohmann::ordered_json;

TEST(PropsetJsonTest, EveryTypeSurvivesTheRoundTrip) {
    PropertySet inner;
    inner.Set("Leaf", std::int32_t{-1});
    PropertySet set;
    const std::uint8_t bytes[] = {0, 255, 7};
    // The bytes 00 FF 07 split into the six-bit values 0, 15, 60 and 7, which are the letters A,
    // P, 8 and H expected below.
    set.SetBinary("Bytes", bytes, sizeof bytes);
    set.SetBinary("NoBytes", nullptr, 0);
    set.SetSet("Child", inner);
    set.SetSet("Empty", PropertySet(PropertySets::CreatePropertySet()));
    // A null set and an empty set are different values: the first becomes JSON null, the second an
    // empty object. The round trip must keep them apart.
    set.SetSet("NoSet", PropertySet());
    set.Set("Int", std::int32_t{INT32_MIN});
    set.Set("UInt", std::uint32_t{0xFFFFFFFF});
    set.Set("Big", std::uint64_t{~0ull});
    set.Set("Narrow", "8-bit");
    set.Set("Wide", u"\u00FCber \U0001F600");
    SetPreserved(set, "Preserved", u"  x  ");

    const ordered_json json = SetToJson(set);
    EXPECT_EQ(json["Child"],
              ordered_json::parse(R"({"type":"PT_SET","value":{"Leaf":{"type":"PT_INT32","value":-1}}})"));
    EXPECT_EQ(json["Bytes"]["value"], "AP8H");
    EXPECT_EQ(json["NoSet"]["value"], nullptr);
    EXPECT_EQ(json["Empty"]["value"], ordered_json::object());
    // The literal is split because 'b' is a hexadecimal digit and would otherwise be read as part
    // of the escape \xBC.
    EXPECT_EQ(json["Wide"]["value"], "\xC3\xBC"
                                     "ber \xF0\x9F\x98\x80");
    EXPECT_EQ(json["Preserved"]["type"], "PT_WSTRING_PRESERVE");
    // Members follow the set's order.
    std::vector<std::string> names;
    // ordered_json keeps the order of insertion, so the names show the order in which the set was
    // walked. It is alphabetical, not the order of the calls above.
    for (const auto& item : json.items())
        names.push_back(item.key());
    EXPECT_EQ(names, (std::vector<std::string>{"Big", "Bytes", "Child", "Empty", "Int", "Narrow", "NoBytes",
                                               "NoSet", "Preserved", "UInt", "Wide"}));

    // Going through dump() and parse() takes the text form into the round trip, so escapes and
    // number formats are covered as well.
    EXPECT_EQ(Describe(SetFromJson(ordered_json::parse(json.dump()))), Describe(set));
}

TEST(PropsetJsonTest, MalformedEntriesAreRefusedWithTheirPlace) {
    const struct {
        const char* json;
        const char* message; // a part of what() that must be there
    } cases[] = {
        {R"([])", "a set must be a JSON object"},
        {R"({"A": 5})", "entry \"A\": an entry must be an object"},
        {R"({"A": {"value": 5}})", "entry \"A\": \"type\" must be one of"},
        {R"({"A": {"type": "PT_UINT32"}})", "entry \"A\": the entry has no \"value\""},
        {R"({"A": {"type": "PT_UINT32", "value": 1, "note": 2}})", "unexpected member \"note\""},
        {R"({"A": {"type": "PT_NONE", "value": 1}})", "unknown type \"PT_NONE\""},
        {R"({"A": {"type": "PT_UINT32", "value": 4294967296}})", "from 0 to 4294967295"},
        {R"({"A": {"type": "PT_UINT32", "value": -1}})", "from 0 to 4294967295"},
        {R"({"A": {"type": "PT_UINT32", "value": 1.5}})", "from 0 to 4294967295"},
        {R"({"A": {"type": "PT_UINT32", "value": "1"}})", "from 0 to 4294967295"},
        {R"({"A": {"type": "PT_INT32", "value": 2147483648}})", "from -2147483648 to 2147483647"},
        {R"({"A": {"type": "PT_INT32", "value": -2147483649}})", "from -2147483648 to 2147483647"},
        {R"({"A": {"type": "PT_UINT64", "value": -5}})", "from 0 to 18446744073709551615"},
        {R"({"A": {"type": "PT_WSTRING", "value": 5}})", "\"value\" must be a string"},
        {R"({"A": {"type": "PT_STRING", "value": "a\u0000b"}})", "NUL"},
        {R"({"A\u0000B": {"type": "PT_STRING", "value": "a"}})", "NUL"},
        {R"({"A": {"type": "PT_BINARY", "value": "AQI"}})", "base64"},
        {R"({"A": {"type": "PT_SET", "value": 3}})", "entry \"A\": a set must be a JSON object"},
        {R"({"A": {"type": "PT_SET", "value": {"B": {"type": "PT_SET", "value": {"C": {"type": "X", "value": 1}}}}}})",
         "entry \"A/B/C\": unknown type \"X\""},
    };
    for (const auto& c : cases) {
        try {
            // Only PropsetJsonError counts as a refusal; another exception type escapes the
            // handler and fails the test.
            SetFromJson(ordered_json::parse(c.json));
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const PropsetJsonError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(PropsetJsonTest, IntegerLimitsAreAccepted) {
    // The JSON library stores non-negative integers as unsigned and negative ones as signed. The
    // range check must deal with both, and 18446744073709551615 fits only the unsigned form.
    const PropertySet set = SetFromJson(ordered_json::parse(R"({
        "a": {"type": "PT_INT32", "value": -2147483648}, "b": {"type": "PT_INT32", "value": 2147483647},
        "c": {"type": "PT_UINT32", "value": 0}, "d": {"type": "PT_UINT64", "value": 18446744073709551615}})"));
    EXPECT_EQ(Describe(set),
              "a: INT32 -2147483648\nb: INT32 2147483647\nc: UINT32 0\nd: UINT64 18446744073709551615\n");
}

// Text of an object of `count` members "k0", "k1" ...; after them the names in `repeated` once more,
// with other values.
std::string ObjectText(int count, const std::vector<int>& repeated) {
    // ObjectText(2, {0}) gives {"k0": 0, "k1": 1, "k0": {"again": [0, null]}}. The repeated value
    // is an object, so the reader must replace a value with one of another type. With repeats,
    // `count` must be at least 1, because their text begins with a comma.
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    for (int i : repeated)
        text += ", \"k" + std::to_string(i) + "\": {\"again\": [" + std::to_string(i) + ", null]}";
    return text + "}";
}

TEST(PropsetJsonTest, TheLinearReaderGivesTheDocumentOfOrderedJsonsOwnParse) {
    // The sizes 10 and 2000 and the repeats at the first, middle and last member check that
    // finding an earlier name works wherever it stands and however large the object has grown.
    const std::string texts[] = {
        "{}",
        "[]",
        "5",
        R"({"b": 1, "a": {"type": "PT_SET", "value": {"z": true, "y": false}}, "c": [1, -2, 3.5, "t", null, {}]})",
        // A repeated name keeps its first place and takes its last value, in small and large objects.
        R"({"x": 1, "y": 2, "x": 3})",
        ObjectText(10, {3, 9, 3}),
        ObjectText(2000, {0, 5, 1500, 1999, 5}),
        R"([{"k": 1, "k": [2, {"k": 3, "k": 4}]}, "\u00fc\ud83d\ude00"])",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        const ordered_json expected = ordered_json::parse(text);
        const ordered_json read = ParseOrderedJson(text);
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.dump(), expected.dump()); // the same order of names
    }
}

TEST(PropsetJsonTest, TheLinearReaderRefusesWhatOrderedJsonsOwnParseRefuses) {
    // Besides broken structure, the list has a byte that is no UTF-8, a lone surrogate, a number
    // with a leading zero and a comment, which the parser does not accept by default.
    const std::string texts[] = {
        "", "{", R"({"a": })", "[1,]", "{} x", R"({"a" 1})", "\"\xff\"", R"("\ud800")", "01", "/* no */ {}",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The library's own message is taken first and must match in full, so the reader has to
        // report the same position and wording as well as refuse the text.
        std::string expected;
        try {
            const ordered_json accepted = ordered_json::parse(text);
            ADD_FAILURE() << "ordered_json accepts it: " << accepted.dump();
        } catch (const ordered_json::parse_error& error) {
            expected = error.what();
        }
        try {
            const ordered_json accepted = ParseOrderedJson(text);
            ADD_FAILURE() << "accepted: " << accepted.dump();
        } catch (const ordered_json::parse_error& error) {
            EXPECT_EQ(error.what(), expected);
        }
    }
}

} // namespace
} // namespace winxml_test
