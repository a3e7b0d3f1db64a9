/*
 * Escapes UTF-8 text for HTML one code point at a time. Both public functions go through Escape
 * and differ only in whether quotation marks are escaped. Escape widens the text to UTF-16, joins
 * surrogate pairs, replaces markup characters by entities and hands the rest to AppendUtf8, with
 * U+FFFD in place of what IsForbidden rejects.
 */
#include "tools/propset/HtmlText.h"

#include "platform/text/Utf.h"

namespace {

// Characters that HTML documents must not hold as they are: C0 controls other than tab, line
// feed and carriage return, DEL and the C1 controls, and the noncharacters.
bool IsForbidden(char32_t c) {
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    // The mask finds the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE, as is
    // 0xFFFE itself.
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Expects a code point that is no surrogate; Escape has replaced those before. The lead byte holds
// the top bits and each further byte six more: U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

namespace {

std::string Escape(std::string_view text, bool quotes) {
    // The trip through UTF-16 replaces every invalid sequence by U+FFFD.
    const std::u16string wide = platform::Utf8ToUtf16(text);
    std::string out;
    // The extra eighth is room for entities, to save reallocations; the string still grows when it
    // needs more.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // A high and a low surrogate make one code point, and ++i consumes the second: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The size test keeps a high surrogate at the
        // end of the text from reading past it; like any unpaired one, it becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += quotes ? "&quot;" : "\"";
            break;
        case '\'':
            // The numeric form is used because HTML 4 does not define &apos;.
            out += quotes ? "&#39;" : "'";
            break;
        default:
            AppendUtf8(out, IsForbidden(c) ? char32_t{0xFFFD} : c);
        }
    }
    return out;
}

} // namespace

std::string EscapeHtml(std::string_view text) {
    return Escape(text, true);
}

std::string EscapeHtmlText(std::string_view text) {
    return Escape(text, false);
}
