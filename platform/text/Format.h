// printf-style formatting for narrow (char) and wide (char16_t) formats, checked against the
// arguments' types.
//
// Conversions: %d %i %u %x %X %o %c %C %s %S %%, with flags (- + space # 0), width and precision
// (digits or *), and the size prefixes h, hh, l, ll, w, I32 and I64. As on Windows, %s takes text of
// the format's own width and %S the other width; %hs is always narrow and %ls / %ws always wide.
// Integers are taken at the size the conversion names (32 bits unless h, hh, ll or I64 says
// otherwise), so a 32-bit unsigned 4294967295 printed with %d reads -1, as printf would print it.
// Narrow text is UTF-8 (the platform's ANSI code page) and is converted when it meets wide text.
//
// A format given as a literal is checked when the program is compiled: a conversion whose argument
// has the wrong kind (text for a number, narrow text for a wide conversion), and too few or too many
// arguments, are compile errors. A format known only at run time is wrapped in RuntimeFormat and
// checked as it is applied: a conversion without a suitable argument is copied to the output as it
// stands, and no argument is ever read beyond those passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

namespace format_detail {

// What an argument can feed.
enum class ArgClass : std::uint8_t { Integer, NarrowText, WideText };

// One argument, type-erased. Integers keep their bits widened to 64 (sign-extended when signed).
struct FormatArg {
    ArgClass kind;
    std::uint64_t bits = 0;
    const void* text = nullptr; // const char* or const char16_t*, may be null
    std::size_t length = 0;     // units of text; npos: zero-terminated
};

template <class T> constexpr bool IsNarrowText() {
    using D = std::decay_t<T>;
    return std::is_same_v<D, const char*> || std::is_same_v<D, char*> || std::is_same_v<D, std::string> ||
           std::is_same_v<D, std::string_view>;
}

template <class T> constexpr bool IsWideText() {
    using D = std::decay_t<T>;
    return std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*> ||
           std::is_same_v<D, std::u16string> || std::is_same_v<D, std::u16string_view>;
}

template <class T> constexpr bool IsInteger() {
    using D = std::decay_t<T>;
    return (std::is_integral_v<D> && !std::is_same_v<D, bool>) || std::is_enum_v<D>;
}

template <class T> consteval ArgClass ClassOf() {
    static_assert(IsInteger<T>() || IsNarrowText<T>() || IsWideText<T>(),
                  "format argument must be an integer, a char/char16_t, or narrow or wide text");
    if constexpr (IsNarrowText<T>())
        return ArgClass::NarrowText;
    else if constexpr (IsWideText<T>())
        return ArgClass::WideText;
    else
        return ArgClass::Integer;
}

template <class T> FormatArg MakeArg(const T& value) {
    using D = std::decay_t<T>;
    if constexpr (IsNarrowText<T>()) {
        if constexpr (std::is_pointer_v<D>)
            return {ArgClass::NarrowText, 0, static_cast<const char*>(value), std::string_view::npos};
        else
            return {ArgClass::NarrowText, 0, value.data(), value.size()};
    } else if constexpr (IsWideText<T>()) {
        if constexpr (std::is_pointer_v<D>)
            return {ArgClass::WideText, 0, static_cast<const char16_t*>(value), std::u16string_view::npos};
        else
            return {ArgClass::WideText, 0, value.data(), value.size()};
    } else if constexpr (std::is_enum_v<D>) {
        return MakeArg(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_signed_v<D>) {
        return {ArgClass::Integer, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), nullptr, 0};
    } else {
        return {ArgClass::Integer, static_cast<std::uint64_t>(value), nullptr, 0};
    }
}

// One parsed conversion. Shared by the compile-time check and the run-time engine.
struct Spec {
    std::size_t begin = 0; // position of '%'
    std::size_t end = 0;   // one past the conversion character
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    bool widthStar = false, precisionStar = false, hasPrecision = false;
    int width = 0, precision = 0;
    int size = 0;      // integer size in bits: 8, 16, 32 or 64; 0 when not given
    int textWidth = 0; // -1 narrow (h), +1 wide (l, w), 0 not given
    char type = 0;     // d i u x X o c C s S %; 0 for a broken conversion
};

// Finds the next conversion at or after `pos`. Returns false at the end of the format. A '%' that
// does not start a known conversion gives a Spec with type 0 covering what was read.
template <class Char> constexpr bool NextSpec(std::basic_string_view<Char> f, std::size_t pos, Spec& s) {
    while (pos < f.size() && f[pos] != Char('%'))
        ++pos;
    if (pos >= f.size())
        return false;
    s = Spec{};
    s.begin = pos++;
    for (; pos < f.size(); ++pos) {
        const Char c = f[pos];
        if (c == Char('-'))
            s.left = true;
        else if (c == Char('+'))
            s.plus = true;
        else if (c == Char(' '))
            s.space = true;
        else if (c == Char('#'))
            s.alternate = true;
        else if (c == Char('0'))
            s.zero = true;
        else
            break;
    }
    constexpr int kMaxField = 100000; // keeps a hostile width from allocating without bound
    if (pos < f.size() && f[pos] == Char('*')) {
        s.widthStar = true;
        ++pos;
    } else {
        while (pos < f.size() && f[pos] >= Char('0') && f[pos] <= Char('9')) {
            s.width = s.width * 10 + static_cast<int>(f[pos++] - Char('0'));
            if (s.width > kMaxField)
                s.width = kMaxField;
        }
    }
    if (pos < f.size() && f[pos] == Char('.')) {
        s.hasPrecision = true;
        ++pos;
        if (pos < f.size() && f[pos] == Char('*')) {
            s.precisionStar = true;
            ++pos;
        } else {
            while (pos < f.size() && f[pos] >= Char('0') && f[pos] <= Char('9')) {
                s.precision = s.precision * 10 + static_cast<int>(f[pos++] - Char('0'));
                if (s.precision > kMaxField)
                    s.precision = kMaxField;
            }
        }
    }
    auto at = [&](std::size_t i, char c) { return i < f.size() && f[i] == Char(c); };
    if (at(pos, 'h') && at(pos + 1, 'h')) {
        s.size = 8, s.textWidth = -1, pos += 2;
    } else if (at(pos, 'h')) {
        s.size = 16, s.textWidth = -1, pos += 1;
    } else if (at(pos, 'l') && at(pos + 1, 'l')) {
        s.size = 64, pos += 2;
    } else if (at(pos, 'l') || at(pos, 'w')) {
        s.size = 32, s.textWidth = 1, pos += 1;
    } else if (at(pos, 'I') && at(pos + 1, '6') && at(pos + 2, '4')) {
        s.size = 64, pos += 3;
    } else if (at(pos, 'I') && at(pos + 1, '3') && at(pos + 2, '2')) {
        s.size = 32, pos += 3;
    }
    s.end = pos;
    if (pos >= f.size())
        return true; // type stays 0: a conversion cut off by the end of the format
    const Char c = f[pos];
    constexpr char kTypes[] = "diuxXocCsS%";
    for (char t : kTypes) {
        if (t != 0 && c == Char(t)) {
            s.type = t;
            s.end = pos + 1;
            break;
        }
    }
    return true;
}

// The text width a string or character conversion consumes in a format of `Char`.
template <class Char> constexpr ArgClass TextClassFor(const Spec& s) {
    constexpr bool wideFormat = sizeof(Char) > 1;
    bool wide;
    if (s.textWidth != 0)
        wide = s.textWidth > 0;
    else
        wide = (s.type == 's' || s.type == 'c') ? wideFormat : !wideFormat;
    return wide ? ArgClass::WideText : ArgClass::NarrowText;
}

// Compile-time check of a literal format against the argument classes. Each failure calls a
// function that is not constexpr, which turns the check into a compile error naming it.
void FormatArgumentKindMismatch();
void FormatHasTooFewArguments();
void FormatHasTooManyArguments();
void FormatHasUnknownConversion();

template <class Char, std::size_t N>
consteval void CheckFormat(std::basic_string_view<Char> f, const ArgClass (&kinds)[N], std::size_t count) {
    std::size_t next = 0;
    auto take = [&](ArgClass wanted) {
        if (next >= count)
            FormatHasTooFewArguments();
        if (kinds[next] != wanted)
            FormatArgumentKindMismatch();
        ++next;
    };
    Spec s;
    for (std::size_t pos = 0; NextSpec(f, pos, s); pos = s.end) {
        if (s.type == 0)
            FormatHasUnknownConversion();
        if (s.type == '%')
            continue;
        if (s.widthStar)
            take(ArgClass::Integer);
        if (s.precisionStar)
            take(ArgClass::Integer);
        if (s.type == 's' || s.type == 'S')
            take(TextClassFor<Char>(s));
        else
            take(ArgClass::Integer); // numbers, and characters for %c / %C
    }
    if (next != count)
        FormatHasTooManyArguments();
}

template <class Char>
void FormatInto(std::basic_string<Char>& out, std::basic_string_view<Char> format,
                std::span<const FormatArg> args);

} // namespace format_detail

// A format known only at run time; checked as it is applied.
template <class Char> struct RuntimeFormat { std::basic_string_view<Char> text; };
inline RuntimeFormat<char16_t> RuntimeW(std::u16string_view text) {
    return {text};
}
inline RuntimeFormat<char> RuntimeA(std::string_view text) {
    return {text};
}

// A format string checked against Args when it is a literal.
template <class Char, class... Args> class BasicFormatString {
public:
    template <class S>
    requires std::is_convertible_v<const S&, std::basic_string_view<Char>>
    consteval BasicFormatString(const S& text) : m_text(text) {
        constexpr std::size_t n = sizeof...(Args);
        constexpr format_detail::ArgClass kinds[n + 1] = {format_detail::ClassOf<Args>()...,
                                                          format_detail::ArgClass::Integer};
        format_detail::CheckFormat<Char>(m_text, kinds, n);
    }
    BasicFormatString(RuntimeFormat<Char> runtime) : m_text(runtime.text) {}

    std::basic_string_view<Char> Get() const { return m_text; }

private:
    std::basic_string_view<Char> m_text;
};

template <class... Args> using WFormatString = BasicFormatString<char16_t, std::type_identity_t<Args>...>;
template <class... Args> using AFormatString = BasicFormatString<char, std::type_identity_t<Args>...>;

// Appends the formatted text to `out`.
template <class... Args>
void AppendFormatW(std::u16string& out, WFormatString<Args...> format, const Args&... args) {
    const format_detail::FormatArg packed[sizeof...(Args) + 1] = {format_detail::MakeArg(args)...,
                                                                  format_detail::FormatArg{}};
    format_detail::FormatInto<char16_t>(out, format.Get(), std::span(packed, sizeof...(Args)));
}

template <class... Args>
void AppendFormatA(std::string& out, AFormatString<Args...> format, const Args&... args) {
    const format_detail::FormatArg packed[sizeof...(Args) + 1] = {format_detail::MakeArg(args)...,
                                                                  format_detail::FormatArg{}};
    format_detail::FormatInto<char>(out, format.Get(), std::span(packed, sizeof...(Args)));
}

template <class... Args> std::u16string FormatW(WFormatString<Args...> format, const Args&... args) {
    std::u16string out;
    AppendFormatW<Args...>(out, format, args...);
    return out;
}

template <class... Args> std::string FormatA(AFormatString<Args...> format, const Args&... args) {
    std::string out;
    AppendFormatA<Args...>(out, format, args...);
    return out;
}

} // namespace platform
