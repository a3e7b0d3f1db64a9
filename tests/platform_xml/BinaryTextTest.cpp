/*
 * Checks Base64 and hex in both directions: writing appends to a string, while reading replaces a
 * byte vector and refuses malformed text.
 */
#include "platform/xml/BinaryText.h"

#include <gtest/gtest.h>

namespace platform::xml {
namespace {

std::vector<BYTE> BytesOf(std::string_view text) {
    return std::vector<BYTE>(text.begin(), text.end());
}

TEST(BinaryText, Base64MatchesTheStandardVectorsBothWays) {
    // Three bytes become four characters. A lone "f" (01100110) splits into 011001 and 100000,
    // giving "Zg" and two padding signs.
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
        std::string out = "prefix:";
        AppendBase64(BytesOf(plain), out);
        EXPECT_EQ(out, "prefix:" + std::string(encoded));
        // The stray 42 must vanish, showing that decoding replaces old content.
        std::vector<BYTE> decoded{42};
        ASSERT_TRUE(DecodeBase64(encoded, decoded));
        EXPECT_EQ(decoded, BytesOf(plain));
    }
}

TEST(BinaryText, Base64ReadingIgnoresWhiteSpaceAndRefusesMalformedText) {
    std::vector<BYTE> bytes;
    // White space is skipped even between the padding signs, so the last group still decodes to
    // "f".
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
    // The length is given because the first byte is zero, which would otherwise end the view at
    // once.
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

} // namespace
} // namespace platform::xml
