// The XML 1.0 rules for names of elements and attributes.
#pragma once

#include <string_view>

namespace platform::xml {

bool IsNameStartChar(char32_t c);
bool IsNameChar(char32_t c);

// The Name production of XML 1.0 (fifth edition). Lone surrogates are never part of a name.
bool IsXmlName(std::u16string_view name);

// A name that namespaces allow: a Name with at most one colon, neither first nor last
// ("Count", "dt:dt", "xml:space"; not ":a", "a:", "a:b:c").
bool IsQualifiedName(std::u16string_view name);

// The same two rules for UTF-8 text, as names stand in a parsed document. Bytes that are not valid
// UTF-8 are never part of a name.
bool IsXmlNameUtf8(std::string_view name);
bool IsQualifiedNameUtf8(std::string_view name);

} // namespace platform::xml
