// Letter case of ASCII only, A-Z against a-z, whatever the locale: the folding that registry names,
// printer names, object names and the CUPS and PPD keywords compare with. Every other unit, byte or
// character is its own fold.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace platform {

template <class Char> constexpr Char AsciiLower(Char c) {
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <class Char> constexpr Char AsciiUpper(Char c) {
    return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

template <class Char> void LowerAsciiInPlace(std::basic_string<Char>& text) {
    for (Char& c : text)
        c = AsciiLower(c);
}

inline std::string AsciiLowered(std::string_view text) {
    std::string lowered(text);
    LowerAsciiInPlace(lowered);
    return lowered;
}

inline std::u16string AsciiLowered(std::u16string_view text) {
    std::u16string lowered(text);
    LowerAsciiInPlace(lowered);
    return lowered;
}

template <class Char>
bool EqualIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](Char x, Char y) { return AsciiLower(x) == AsciiLower(y); });
}

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return EqualIgnoringAsciiCase<char>(a, b);
}

inline bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return EqualIgnoringAsciiCase<char16_t>(a, b);
}

inline bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

inline bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

} // namespace platform
