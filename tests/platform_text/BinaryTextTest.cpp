// Base64 and hex forms of bytes (bin.base64 and bin.hex values, propset's JSON).
#include "platform/text/Base64.h"
#include "platform/text/Hex.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using BYTE = std::uint8_t;

// Takes a view so that the length travels with the text: zero bytes inside it are kept.
std::vector<BYTE> BytesOf(std::string_view text) {
    return std::vector<BYTE>(text.begin(), text.end());
}

// The vectors cover each padding length. The last one reaches the end of the alphabet: FF FE FD
// splits into the six-bit values 63, 63, 59, 61, written "//79".
TEST(BinaryText, Base64MatchesTheStandardVectorsBothWays) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\x01\x02\x03", "AQID"},
        {"\xFF\xFE\xFD", "//79"},
    };
    for (const auto& [plain, encoded] : vectors) {
        // Text already in the output must survive, as AppendBase64 adds to the end.
        std::string out = "prefix:";
        AppendBase64(BytesOf(plain), out);
        EXPECT_EQ(out, "prefix:" + std::string(encoded));
        // The stale 42 shows that decoding replaces the old content; the empty vector would
        // otherwise leave it there.
        std::vector<BYTE> decoded{42};
        ASSERT_TRUE(DecodeBase64(encoded, decoded));
        EXPECT_EQ(decoded, BytesOf(plain));
    }
}

TEST(BinaryText, Base64ReadingIgnoresWhiteSpaceAndRefusesMalformedText) {
    std::vector<BYTE> bytes;
    // White space may even part the two padding signs: what remains is "Zm9vYmFyZg==", seven
    // bytes.
    ASSERT_TRUE(DecodeBase64(" Zm9v\r\nYmFy\tZg= = \n", bytes));
    EXPECT_EQ(bytes, BytesOf("foobarf"));
    for (std::string_view bad :
         {"Zm9", "Zm9vY", "Zm=v", "Z===", "Zg==Zg==", "Zm9v!", "Zg=", "====", "Zm9vYg==="}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DecodeBase64(bad, bytes));
    }
}

TEST(BinaryText, HexIsLowerCaseOnWritingAndEitherCaseOnReading) {
    std::string out;
    // The length 4 is needed because the text begins with a zero byte and would otherwise count as
    // empty.
    AppendHex(BytesOf(std::string_view("\x00\x01\xAB\xff", 4)), out);
    EXPECT_EQ(out, std::string("0001abff"));
    std::vector<BYTE> bytes;
    ASSERT_TRUE(DecodeHex("00 01 Ab fF", bytes));
    EXPECT_EQ(bytes, BytesOf(std::string_view("\x00\x01\xAB\xff", 4)));
    ASSERT_TRUE(DecodeHex("", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(DecodeHex("abc", bytes)) << "odd number of digits";
    EXPECT_FALSE(DecodeHex("0g", bytes));
}

// Lengths 0 to 4 leave every possible remainder of three. FB FF BF splits into 62, 63, 62, 63,
// which gives "+/+/", and the single 00 left over becomes "AA==".
TEST(Base64Test, EncodesAndDecodesEveryTailLength) {
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{1}, "AQ=="},
        {{1, 2}, "AQI="},
        {{1, 2, 3}, "AQID"},
        {{0xFB, 0xFF, 0xBF, 0x00}, "+/+/AA=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase64(c.bytes), c.text);
        std::vector<std::uint8_t> decoded{9, 9};
        EXPECT_TRUE(DecodeBase64(c.text, decoded)) << c.text;
        EXPECT_EQ(decoded, c.bytes) << c.text;
    }
}

TEST(Base64Test, IgnoresWhiteSpaceAndRefusesMalformedText) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(DecodeBase64(" AQ\r\nID\t", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    // Beside wrong lengths and misplaced padding, the list holds "AQ-_", whose last two characters
    // belong to the URL-safe alphabet, and a text with bytes beyond ASCII.
    for (const char* bad : {"AQI", "A", "AQ=", "A===", "AQ==AQ==", "AQ=I", "AQ-_", "AQ\xC3\xA9", "=AQI"})
        EXPECT_FALSE(DecodeBase64(bad, bytes)) << bad;
}

} // namespace
} // namespace platform
