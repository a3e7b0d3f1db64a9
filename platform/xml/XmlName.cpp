#include "platform/xml/XmlName.h"

#include "platform/text/Utf.h"

namespace platform::xml {
namespace {

// Decodes the code point at name[i] and advances i; lone surrogates give 0, which is no name char.
char32_t NextCodePoint(std::u16string_view name, std::size_t& i) {
    const char16_t unit = name[i++];
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    if (unit <= 0xDBFF && i < name.size() && name[i] >= 0xDC00 && name[i] <= 0xDFFF) {
        const char16_t low = name[i++];
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
    return 0;
}

// Decodes the code point at name[i] and advances i; bytes that are no valid UTF-8 give 0.
char32_t NextCodePoint(std::string_view name, std::size_t& i) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(name, i);
    i += sequence.length;
    return sequence.valid ? sequence.codePoint : 0;
}

// The Name rule, then the namespace rule on where colons stand, for either kind of text.
template <typename View> bool IsNameOf(View name) {
    if (name.empty())
        return false;
    std::size_t i = 0;
    if (!IsNameStartChar(NextCodePoint(name, i)))
        return false;
    while (i < name.size())
        if (!IsNameChar(NextCodePoint(name, i)))
            return false;
    return true;
}

template <typename View> bool IsQualifiedNameOf(View name) {
    if (!IsNameOf(name))
        return false;
    const std::size_t colon = name.find(':');
    if (colon == View::npos)
        return true;
    if (colon == 0 || colon + 1 == name.size() || name.find(':', colon + 1) != View::npos)
        return false;
    // The local part must itself start like a name (not with a digit, '-' or '.').
    std::size_t i = colon + 1;
    return IsNameStartChar(NextCodePoint(name, i));
}

} // namespace

bool IsNameStartChar(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
    if (IsNameStartChar(c))
        return true;
    return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

bool IsXmlName(std::u16string_view name) {
    return IsNameOf(name);
}

bool IsQualifiedName(std::u16string_view name) {
    return IsQualifiedNameOf(name);
}

bool IsXmlNameUtf8(std::string_view name) {
    return IsNameOf(name);
}

bool IsQualifiedNameUtf8(std::string_view name) {
    return IsQualifiedNameOf(name);
}

} // namespace platform::xml
