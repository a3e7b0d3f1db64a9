// Base64 with the standard alphabet and "=" padding, the form that bin.base64 values and the JSON
// form of PT_BINARY entries use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string EncodeBase64(std::span<const std::uint8_t> bytes);

// Decodes padded base64; white space between the characters is ignored. False for any other
// character, a "=" that is not at the end, or a length that is not a whole number of 4-character
// groups; `bytes` is then unspecified.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes);
