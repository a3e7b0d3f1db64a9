// Text forms of binary data: base64 (bin.base64) and hexadecimal (bin.hex).
#pragma once

#include "platform/Types.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xml {

// Standard alphabet with "=" padding, on one line.
void AppendBase64(std::span<const BYTE> bytes, std::string& out);
// White space (space, tab, CR, LF) is ignored anywhere; otherwise the text must be complete
// groups of four with at most two "=" at the end. False for anything else (`bytes` then undefined).
bool DecodeBase64(std::string_view text, std::vector<BYTE>& bytes);

// Two lower-case digits per byte.
void AppendHex(std::span<const BYTE> bytes, std::string& out);
// Digits of either case, white space ignored; an odd number of digits is refused.
bool DecodeHex(std::string_view text, std::vector<BYTE>& bytes);

} // namespace platform::xml
