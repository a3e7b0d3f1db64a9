#include "general/propertysets/WinXmlTextWriter.h"

#include "general/propertysets/WinXmlText.h"
#include "general/propertysets/WinXmlWriter.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/system/Debug.h"
#include "platform/text/Base64.h"
#include "platform/text/Utf.h"
#include "platform/xml/DomDocument.h"

#include <algorithm>
#include <array>
#include <cstring>

using PropertySets::PropertySet;
using namespace platform;

namespace {

// The attributes exactly as the DOM prints them: the data type first, then xml:space.
constexpr std::u16string_view kBinaryType = u" dt:dt=\"bin.base64\"";
constexpr std::u16string_view kStringType = u" dt:dt=\"string\"";
constexpr std::u16string_view kPreservedStringType = u" dt:dt=\"string\" xml:space=\"preserve\"";
constexpr std::u16string_view kUInt64Type = u" dt:dt=\"ui8\"";
constexpr std::u16string_view kInt32Type = u" dt:dt=\"i4\"";
constexpr std::u16string_view kUInt32Type = u" dt:dt=\"ui4\"";

// Text content is escaped as the DOM prints it: "&", "<" and ">" as entity references and a
// carriage return as "&#13;" (as it stands, a reader would make it a line feed). Characters that
// XML cannot hold (control characters other than tab, line feed and carriage return, U+FFFE,
// U+FFFF and lone surrogates) are written as U+FFFD. Everything else is written as it stands.
// The tables cover the characters below 64: which ones a text loop stops at (the terminator
// included), and how many units each adds to the text beyond its own.
constexpr std::array<bool, 64> MakeSpecial() {
    std::array<bool, 64> special{};
    for (int c = 0; c < 0x20; ++c)
        special[c] = c != '\t' && c != '\n';
    special['&'] = special['<'] = special['>'] = true;
    return special;
}

constexpr std::array<std::uint8_t, 64> MakeEscapeExtra() {
    std::array<std::uint8_t, 64> extra{};
    extra['&'] = 4;  // &amp;
    extra['<'] = 3;  // &lt;
    extra['>'] = 3;  // &gt;
    extra['\r'] = 4; // &#13;
    return extra;
}

constexpr std::array<bool, 64> kSpecial = MakeSpecial();
constexpr std::array<std::uint8_t, 64> kEscapeExtra = MakeEscapeExtra();

// Units that the text loops stop at: the terminator and everything that is escaped or replaced.
inline bool IsSpecialAscii(unsigned unit) {
    return kSpecial[unit];
}

// A byte that is written as one unit of the same value.
inline bool IsPlainByte(unsigned char byte) {
    return byte < 64 ? !IsSpecialAscii(byte) : byte < 0x80;
}

// A unit that is written as it stands: not special, no surrogate, no U+FFFE or U+FFFF.
inline bool IsPlainUnit(char16_t unit) {
    return unit < 64 ? !IsSpecialAscii(unit) : (unit & 0xF800) != 0xD800 && unit < 0xFFFE;
}

// The escaped length of a UTF-16 text. What is replaced becomes U+FFFD, one unit for one, so only
// the escapes change the length.
std::size_t MeasureWideText(const char16_t* text) {
    std::size_t length = 0;
    std::size_t extra = 0;
    for (char16_t unit; (unit = text[length]) != 0; ++length)
        if (unit < 64)
            extra += kEscapeExtra[unit];
    return length + extra;
}

// The decimal digits of a number, with "-" before them for a negative one.
class Decimal {
public:
    explicit Decimal(std::uint64_t magnitude, bool negative = false) {
        do {
            m_units[--m_first] = static_cast<char16_t>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            m_units[--m_first] = u'-';
    }
    std::u16string_view View() const { return {m_units + m_first, kCapacity - m_first}; }

private:
    static constexpr std::size_t kCapacity = 21; // the 20 digits of 2^64 - 1, or a sign and 10 digits
    char16_t m_units[kCapacity];
    std::size_t m_first = kCapacity;
};

Decimal DecimalOf(std::int32_t value) {
    const auto wide = static_cast<std::int64_t>(value);
    return Decimal(static_cast<std::uint64_t>(wide < 0 ? -wide : wide), wide < 0);
}

// The length of an element: "<name" and its attributes, then "/>" without content or ">",
// the content and "</name>".
constexpr std::size_t ElementLength(std::size_t nameLength, std::size_t attributesLength,
                                    std::size_t contentLength) {
    const std::size_t start = 1 + nameLength + attributesLength;
    return contentLength == 0 ? start + 2 : start + 1 + contentLength + 3 + nameLength;
}

} // namespace

std::u16string CWinXmlTextWriter::Write(const PropertySet& set, const char* rootName, DWORD depth,
                                        XmlWriteReport& report) {
    // The document is made only for its check that COM is initialised, so that a thread without
    // COM fails here exactly as the DOM path does.
    CreateDomDocument();
    const std::u16string root = AnsiToWide(rootName ? rootName : "");

    // The root's content comes first and its name after it, as the DOM path builds the root.
    CWinXmlTextWriter writer(depth);
    set.Accept(writer);
    writer.ClearLeftErrorInfo(); // the DOM's createElement for the root
    CHECK_COM_CALL(xml::CheckElementName(root));

    std::u16string text(ElementLength(root.size(), kXmlNamespaceAttribute.size(), writer.m_length), u'\0');
    writer.m_measuring = false;
    writer.m_setNumber = 0;
    writer.m_next = text.data();
    writer.m_end = text.data() + text.size();
    const WrittenName name = writer.OpenElement(root, kXmlNamespaceAttribute);
    const char16_t* const content = writer.m_next;
    set.Accept(writer);
    writer.CloseElement(name, content);
    if (writer.m_next != writer.m_end)
        writer.Disagree();
    report.replacedCharacters = writer.m_replaced;
    report.leftOutSets = writer.m_leftOut.size() + writer.m_tooDeep;
    return text;
}

std::u16string CWinXmlTextWriter::WriteChildSet(const char* name, const PropertySet& set, DWORD depth,
                                                DWORD level, XmlWriteReport& report) {
    PropertySet child = set;
    CWinXmlTextWriter writer(depth);
    writer.m_level = level;
    writer.VisitSet(name, child);
    std::u16string text(writer.m_length, u'\0');
    writer.m_measuring = false;
    writer.m_setNumber = 0;
    writer.m_next = text.data();
    writer.m_end = text.data() + text.size();
    writer.VisitSet(name, child);
    if (writer.m_next != writer.m_end)
        writer.Disagree();
    report.replacedCharacters += writer.m_replaced;
    report.leftOutSets += writer.m_leftOut.size() + writer.m_tooDeep;
    return text;
}

// ---- measuring walk ----

void CWinXmlTextWriter::ClearLeftErrorInfo() {
    if (m_errorInfoLeft) {
        ClearErrorInfo();
        m_errorInfoLeft = false;
    }
}

std::size_t CWinXmlTextWriter::MeasureName(const char* name) {
    ClearLeftErrorInfo();
    AnsiToWideInto(name, m_wide);
    CHECK_COM_CALL(xml::CheckElementName(m_wide));
    return m_wide.size();
}

void CWinXmlTextWriter::MeasureElement(const char* name, std::u16string_view attributes,
                                       std::size_t contentLength) {
    m_length += ElementLength(MeasureName(name), attributes.size(), contentLength);
}

std::size_t CWinXmlTextWriter::MeasureText(const char* text) {
    std::size_t length = 0;
    std::size_t extra = 0;
    for (unsigned char byte; (byte = static_cast<unsigned char>(text[length])) != 0; ++length) {
        if (byte >= 0x80) {
            AnsiToWideInto(text, m_wide);
            return MeasureWideText(m_wide.c_str());
        }
        if (byte < 64)
            extra += kEscapeExtra[byte];
    }
    return length + extra;
}

void CWinXmlTextWriter::MeasureSet(const char* name, PropertySet& child, std::uint64_t number) {
    const std::size_t before = m_length;
    const DWORD depth = m_depth;
    const DWORD level = m_level;
    const std::size_t tooDeep = m_tooDeep;
    try {
        m_length = 0;
        m_depth = depth - 1;
        ++m_level;
        child.Accept(*this);
        --m_level;
        m_depth = depth;
        const std::size_t content = m_length;
        m_length = before + ElementLength(MeasureName(name), 0, content);
    } catch (CSException::PtrT<CSWin32Exception>) {
        // The child set is left out, and so is everything inside it, the sets it left out
        // already included: one range covers them all.
        m_depth = depth;
        m_level = level;
        m_tooDeep = tooDeep; // those inside it are not counted on their own
        m_length = before;
        while (!m_leftOut.empty() && m_leftOut.back().first > number)
            m_leftOut.pop_back();
        m_leftOut.emplace_back(number, m_setNumber);
        m_errorInfoLeft = true;
    }
}

// ---- writing walk ----

void CWinXmlTextWriter::EnsureRoom(std::size_t units) {
    if (static_cast<std::size_t>(m_end - m_next) < units)
        Disagree();
}

void CWinXmlTextWriter::Disagree() {
    // The two walks are made to agree: reaching this is a fault of this writer, reported as a
    // failure rather than a truncated text or a write past the end.
    PLATFORM_ASSERT(!"the written XML text does not have its measured length");
    CheckComResult("COM Error", E_UNEXPECTED, __FILE_NAME__, __LINE__);
    RaiseComError(E_UNEXPECTED);
}

void CWinXmlTextWriter::WriteUnits(std::u16string_view units) {
    EnsureRoom(units.size());
    if (units.empty())
        return; // an empty view may have no data at all, which memcpy must not be given
    std::memcpy(m_next, units.data(), units.size() * sizeof(char16_t));
    m_next += units.size();
}

void CWinXmlTextWriter::WriteAscii(const char* text, std::size_t length) {
    EnsureRoom(length);
    for (std::size_t i = 0; i < length; ++i)
        m_next[i] = static_cast<unsigned char>(text[i]);
    m_next += length;
}

void CWinXmlTextWriter::WriteEscaped(char16_t unit) {
    EnsureRoom(5);
    switch (unit) {
    case u'\r':
        std::memcpy(m_next, u"&#13;", 5 * sizeof(char16_t));
        m_next += 5;
        return;
    case u'&':
        std::memcpy(m_next, u"&amp;", 5 * sizeof(char16_t));
        m_next += 5;
        return;
    case u'<':
        std::memcpy(m_next, u"&lt;", 4 * sizeof(char16_t));
        m_next += 4;
        return;
    case u'>':
        std::memcpy(m_next, u"&gt;", 4 * sizeof(char16_t));
        m_next += 4;
        return;
    default:
        WriteReplacement(); // a control character
        return;
    }
}

void CWinXmlTextWriter::WriteReplacement() {
    WriteUnits(u"\uFFFD");
    ++m_replaced;
}

CWinXmlTextWriter::WrittenName CWinXmlTextWriter::OpenElement(const char* name,
                                                              std::u16string_view attributes) {
    const std::size_t length = std::strlen(name);
    WriteUnits(u"<");
    char16_t* const begin = m_next;
    if (std::all_of(name, name + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        WriteAscii(name, length);
    } else {
        AnsiToWideInto(name, m_wide);
        WriteUnits(m_wide);
    }
    const WrittenName written{begin, static_cast<std::size_t>(m_next - begin)};
    WriteUnits(attributes);
    WriteUnits(u">");
    return written;
}

CWinXmlTextWriter::WrittenName CWinXmlTextWriter::OpenElement(std::u16string_view name,
                                                              std::u16string_view attributes) {
    WriteUnits(u"<");
    const WrittenName written{m_next, name.size()};
    WriteUnits(name);
    WriteUnits(attributes);
    WriteUnits(u">");
    return written;
}

void CWinXmlTextWriter::CloseElement(WrittenName name, const char16_t* contentStart) {
    if (m_next == contentStart) {
        m_next[-1] = u'/';
        WriteUnits(u">");
        return;
    }
    WriteUnits(u"</");
    WriteUnits({name.begin, name.length});
    WriteUnits(u">");
}

void CWinXmlTextWriter::WriteText(const char* text) {
    char16_t* const start = m_next;
    for (const char* p = text;;) {
        const char* const run = p;
        while (IsPlainByte(static_cast<unsigned char>(*p)))
            ++p;
        WriteAscii(run, static_cast<std::size_t>(p - run));
        const auto byte = static_cast<unsigned char>(*p++);
        if (byte == 0)
            return;
        if (byte >= 0x80) {
            // Not ASCII: the whole text goes through the ANSI code page instead.
            m_next = start;
            AnsiToWideInto(text, m_wide);
            WriteText(m_wide.c_str());
            return;
        }
        WriteEscaped(byte);
    }
}

void CWinXmlTextWriter::WriteText(const char16_t* text) {
    for (;;) {
        const char16_t* const run = text;
        while (IsPlainUnit(*text))
            ++text;
        WriteUnits({run, static_cast<std::size_t>(text - run)});
        const char16_t unit = *text++;
        if (unit == 0)
            return;
        if (unit < 64) {
            WriteEscaped(unit);
        } else if (unit < 0xDC00 && (*text & 0xFC00) == 0xDC00) {
            WriteUnits({text - 1, 2}); // a pair
            ++text;
        } else {
            WriteReplacement(); // a lone surrogate (which the DOM keeps as U+FFFD), U+FFFE or U+FFFF
        }
    }
}

bool CWinXmlTextWriter::SkipLeftOutSet(std::uint64_t number) {
    if (m_nextLeftOut == m_leftOut.size() || m_leftOut[m_nextLeftOut].first != number)
        return false;
    m_setNumber = m_leftOut[m_nextLeftOut++].second;
    return true;
}

// ---- the entries ----

void CWinXmlTextWriter::VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) {
    if (m_measuring) {
        // The DOM path copies the bytes into an array first, which refuses more than it can index.
        if (length > SafeArray::kMaxElements)
            CHECK_COM_CALL(E_INVALIDARG);
        MeasureElement(name, kBinaryType, platform::Base64Length(length));
        return;
    }
    const WrittenName written = OpenElement(name, kBinaryType);
    const char16_t* const content = m_next;
    if (length > 0) {
        EnsureRoom(platform::Base64Length(length));
        m_next = platform::WriteBase64(std::span<const std::uint8_t>(data, length), m_next);
    }
    CloseElement(written, content);
}

void CWinXmlTextWriter::VisitWString(const char* name, const char16_t* text, bool preserveSpace) {
    const std::u16string_view type = preserveSpace ? kPreservedStringType : kStringType;
    if (!text)
        text = u"";
    if (m_measuring) {
        MeasureElement(name, type, MeasureWideText(text));
        return;
    }
    const WrittenName written = OpenElement(name, type);
    const char16_t* const content = m_next;
    WriteText(text);
    CloseElement(written, content);
}

void CWinXmlTextWriter::VisitString(const char* name, const char* text) {
    if (!text)
        text = "";
    if (m_measuring) {
        const std::size_t length = MeasureText(text);
        MeasureElement(name, kStringType, length);
        return;
    }
    const WrittenName written = OpenElement(name, kStringType);
    const char16_t* const content = m_next;
    WriteText(text);
    CloseElement(written, content);
}

void CWinXmlTextWriter::NumberElement(const char* name, std::u16string_view type,
                                      std::u16string_view digits) {
    if (m_measuring) {
        MeasureElement(name, type, digits.size());
        return;
    }
    const WrittenName written = OpenElement(name, type);
    const char16_t* const content = m_next;
    WriteUnits(digits);
    CloseElement(written, content);
}

void CWinXmlTextWriter::VisitUInt64(const char* name, std::uint64_t value) {
    NumberElement(name, kUInt64Type, Decimal(value).View());
}

void CWinXmlTextWriter::VisitInt32(const char* name, std::int32_t value) {
    NumberElement(name, kInt32Type, DecimalOf(value).View());
}

void CWinXmlTextWriter::VisitUInt32(const char* name, std::uint32_t value) {
    NumberElement(name, kUInt32Type, Decimal(value).View());
}

void CWinXmlTextWriter::VisitSet(const char* name, PropertySet& child) {
    if (m_depth == 0)
        return; // below the caller's depth limit: left out, and not numbered
    if (m_level == kXmlMaxChildSetLevels) {
        // Deeper than documents may nest: left out as a set that cannot be written is, but
        // without a failure to report, and not numbered.
        if (m_measuring)
            ++m_tooDeep;
        return;
    }
    const std::uint64_t number = m_setNumber++;
    if (m_measuring) {
        MeasureSet(name, child, number);
        return;
    }
    if (SkipLeftOutSet(number))
        return;
    const WrittenName written = OpenElement(name, {});
    const char16_t* const content = m_next;
    --m_depth;
    ++m_level;
    child.Accept(*this);
    --m_level;
    ++m_depth;
    CloseElement(written, content);
}
