/*
 * Decodes UTF-8 into characters and gives each a column count, then either adds the counts up or
 * copies characters until the columns run out. Both public functions share the same decoding and
 * count a control character as one column, so a width measured by one holds for the other. Nothing
 * is kept between calls.
 */
#include "tools/propset/TerminalText.h"

#include <vector>

namespace {

struct Character {
    char32_t code;
    // A view into the caller's text, not a copy, so it is valid only as long as that text.
    std::string_view bytes;
};

// The characters of UTF-8 text; an invalid byte stands for itself as U+FFFD.
std::vector<Character> Characters(std::string_view text) {
    std::vector<Character> characters;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the length; 0 marks a byte that cannot start a
        // character. C3 A9 has length 2: 0x03 shifted left by 6 and joined with 0x29 gives U+00E9.
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        // Tested before the loop looks ahead, so a character cut off by the end of the text is not
        // read past it.
        bool valid = length > 0 && i + length <= text.size();
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Only one byte is consumed, so decoding resumes at the very next one: E2 followed by
            // "A" gives U+FFFD and then "A".
            characters.push_back({0xFFFD, text.substr(i, 1)});
            ++i;
            continue;
        }
        characters.push_back({code, text.substr(i, length)});
        i += length;
    }
    return characters;
}

std::size_t Width(char32_t c) {
    if (c == 0)
        return 0;
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
        (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
        (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x2064) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
        (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF)
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
        (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const Character& character : Characters(text))
        width += IsControl(character.code) ? 1 : Width(character.code);
    return width;
}

std::string FitToWidth(std::string_view text, std::size_t width) {
    const std::vector<Character> characters = Characters(text);
    // "abcd" at width 3 needs 4 columns, so room is 2 and the result is "ab…"; at width 0 the
    // result has no "…" either.
    const bool cut = DisplayWidth(text) > width;
    const std::size_t room = cut ? (width > 0 ? width - 1 : 0) : width; // "…" takes one column
    std::string out;
    std::size_t used = 0;
    for (const Character& character : characters) {
        const bool control = IsControl(character.code);
        const std::size_t w = control ? 1 : Width(character.code);
        // A wide character that meets a single free column is dropped whole, so the result can be
        // narrower than `width`. Combining marks after the last character that fits still pass, as
        // they add nothing.
        if (used + w > room)
            break;
        used += w;
        if (control)
            out += '?';
        else if (character.code == 0xFFFD && character.bytes.size() == 1)
            out += "\xEF\xBF\xBD";
        else
            out += character.bytes;
    }
    if (cut && width > 0)
        out += "\xE2\x80\xA6";
    return out;
}
