/*
 * Applies a printf-style format to type-erased arguments. FormatInto walks the format with
 * NextSpec, copies the literal text between conversions, takes "*" widths and precisions from the
 * argument list and hands each value to a helper for integers, characters or strings. The helpers
 * build the whole body in the output's character type before AppendField pads it, so a width
 * counts output units, after any change between UTF-8 and UTF-16. A conversion whose arguments are
 * missing or of the wrong kind is copied as written.
 */
#include "platform/text/Format.h"

#include "platform/text/Hex.h"
#include "platform/text/Utf.h"

namespace platform::format_detail {
namespace {

template <class Char> void AppendText(std::basic_string<Char>& out, std::string_view narrow) {
    // The choice has to be made at compile time, since appending narrow text directly would not
    // compile for a char16_t string.
    if constexpr (sizeof(Char) == 1)
        out.append(narrow);
    else
        out.append(Utf8ToUtf16(narrow));
}

template <class Char> void AppendText(std::basic_string<Char>& out, std::u16string_view wide) {
    if constexpr (sizeof(Char) == 1)
        out.append(Utf16ToUtf8(wide));
    else
        out.append(wide);
}

template <class Char> void Pad(std::basic_string<Char>& out, std::size_t count, Char fill) {
    out.append(count, fill);
}

// Places `body` (already in the output's character type) in a field of the conversion's width.
template <class Char>
void AppendField(std::basic_string<Char>& out, const Spec& s, int width, bool left,
                 std::basic_string_view<Char> body) {
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t padding = body.size() < w ? w - body.size() : 0;
    if (!left)
        Pad(out, padding, Char(' '));
    out.append(body);
    if (left)
        Pad(out, padding, Char(' '));
    (void)s;
}

template <class Char>
void AppendInteger(std::basic_string<Char>& out, const Spec& s, int width, bool left, int precision,
                   bool hasPrecision, std::uint64_t bits) {
    const int size = s.size == 0 ? 32 : s.size;
    const bool isSigned = s.type == 'd' || s.type == 'i';
    bool negative = false;
    std::uint64_t magnitude;
    if (size < 64) {
        // The shift is defined only for sizes below 64, so 64-bit values take the other branches.
        // For %hhd and 200 the kept bits are 0xC8 with the sign bit set; inverting gives 0x37,
        // adding one gives 56, and the output is -56.
        const std::uint64_t mask = (std::uint64_t{1} << size) - 1;
        bits &= mask;
        if (isSigned && (bits >> (size - 1)) != 0) {
            negative = true;
            magnitude = ((~bits) & mask) + 1;
        } else {
            magnitude = bits;
        }
    } else if (isSigned && static_cast<std::int64_t>(bits) < 0) {
        negative = true;
        // Negating as unsigned also works for the lowest 64-bit value, whose magnitude does not
        // fit in int64_t.
        magnitude = ~bits + 1;
    } else {
        magnitude = bits;
    }

    const unsigned base = (s.type == 'x' || s.type == 'X') ? 16 : (s.type == 'o' ? 8 : 10);
    const HexCase letters = s.type == 'X' ? HexCase::Upper : HexCase::Lower;
    // Digits are stored lowest first; the longest case, 64 bits in octal, needs 22.
    char digits[32];
    int count = 0;
    for (std::uint64_t v = magnitude; v != 0; v /= base)
        digits[count++] = HexDigit(static_cast<unsigned>(v % base), letters);
    // The loop yields no digit for zero. One is added unless a precision was given, so %.0d of 0
    // has no digits and %.3d of 0 gets its three from the precision.
    if (!hasPrecision && count == 0)
        digits[count++] = '0';

    std::basic_string<Char> prefix;
    if (negative)
        prefix.push_back(Char('-'));
    else if (isSigned && s.plus)
        prefix.push_back(Char('+'));
    else if (isSigned && s.space)
        prefix.push_back(Char(' '));
    if (s.alternate && magnitude != 0 && base == 16) {
        prefix.push_back(Char('0'));
        prefix.push_back(Char(s.type));
    }
    int zeros = hasPrecision && precision > count ? precision - count : 0;
    // The octal "#" form needs a leading zero only if neither the precision nor the number itself
    // supplies one: 8 becomes 010, while a plain 0 stays 0. The leading digit is the last one
    // stored.
    if (s.alternate && base == 8 && zeros == 0 && (count == 0 || digits[count - 1] != '0'))
        zeros = 1;

    std::basic_string<Char> body = prefix;
    const std::size_t natural =
        prefix.size() + static_cast<std::size_t>(zeros) + static_cast<std::size_t>(count);
    // Zero fill goes between the sign or 0x and the digits, so it is counted here and not left to
    // AppendField. For %05d and -42 the natural length is 3, two zeros are added and the result is
    // -0042. Left alignment or a precision turns it off.
    if (s.zero && !left && !hasPrecision && width > 0 && natural < static_cast<std::size_t>(width))
        zeros += static_cast<int>(static_cast<std::size_t>(width) - natural);
    body.append(static_cast<std::size_t>(zeros), Char('0'));
    for (int i = count - 1; i >= 0; --i)
        body.push_back(Char(digits[i]));
    AppendField<Char>(out, s, width, left, body);
}

template <class Char>
void AppendCharacter(std::basic_string<Char>& out, const Spec& s, int width, bool left, ArgClass textClass,
                     std::uint64_t bits) {
    std::basic_string<Char> body;
    if (textClass == ArgClass::WideText) {
        const char16_t unit = static_cast<char16_t>(bits);
        // The explicit length of 1 keeps a zero unit from being taken for a terminator.
        AppendText(body, std::u16string_view(&unit, 1));
    } else {
        const char byte = static_cast<char>(bits);
        AppendText(body, std::string_view(&byte, 1));
    }
    AppendField<Char>(out, s, width, left, body);
}

template <class Char>
void AppendString(std::basic_string<Char>& out, const Spec& s, int width, bool left, int precision,
                  bool hasPrecision, const FormatArg& arg) {
    std::basic_string<Char> body;
    // A default-constructed string view also has a null pointer and prints as (null). The
    // precision does not shorten this text.
    if (arg.text == nullptr) {
        AppendText(body, std::string_view("(null)"));
    } else if (arg.kind == ArgClass::NarrowText) {
        const char* text = static_cast<const char*>(arg.text);
        std::size_t length = arg.length;
        if (length == std::string_view::npos) {
            // Never read past the precision of a text that may lack its terminator.
            length = 0;
            while ((!hasPrecision || length < static_cast<std::size_t>(precision)) && text[length] != 0)
                ++length;
        } else if (hasPrecision && length > static_cast<std::size_t>(precision)) {
            length = static_cast<std::size_t>(precision);
        }
        // The precision has cut the text in the argument's own units, before conversion; the width
        // is applied to the converted text.
        AppendText(body, std::string_view(text, length));
    } else {
        const char16_t* text = static_cast<const char16_t*>(arg.text);
        std::size_t length = arg.length;
        if (length == std::u16string_view::npos) {
            length = 0;
            while ((!hasPrecision || length < static_cast<std::size_t>(precision)) && text[length] != 0)
                ++length;
        } else if (hasPrecision && length > static_cast<std::size_t>(precision)) {
            length = static_cast<std::size_t>(precision);
        }
        AppendText(body, std::u16string_view(text, length));
    }
    AppendField<Char>(out, s, width, left, body);
}

} // namespace

template <class Char>
void FormatInto(std::basic_string<Char>& out, std::basic_string_view<Char> format,
                std::span<const FormatArg> args) {
    std::size_t next = 0;
    // End of the last conversion handled. NextSpec takes it by value, so it still marks where the
    // literal text before the next "%" starts.
    std::size_t pos = 0;
    Spec s;
    while (NextSpec(format, pos, s)) {
        out.append(format.substr(pos, s.begin - pos));
        pos = s.end;
        const std::basic_string_view<Char> verbatim = format.substr(s.begin, s.end - s.begin);
        if (s.type == 0) {
            // A broken conversion uses up no argument.
            out.append(verbatim);
            continue;
        }
        if (s.type == '%') {
            out.push_back(Char('%'));
            continue;
        }
        // Take the arguments this conversion needs; any that is missing or of the wrong kind makes
        // the conversion come out as written.
        const std::size_t needed = (s.widthStar ? 1 : 0) + (s.precisionStar ? 1 : 0) + 1;
        if (args.size() - std::min(next, args.size()) < needed) {
            // Dropping the remaining arguments makes every later conversion that needs a value
            // come out as written too, instead of picking up one meant for this conversion: "%*d
            // %d" with a single argument is copied whole.
            next = args.size();
            out.append(verbatim);
            continue;
        }
        bool usable = true;
        int width = s.width;
        bool left = s.left;
        if (s.widthStar) {
            const FormatArg& a = args[next++];
            // An argument of the wrong kind is still consumed, which keeps the later conversions
            // paired with their own arguments.
            usable = usable && a.kind == ArgClass::Integer;
            const auto w = static_cast<std::int32_t>(a.bits);
            if (w < 0) {
                left = true;
                // A negative "*" width means left alignment, so -8 gives a left-aligned field of
                // 8. INT32_MIN is handled apart because negating it would overflow.
                width = w == INT32_MIN ? 100000 : -w;
            } else {
                width = w;
            }
            if (width > 100000)
                width = 100000;
        }
        int precision = s.precision;
        bool hasPrecision = s.hasPrecision;
        if (s.precisionStar) {
            const FormatArg& a = args[next++];
            usable = usable && a.kind == ArgClass::Integer;
            const auto p = static_cast<std::int32_t>(a.bits);
            // A negative "*" precision counts as none given, so zero fill applies again and
            // strings are not cut.
            if (p < 0)
                hasPrecision = false;
            else
                precision = p > 100000 ? 100000 : p;
        }
        const FormatArg& value = args[next++];
        switch (s.type) {
        case 's':
        case 'S':
            // Text of the other width is not converted to suit the conversion: narrow text for %s
            // in a wide format leaves the %s in the output.
            usable = usable && value.kind == TextClassFor<Char>(s);
            if (usable)
                AppendString<Char>(out, s, width, left, precision, hasPrecision, value);
            break;
        case 'c':
        case 'C':
            usable = usable && value.kind == ArgClass::Integer;
            if (usable)
                AppendCharacter<Char>(out, s, width, left, TextClassFor<Char>(s), value.bits);
            break;
        default:
            usable = usable && value.kind == ArgClass::Integer;
            if (usable)
                AppendInteger<Char>(out, s, width, left, precision, hasPrecision, value.bits);
            break;
        }
        if (!usable)
            out.append(verbatim);
    }
    // Literal text after the last conversion, or the whole format if it has none.
    out.append(format.substr(std::min(pos, format.size())));
}

// The header only declares FormatInto, so these two instantiations are what AppendFormatA and
// AppendFormatW link to.
template void FormatInto<char>(std::string&, std::string_view, std::span<const FormatArg>);
template void FormatInto<char16_t>(std::u16string&, std::u16string_view, std::span<const FormatArg>);

} // namespace platform::format_detail
