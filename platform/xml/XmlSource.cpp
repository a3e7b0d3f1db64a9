/*
 * Turns XML input into NUL-terminated UTF-8 for an in-place parser and checks rules that the
 * parser is not relied on to enforce. UTF-16 text and raw file bytes enter through separate
 * functions, which settle the encoding and fill a PreparedText that owns its buffer. ScanMarkup
 * then walks that UTF-8 once, checking references, attribute values and text content, and leaves
 * other malformed markup to the parser. A failure carries either a finished position, when it was
 * found before any UTF-8 existed, or a byte offset that LocateOffset can turn into line and
 * column.
 */
#include "platform/xml/XmlSource.h"

#include "platform/text/AsciiCase.h"
#include "platform/text/Utf.h"
#include "platform/xml/TextConvert.h"

#include <cstdint>
#include <cstring>

namespace platform::xml {
namespace {

// Counted in UTF-16 units. LocateOffset works on UTF-8 and reads up to three times as many bytes,
// since one unit comes from at most three bytes.
constexpr std::size_t kMaxLineText = 160;

// The result is false every time, so that a caller can fail and return in one statement; the
// helpers that return a length call it and then return 0 themselves.
bool Fail(SourceFailure& failure, HRESULT code, std::string reason, std::size_t offset) {
    failure.code = code;
    failure.reason = std::move(reason);
    failure.offset = offset;
    return false;
}

// Position of unit `index` of UTF-16 text (for failures found before any UTF-8 exists).
SourcePosition LocateUnit(std::u16string_view text, std::size_t index) {
    // Lines and columns count from 1, while filepos counts from 0.
    SourcePosition position;
    position.line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < index && i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
            ++position.line;
            lineStart = i + 1;
        }
    }
    position.linepos = static_cast<LONG>(index - lineStart + 1);
    position.filepos = static_cast<LONG>(index);
    // The quoted line starts at its first unit and stops at the cap, so for a fault far to the
    // right linepos can lie beyond the end of lineText.
    std::size_t end = lineStart;
    while (end < text.size() && end - lineStart < kMaxLineText && text[end] != u'\n' && text[end] != u'\r')
        ++end;
    position.lineText.assign(text.substr(lineStart, end - lineStart));
    return position;
}

bool FailAtUnit(SourceFailure& failure, HRESULT code, std::string reason, std::u16string_view text,
                std::size_t index) {
    // The index counts UTF-16 units and would mean nothing as an offset into UTF-8, so the offset
    // stays npos and the position is worked out here, while the units are at hand.
    Fail(failure, code, std::move(reason), std::string_view::npos);
    failure.hasPosition = true;
    failure.position = LocateUnit(text, index);
    return false;
}

// Reads one unit of UTF-16 bytes in the given order.
inline char16_t UnitAt(const unsigned char* p, bool bigEndian) {
    return bigEndian ? static_cast<char16_t>((p[0] << 8) | p[1]) : static_cast<char16_t>(p[0] | (p[1] << 8));
}

// Converts UTF-16 (as units produced by `unitAt`) to prepared UTF-8. Refuses NUL and lone
// surrogates: then `badIndex` is the unit at fault and `reason` says why.
// Four units at `direct + i` that are all ASCII at or above U+0020 (the common case, taken four at a
// time). Units below U+0020 take the careful path, which lets tab, line feed and carriage return
// through and refuses the other control characters.
inline bool PlainAscii4(const char16_t* direct, std::size_t i, std::size_t count) {
    // A null `direct` turns the shortcut off, which is how bytes in a foreign order or without
    // alignment are handled.
    if (!direct || i + 4 > count)
        return false;
    std::uint64_t word;
    std::memcpy(&word, direct + i, 8);
    const bool ascii = (word & 0xFF80FF80FF80FF80ull) == 0;
    // Subtracting 0x20 in each 16-bit lane borrows into the top bit when the unit is smaller:
    // 0x0009 becomes 0xFFE9, 0x0041 becomes 0x0021. A borrow can spill into the next lane, but
    // only out of a lane that holds a control character, so the zero or non-zero outcome stays
    // right.
    const bool hasControl = ((word - 0x0020002000200020ull) & ~word & 0x8000800080008000ull) != 0;
    return ascii && !hasControl;
}

// A character below U+0020 that XML 1.0 does not allow: all but tab, line feed and carriage return.
constexpr bool IsForbiddenControl(char32_t c) {
    // NUL counts as forbidden here too; callers test for it first because it has a message of its
    // own.
    return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
}

// Shared by the conversion and validation paths, so that the same fault reads the same in
// whichever encoding the text arrives.
constexpr const char* kControlReason = "The text holds a control character, which XML does not allow.";
constexpr const char* kNonCharacterReason = "The text holds U+FFFE or U+FFFF, which XML does not allow.";

// `direct`: the units in memory in the machine's order (for the fast path), or null.
template <typename UnitAt>
bool ConvertUnits(std::size_t count, UnitAt unitAt, const char16_t* direct, PreparedText& out,
                  std::size_t& badIndex, const char*& reason) {
    // First pass: validate and measure.
    std::size_t bytes = 0;
    // Nothing in `out` changes during this pass, so a refused text leaves it as it was.
    for (std::size_t i = 0; i < count; ++i) {
        if (PlainAscii4(direct, i, count)) {
            bytes += 4;
            // Together with the loop's own increment this moves on by four units.
            i += 3;
            continue;
        }
        const char16_t unit = unitAt(i);
        if (unit < 0x80) {
            if (unit == 0) {
                badIndex = i;
                reason = "The text holds a NUL character.";
                return false;
            }
            if (IsForbiddenControl(unit)) {
                badIndex = i;
                reason = kControlReason;
                return false;
            }
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A low surrogate standing first, a high one at the end of the text and a high one
            // without a low one after it are all refused; unlike TextConvert, nothing is replaced
            // by U+FFFD.
            if (unit > 0xDBFF || i + 1 >= count || unitAt(i + 1) < 0xDC00 || unitAt(i + 1) > 0xDFFF) {
                badIndex = i;
                reason = "The text holds a lone UTF-16 surrogate.";
                return false;
            }
            bytes += 4;
            // The low half belongs to the four bytes just counted and must not be looked at as a
            // unit of its own.
            ++i;
        } else {
            if (unit >= 0xFFFE) {
                badIndex = i;
                reason = kNonCharacterReason;
                return false;
            }
            bytes += 3;
        }
    }
    // One byte more than measured, for the terminator. The second pass branches on the same ranges
    // as the first, so it writes exactly `bytes` bytes and needs no capacity test.
    out.storage.reset(new char[bytes + 1]);
    char* p = out.storage.get();
    for (std::size_t i = 0; i < count; ++i) {
        if (PlainAscii4(direct, i, count)) {
            p[0] = static_cast<char>(direct[i]);
            p[1] = static_cast<char>(direct[i + 1]);
            p[2] = static_cast<char>(direct[i + 2]);
            p[3] = static_cast<char>(direct[i + 3]);
            p += 4;
            i += 3;
            continue;
        }
        char32_t cp = unitAt(i);
        if (cp < 0x80) {
            *p++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Reading unit i + 1 needs no bounds test, because the first pass refused every high
            // surrogate without a low one behind it.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
            ++i;
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    *p = '\0';
    // The view points into the storage it is kept with, so the text lives as long as `storage`
    // does.
    out.text = out.storage.get();
    out.size = bytes;
    // Each character has passed the checks of the first pass; the UTF-8 branch of PrepareFileBytes
    // does no such check and does not set this flag.
    out.verified = true;
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return EqualIgnoringAsciiCase(a, b);
}

constexpr bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding named by an XML declaration at the start of 8-bit text; empty when none is named.
std::string_view DeclaredEncoding(std::string_view text) {
    // The white space after "<?xml" matters: without that test a processing instruction such as
    // "<?xml-stylesheet ...?>" would be read as the declaration.
    if (text.size() < 6 || text.substr(0, 5) != "<?xml" || !IsSpace(text[5]))
        return {};
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos)
        return {};
    // Cutting the text here keeps the search below from finding the word "encoding" in the
    // document's content.
    const std::string_view declaration = text.substr(0, end);
    std::size_t pos = declaration.find("encoding");
    if (pos == std::string_view::npos)
        return {};
    // Steps over the eight letters of "encoding"; white space may stand on either side of the '='.
    pos += 8;
    while (pos < declaration.size() && IsSpace(declaration[pos]))
        ++pos;
    if (pos >= declaration.size() || declaration[pos] != '=')
        return {};
    ++pos;
    while (pos < declaration.size() && IsSpace(declaration[pos]))
        ++pos;
    if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\''))
        return {};
    const char quote = declaration[pos++];
    // The value ends at the same kind of quote that opened it. From <?xml version="1.0"
    // encoding='latin1'?> the result is latin1, as a view into the caller's text.
    const std::size_t close = declaration.find(quote, pos);
    if (close == std::string_view::npos)
        return {};
    return declaration.substr(pos, close - pos);
}

// A Latin-1 byte is its own code point, so bytes from 0x80 up take two UTF-8 bytes: 0xE9 becomes
// 0xC3 0xA9. Bytes 0x80 to 0x9F become U+0080 to U+009F and are not read as Windows-1252
// punctuation.
bool ConvertLatin1(std::string_view text, PreparedText& out, SourceFailure& failure) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == 0 || IsForbiddenControl(b)) {
            // Widening each byte to one unit keeps index i valid, so the position can be found the
            // same way as for UTF-16 text. The copy is made on failure alone.
            std::u16string units(text.size(), u'\0');
            for (std::size_t k = 0; k < text.size(); ++k)
                units[k] = static_cast<unsigned char>(text[k]);
            return FailAtUnit(failure, XML_E_INVALID_CHARACTER,
                              b == 0 ? "The text holds a NUL character." : kControlReason, units, i);
        }
        bytes += b < 0x80 ? 1 : 2;
    }
    out.storage.reset(new char[bytes + 1]);
    char* p = out.storage.get();
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            *p++ = static_cast<char>(b);
        } else {
            *p++ = static_cast<char>(0xC0 | (b >> 6));
            *p++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    *p = '\0';
    out.text = out.storage.get();
    out.size = bytes;
    out.verified = true;
    return true;
}

// Length of the valid UTF-8 sequence at s[i] (s[i] >= 0x80), or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(s, i);
    return sequence.valid ? sequence.length : 0;
}

// Failure offsets are byte offsets into `text`, which is what LocateOffset expects when given the
// same text.
bool ValidateUtf8(std::string_view text, SourceFailure& failure) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // No byte with the high bit set and none below 0x20: the common case, eight at a time.
            const bool ascii = (word & 0x8080808080808080ull) == 0;
            // The borrow test of PlainAscii4 with byte lanes. It also trips on tab, line feed and
            // carriage return; such a word is not refused, the loop just goes one character at a
            // time until eight plain bytes follow again.
            const bool hasControl = ((word - 0x2020202020202020ull) & ~word & 0x8080808080808080ull) != 0;
            if (ascii && !hasControl) {
                i += 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == 0)
            return Fail(failure, XML_E_INVALID_CHARACTER, "The text holds a NUL character.", i);
        if (IsForbiddenControl(b))
            return Fail(failure, XML_E_INVALID_CHARACTER, kControlReason, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Past this point b is at least 0x80, as Utf8SequenceLength requires.
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return Fail(failure, XML_E_INVALID_CHARACTER, "The text is not valid UTF-8.", i);
        // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
        if (length == 3 && b == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            static_cast<unsigned char>(text[i + 2]) >= 0xBE)
            return Fail(failure, XML_E_INVALID_CHARACTER, kNonCharacterReason, i);
        i += length;
    }
    return true;
}

// Looser than the XML name rule, and bytes of multi-byte characters pass undecoded. That cannot
// let a wrong entity through, since CheckReference compares the name with the five predefined
// ones; it merely decides which error is reported.
bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Checks the reference that starts with '&' at text[i]; returns its length, or 0 after failing.
std::size_t CheckReference(std::string_view text, std::size_t i, SourceFailure& failure) {
    // This is npos when no semicolon follows. The comparisons with nameEnd below then fail without
    // a separate test, because nameEnd is never larger than the text size.
    const std::size_t semicolon = text.find(';', i + 1);
    std::size_t nameEnd = i + 1;
    if (nameEnd < text.size() && text[nameEnd] == '#') {
        ++nameEnd;
        // Only a lower-case 'x' marks hexadecimal. In "&#X41;" the 'X' is no decimal digit, so no
        // digits are counted and the reference is malformed.
        const bool hex = nameEnd < text.size() && text[nameEnd] == 'x';
        if (hex)
            ++nameEnd;
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (nameEnd < text.size()) {
            const char c = text[nameEnd];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
            // Pinning the value just above the Unicode range keeps a long run of digits from
            // overflowing and wrapping back to an acceptable number; further digits cannot bring
            // it down again.
            if (value > 0x10FFFF)
                value = 0x110000;
            ++digits;
            ++nameEnd;
        }
        // The digits must run right up to the semicolon. For "&#65;" at offset 0 the loop stops at
        // 4, where the semicolon is, and the length returned is 5.
        if (digits == 0 || nameEnd != semicolon) {
            Fail(failure, XML_E_MALFORMED, "A character reference is malformed.", i);
            return 0;
        }
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF ||
            value > 0x10FFFF) {
            Fail(failure, XML_E_INVALID_CHARACTER,
                 "A character reference names a character that XML cannot hold.", i);
            return 0;
        }
        return semicolon - i + 1;
    }
    while (nameEnd < text.size() && IsNameByte(text[nameEnd]))
        ++nameEnd;
    // Covers a bare "&", an empty "&;" and a name broken off by another character, as in "&a b;".
    if (nameEnd == i + 1 || nameEnd != semicolon) {
        Fail(failure, XML_E_MALFORMED, "A '&' must start an entity or character reference (write '&amp;').",
             i);
        return 0;
    }
    const std::string_view name = text.substr(i + 1, nameEnd - i - 1);
    // The comparison is case-sensitive, so "&AMP;" counts as undefined.
    if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos") {
        Fail(failure, XML_E_UNDEFINED_ENTITY,
             "Reference to the undefined entity '" + std::string(name) +
                 "'; only the predefined entities are known.",
             i);
        return 0;
    }
    return semicolon - i + 1;
}

// Checks the attribute values of the start tag at text[i] ('<'): no '<' inside them, and every '&'
// a valid reference. Returns the offset after the tag's '>' (or the end of the text when it is not
// closed, which the parser then reports), or 0 after failing.
std::size_t ScanStartTag(std::string_view text, std::size_t i, SourceFailure& failure) {
    // Zero outside a value, otherwise the quote that opened it. Inside a value the other kind of
    // quote and '>' are ordinary characters, so a="x>y" does not end the tag.
    char quote = 0;
    for (std::size_t k = i + 1; k < text.size(); ++k) {
        const char c = text[k];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (c == '<') {
                Fail(failure, XML_E_MALFORMED, "An attribute value cannot hold '<' (write '&lt;').", k);
                return 0;
            } else if (c == '&') {
                const std::size_t length = CheckReference(text, k, failure);
                if (length == 0)
                    return 0;
                // The loop's increment adds the last step, so the scan goes on right after the
                // semicolon.
                k += length - 1;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            // At least 2, because k starts at i + 1; that leaves 0 free to mean failure.
            return k + 1;
        } else if (c == '<') {
            return k; // a malformed tag: the parser reports it
        }
    }
    return text.size();
}

} // namespace

bool PrepareUtf16Text(std::u16string_view text, PreparedText& out, SourceFailure& failure) {
    // One mark is taken off and no more; a second becomes part of the text and is refused by
    // ScanMarkup. Positions reported from here on do not count the removed mark.
    if (!text.empty() && text.front() == 0xFEFF)
        text.remove_prefix(1);
    const char16_t* units = text.data();
    std::size_t badIndex = 0;
    const char* reason = nullptr;
    // The units are already aligned and in machine order, so they serve both as the accessor and
    // as the direct pointer that enables the four-unit shortcut.
    if (ConvertUnits(
            text.size(), [units](std::size_t i) { return units[i]; }, units, out, badIndex, reason))
        return true;
    return FailAtUnit(failure, XML_E_INVALID_CHARACTER, reason, text, badIndex);
}

// Takes over the buffer, which must have room for size + 1 bytes: the UTF-8 branch writes a
// terminator at bytes[size] and hands on the same buffer without copying.
bool PrepareFileBytes(std::unique_ptr<char[]> bytes, std::size_t size, PreparedText& out,
                      SourceFailure& failure) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.get());
    bool utf16 = false;
    bool bigEndian = false;
    std::size_t skip = 0;
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        utf16 = true, skip = 2;
    } else if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        utf16 = true, bigEndian = true, skip = 2;
    } else if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        skip = 3;
    } else if (size >= 2 && b[0] == '<' && b[1] == 0) {
        utf16 = true;
    } else if (size >= 2 && b[0] == 0 && b[1] == '<') {
        utf16 = true, bigEndian = true;
    }

    if (utf16) {
        // An odd count leaves half a unit at the end. It is caught before the division below,
        // which would silently drop the last byte.
        if ((size - skip) % 2 != 0)
            return Fail(failure, XML_E_INVALID_CHARACTER,
                        "The UTF-16 text ends in the middle of a character.", std::string_view::npos);
        const unsigned char* units = b + skip;
        const std::size_t count = (size - skip) / 2;
        const auto unitAt = [units, bigEndian](std::size_t i) { return UnitAt(units + 2 * i, bigEndian); };
        std::size_t badIndex = 0;
        const char* reason = nullptr;
        // Null for the direct pointer: the bytes may be in the other order, and nothing here
        // establishes their alignment, so each unit is put together by UnitAt.
        if (ConvertUnits(count, unitAt, nullptr, out, badIndex, reason))
            return true;
        // Locating the fault needs a view of units in machine order, so the text is copied once
        // conversion has failed.
        std::u16string copy(count, u'\0');
        for (std::size_t i = 0; i < count; ++i)
            copy[i] = unitAt(i);
        return FailAtUnit(failure, XML_E_INVALID_CHARACTER, reason, copy, badIndex);
    }

    const std::string_view text(bytes.get() + skip, size - skip);
    // A UTF-8 byte-order mark outweighs whatever the declaration names. For UTF-16 input the
    // declaration is not consulted at all.
    const std::string_view encoding = skip == 3 ? std::string_view() : DeclaredEncoding(text);
    if (encoding.empty() || EqualsNoCase(encoding, "UTF-8") || EqualsNoCase(encoding, "UTF8") ||
        EqualsNoCase(encoding, "US-ASCII") || EqualsNoCase(encoding, "ASCII")) {
        bytes[size] = '\0';
        // The pointer has to be taken before the move, after which `bytes` is null. Moving the
        // owner leaves the characters where they are, so the pointer stays good.
        out.text = bytes.get() + skip;
        out.size = size - skip;
        out.storage = std::move(bytes);
        return true;
    }
    if (EqualsNoCase(encoding, "ISO-8859-1") || EqualsNoCase(encoding, "ISO_8859-1") ||
        EqualsNoCase(encoding, "LATIN1") || EqualsNoCase(encoding, "L1")) {
        // The result gets a buffer of its own, and the original bytes are released when this
        // function returns.
        return ConvertLatin1(text, out, failure);
    }
    return Fail(failure, XML_E_UNSUPPORTED_ENCODING,
                "The encoding '" + std::string(encoding) + "' is not supported; use UTF-8 or UTF-16.", 0);
}

// The text should be UTF-8 without its byte-order mark. Success means that these checks passed,
// not that the document is well-formed; matching of tags, for one, is not looked at here.
bool ScanMarkup(std::string_view text, bool validateUtf8, SourceFailure& failure) {
    if (validateUtf8 && !ValidateUtf8(text, failure))
        return false;
    // The byte-order mark was taken off before: one more is text before the root element, which
    // the parser would otherwise drop without a word.
    if (text.starts_with("\xEF\xBB\xBF"))
        return Fail(failure, XML_E_MALFORMED, "The document has a second byte-order mark.", 0);
    const std::size_t n = text.size();
    // Text content between markup may not hold "]]>" (in attribute values, comments, CDATA sections
    // and processing instructions the scan passes over it).
    const auto checkContent = [&text, &failure](std::size_t from, std::size_t to) {
        const std::size_t close = text.substr(from, to - from).find("]]>");
        if (close == std::string_view::npos)
            return true;
        return Fail(failure, XML_E_MALFORMED, "Text cannot hold \"]]>\" (write \"]]&gt;\").", from + close);
    };
    // Next '<' and '&' at or after i (n when there is none); each is searched again only once
    // the scan has passed it, so the whole scan stays linear.
    const auto find = [&text, n](char c, std::size_t from) {
        // An offset at or past the end skips memchr and gives n, the same value as a search
        // without a hit.
        const void* hit = from < n ? std::memchr(text.data() + from, c, n - from) : nullptr;
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
    };
    std::size_t nextLt = find('<', 0);
    std::size_t nextAmp = find('&', 0);
    std::size_t i = 0;
    while (i < n) {
        // A position is stale once the scan has passed it, for example an '&' inside a comment.
        // The value n is never below i within the loop, so a character that no longer occurs is
        // not searched for again.
        if (nextLt < i)
            nextLt = find('<', i);
        if (nextAmp < i)
            nextAmp = find('&', i);
        const std::size_t nextPos = std::min(nextLt, nextAmp);
        // This comes before the exit below so that the text after the last markup is checked as
        // well.
        if (!checkContent(i, std::min(nextPos, n)))
            return false;
        if (nextPos >= n)
            break;
        const char* next = text.data() + nextPos;
        i = static_cast<std::size_t>(next - text.data());
        if (*next == '&') {
            const std::size_t length = CheckReference(text, i, failure);
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        // '<': skip the bodies of comments, CDATA sections and processing instructions, where '&'
        // is plain text; an unterminated one is left for the parser to report.
        const std::string_view rest = text.substr(i);
        std::string_view terminator;
        std::size_t opener = 0;
        if (rest.substr(0, 4) == "<!--")
            terminator = "-->", opener = 4;
        else if (rest.substr(0, 9) == "<![CDATA[")
            terminator = "]]>", opener = 9;
        else if (rest.substr(0, 2) == "<?")
            terminator = "?>", opener = 2;
        else if (rest.substr(0, 9) == "<!DOCTYPE")
            return Fail(failure, XML_E_DTD_PROHIBITED,
                        "A document type declaration (DOCTYPE) is not allowed; DTDs and entities are never "
                        "processed.",
                        i);
        // No terminator means a tag or some other "<!" construct. Only start tags have attribute
        // values to check; for the rest the scan steps past the '<' and goes on.
        if (terminator.empty()) {
            if (rest.size() > 1 && rest[1] != '/' && rest[1] != '!') {
                const std::size_t end = ScanStartTag(text, i, failure);
                if (end == 0)
                    return false;
                i = end;
            } else {
                ++i;
            }
            continue;
        }
        // Searching behind the opener keeps its own characters from closing it: in "<!-->" the
        // "-->" at offset 2 overlaps the opener and does not count.
        const std::size_t end = text.find(terminator, i + opener);
        if (end == std::string_view::npos)
            break;
        i = end + terminator.size();
    }
    return true;
}

// Walks UTF-8 but counts UTF-16 units, so its positions are on the same scale as those of
// LocateUnit.
SourcePosition LocateOffset(std::string_view text, std::size_t offset) {
    SourcePosition position;
    position.line = 1;
    // An offset past the end, npos included, is reported as the end of the text.
    if (offset > text.size())
        offset = text.size();
    std::size_t lineStart = 0;
    LONG column = 0;
    LONG units = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n' || (b == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++position.line;
            lineStart = i + 1;
            column = 0;
            ++units;
            continue;
        }
        if ((b & 0xC0) == 0x80)
            continue; // continuation byte
        // A lead byte from 0xF0 up starts a character that takes a surrogate pair. After one
        // two-byte and one four-byte character, offset 6, the count is 1 + 2 = 3, giving linepos 4
        // and filepos 3.
        const LONG width = b >= 0xF0 ? 2 : 1;
        column += width;
        units += width;
    }
    position.linepos = column + 1;
    position.filepos = units;
    std::size_t end = lineStart;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r' && end - lineStart < kMaxLineText * 3)
        ++end;
    std::u16string line;
    // The byte limit may cut through a character; the conversion then yields U+FFFD for the broken
    // piece instead of failing, so its result can be ignored.
    AppendUtf8AsUtf16(text.substr(lineStart, end - lineStart), line);
    // ASCII text can still hold up to 480 units at this point, so the cap is applied again in
    // units.
    if (line.size() > kMaxLineText)
        line.resize(kMaxLineText);
    position.lineText = std::move(line);
    return position;
}

} // namespace platform::xml
