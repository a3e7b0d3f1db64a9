#include "general/propertysets/WinXmlTextReader.h"

#include "general/propertysets/WinXml.h"
#include "general/propertysets/WinXmlReader.h"
#include "platform/com/Variant.h"
#include "platform/xml/DataType.h"
#include "platform/xml/DomDocument.h"
#include "platform/xml/TextConvert.h"

#include <cstdint>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using PropertySets::PropertySet;
using namespace platform;
using namespace platform::xml;

namespace {

constexpr std::u16string_view kDatatypesUri = u"urn:schemas-microsoft-com:datatypes";

constexpr bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Names are read only when they are plain ASCII; a name with any other character is left to the DOM.
constexpr bool IsAsciiNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':';
}

constexpr bool IsAsciiNameChar(char16_t c) {
    return IsAsciiNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

bool IsAllWhiteSpace(std::u16string_view text) {
    for (const char16_t c : text)
        if (!IsSpace(c))
            return false;
    return true;
}

void AppendCodePoint(char32_t cp, std::u16string& out) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// The first unit at or after `p` that plain text cannot pass over without a closer look: markup,
// a reference, a line end or other control character, ']', a surrogate or U+FFFE/U+FFFF.
const char16_t* SkipPlainText(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
    const __m128i below20 = _mm_set1_epi16(0x1F);
    const __m128i belowD800 = _mm_set1_epi16(static_cast<short>(0xD7FF));
    const __m128i lt = _mm_set1_epi16(u'<');
    const __m128i amp = _mm_set1_epi16(u'&');
    const __m128i bracket = _mm_set1_epi16(u']');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(units, below20), zero);
        const __m128i high =
            _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(units, belowD800), zero), _mm_set1_epi16(-1));
        const __m128i marks =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, lt), _mm_cmpeq_epi16(units, amp)),
                         _mm_cmpeq_epi16(units, bracket));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, high), marks));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        p += 8;
    }
#endif
    while (p != end) {
        const char16_t c = *p;
        if (c < 0x20 || c >= 0xD800 || c == u'<' || c == u'&' || c == u']')
            return p;
        ++p;
    }
    return p;
}

// The value of canonical decimal text (digits without sign, leading zero or white space) of at most
// 19 digits; false for anything else, which then takes the general path.
bool CanonicalDigits(std::u16string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 19 || (text[0] == u'0' && text.size() > 1))
        return false;
    value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

struct Attribute {
    std::u16string_view name;
    std::u16string_view value;
};

// One open element.
struct Frame {
    std::u16string_view rawName; // in the text, to match the end tag
    std::string name;            // the entry name (the element name is ASCII)
    PropertySet set;             // the entries of its element children
    bool hasElementChild = false;
    bool preserveSpace = false; // xml:space="preserve" in force
    bool typed = false;
    DataType type{};
};

class PlainXmlReader {
public:
    PlainXmlReader(std::u16string_view text, bool keepExisting)
        : m_p(text.data()), m_end(text.data() + text.size()), m_keepExisting(keepExisting) {}

    bool Read(PropertySet& result) {
        if (m_p != m_end && *m_p == 0xFEFF)
            ++m_p;
        SkipSpace();
        if (m_p == m_end || *m_p != u'<' || !StartTag(result))
            return false;
        while (m_depth > 0) {
            if (!Text())
                return false;
            if (m_end - m_p >= 2 && m_p[1] == u'/') {
                if (!EndTag(result))
                    return false;
            } else if (!StartTag(result)) {
                return false;
            }
        }
        SkipSpace();
        return m_p == m_end;
    }

private:
    bool SkipSpace() {
        const char16_t* start = m_p;
        while (m_p != m_end && IsSpace(*m_p))
            ++m_p;
        return m_p != start;
    }

    // An ASCII name at the current place that namespaces allow (at most one colon, inside the name
    // and followed by a name start); false when there is none, it goes on with other characters or
    // its colons stand elsewhere.
    bool Name(std::u16string_view& name) {
        if (m_p == m_end || !IsAsciiNameStart(*m_p) || *m_p == u':')
            return false;
        const char16_t* start = m_p;
        const char16_t* colon = nullptr;
        while (m_p != m_end && IsAsciiNameChar(*m_p)) {
            if (*m_p == u':') {
                if (colon)
                    return false;
                colon = m_p;
            }
            ++m_p;
        }
        if (m_p != m_end && *m_p >= 0x80)
            return false;
        if (colon && (colon + 1 == m_p || !IsAsciiNameStart(colon[1])))
            return false;
        name = std::u16string_view(start, static_cast<std::size_t>(m_p - start));
        return true;
    }

    // A quoted attribute value without references, '<', line breaks, tabs or unusual characters.
    bool AttributeValue(std::u16string_view& value) {
        if (m_p == m_end || (*m_p != u'"' && *m_p != u'\''))
            return false;
        const char16_t quote = *m_p++;
        const char16_t* start = m_p;
        while (m_p != m_end && *m_p != quote) {
            const char16_t c = *m_p;
            if (c < 0x20 || c == u'<' || c == u'&' || c >= 0xD800)
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        value = std::u16string_view(start, static_cast<std::size_t>(m_p - start));
        ++m_p;
        return true;
    }

    bool Attributes(bool& open) {
        m_attributes.clear();
        for (;;) {
            const bool spaced = SkipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == u'>') {
                ++m_p;
                open = true;
                return true;
            }
            if (*m_p == u'/') {
                if (m_end - m_p < 2 || m_p[1] != u'>')
                    return false;
                m_p += 2;
                open = false;
                return true;
            }
            Attribute attribute;
            if (!spaced || !Name(attribute.name))
                return false;
            SkipSpace();
            if (m_p == m_end || *m_p != u'=')
                return false;
            ++m_p;
            SkipSpace();
            if (!AttributeValue(attribute.value))
                return false;
            for (const Attribute& earlier : m_attributes)
                if (earlier.name == attribute.name)
                    return false;
            m_attributes.push_back(attribute);
        }
    }

    // Applies the attributes of a new element to its frame. The data-type attribute is read only
    // under the usual prefix: "dt" bound to the datatypes namespace (or not bound) and no other
    // prefix bound to it; any other binding is left to the DOM.
    bool ApplyAttributes(Frame& frame) {
        for (const Attribute& attribute : m_attributes) {
            if (attribute.name.substr(0, 6) == u"xmlns:") {
                if ((attribute.name.substr(6) == u"dt") != (attribute.value == kDatatypesUri))
                    return false;
            } else if (attribute.name == u"xml:space") {
                frame.preserveSpace = attribute.value == u"preserve";
            } else if (attribute.name == u"dt:dt") {
                if (!LookupType(attribute.value, frame.type))
                    return false;
                frame.typed = true;
            }
        }
        return true;
    }

    bool LookupType(std::u16string_view name, DataType& type) {
        // Documents use few type names: remember the last one.
        if (!m_lastTypeName.empty() && name == m_lastTypeName) {
            type = m_lastType;
            return true;
        }
        std::string narrow;
        for (const char16_t c : name) {
            if (c >= 0x80)
                return false;
            narrow += static_cast<char>(c);
        }
        if (!LookupDataType(std::string_view(narrow), type))
            return false;
        m_lastTypeName.assign(name);
        m_lastType = type;
        return true;
    }

    // At '<' of a start tag.
    bool StartTag(PropertySet& result) {
        ++m_p;
        std::u16string_view name;
        if (!Name(name) || name.starts_with(u"xmlns:"))
            return false; // the prefix of namespace declarations names no element
        bool open = false;
        if (!Attributes(open))
            return false;
        if (m_depth > 0) {
            Frame& parent = m_frames[m_depth - 1];
            if (parent.typed)
                return false; // an element with a data type holds no elements
            parent.hasElementChild = true;
        }
        if (m_depth >= kXmlMaxElementDepth)
            return false;
        if (m_frames.size() == m_depth)
            m_frames.emplace_back();
        Frame& frame = m_frames[m_depth];
        frame.rawName = name;
        frame.name.assign(name.begin(), name.end());
        frame.set = PropertySet();
        frame.hasElementChild = false;
        frame.preserveSpace = m_depth > 0 && m_frames[m_depth - 1].preserveSpace;
        frame.typed = false;
        if (!ApplyAttributes(frame))
            return false;
        ++m_depth;
        m_text.clear();
        return open || Finish(result);
    }

    // At "</".
    bool EndTag(PropertySet& result) {
        m_p += 2;
        std::u16string_view name;
        if (!Name(name) || name != m_frames[m_depth - 1].rawName)
            return false;
        SkipSpace();
        if (m_p == m_end || *m_p != u'>')
            return false;
        ++m_p;
        return Finish(result);
    }

    // Stores the innermost open element into its parent's set (the result for the root).
    bool Finish(PropertySet& result) {
        Frame& frame = m_frames[m_depth - 1];
        PropertySet& target = m_depth > 1 ? m_frames[m_depth - 2].set : result;
        bool stored = true;
        if (!frame.set.IsEmpty())
            target.SetSet(frame.name.c_str(), frame.set, m_keepExisting);
        else if (frame.hasElementChild)
            stored = false; // its value would be the text of all its descendants
        else
            stored = StoreLeaf(target, frame);
        frame.set = PropertySet();
        --m_depth;
        m_text.clear();
        return stored;
    }

    // An element without element children: its text as the value its data type gives. Text that is
    // only white space counts as none unless white space is preserved.
    bool StoreLeaf(PropertySet& target, const Frame& frame) {
        if (!frame.preserveSpace && IsAllWhiteSpace(m_text))
            m_text.clear();
        if (!frame.typed || frame.type == DataType::String) {
            target.Set(frame.name.c_str(), m_text.c_str());
            return true;
        }
        if (StoreCanonicalInteger(target, frame))
            return true;
        m_narrow.clear();
        AppendUtf16AsUtf8(m_text, m_narrow);
        Variant value;
        if (!IsValidTypedText(frame.type, m_narrow) ||
            FAILED(TypedTextToVariant(frame.type, m_narrow, value)))
            return false;
        StoreTypedValue(target, frame.name.c_str(), value);
        return true;
    }

    // The common integer forms, stored without the detour through text and variant.
    bool StoreCanonicalInteger(PropertySet& target, const Frame& frame) {
        std::uint64_t value = 0;
        switch (frame.type) {
        case DataType::UI4:
            if (!CanonicalDigits(m_text, value) || value > 0xFFFFFFFFu)
                return false;
            target.Set(frame.name.c_str(), static_cast<std::uint32_t>(value));
            return true;
        case DataType::UI8:
            if (!CanonicalDigits(m_text, value))
                return false;
            target.Set(frame.name.c_str(), value);
            return true;
        case DataType::I4: {
            const bool negative = !m_text.empty() && m_text[0] == u'-';
            if (!CanonicalDigits(std::u16string_view(m_text).substr(negative ? 1 : 0), value) ||
                value > (negative ? 0x80000000u : 0x7FFFFFFFu) || (negative && value == 0))
                return false;
            target.Set(frame.name.c_str(),
                       static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                                          : static_cast<std::int64_t>(value)));
            return true;
        }
        default:
            return false;
        }
    }

    // Text up to the next '<', decoded into m_text: references replaced, line ends made line feeds.
    bool Text() {
        const char16_t* run = m_p;
        while ((m_p = SkipPlainText(m_p, m_end)) != m_end) {
            const char16_t c = *m_p;
            if (c == u'<')
                break;
            if (c == u'&' || c == u'\r') {
                m_text.append(run, m_p);
                if (c == u'&') {
                    if (!Reference())
                        return false;
                } else {
                    m_text += u'\n';
                    if (++m_p != m_end && *m_p == u'\n')
                        ++m_p;
                }
                run = m_p;
                continue;
            }
            if (c == u']') {
                if (m_end - m_p >= 3 && m_p[1] == u']' && m_p[2] == u'>')
                    return false;
            } else if (c < 0x20) {
                if (c != u'\t' && c != u'\n')
                    return false;
            } else if (c <= 0xDBFF) {
                if (m_end - m_p < 2 || m_p[1] < 0xDC00 || m_p[1] > 0xDFFF)
                    return false;
                ++m_p;
            } else if (c <= 0xDFFF || c >= 0xFFFE) {
                return false;
            }
            ++m_p;
        }
        m_text.append(run, m_p);
        return m_p != m_end;
    }

    // At '&': one of the five predefined entities or a character reference to a character XML holds.
    bool Reference() {
        const char16_t* q = m_p + 1;
        if (q != m_end && *q == u'#') {
            ++q;
            const bool hex = q != m_end && *q == u'x';
            if (hex)
                ++q;
            std::uint32_t value = 0;
            std::size_t digits = 0;
            for (; q != m_end; ++q, ++digits) {
                const char16_t c = *q;
                std::uint32_t digit;
                if (c >= u'0' && c <= u'9')
                    digit = c - u'0';
                else if (hex && c >= u'a' && c <= u'f')
                    digit = c - u'a' + 10;
                else if (hex && c >= u'A' && c <= u'F')
                    digit = c - u'A' + 10;
                else
                    break;
                value = value * (hex ? 16 : 10) + digit;
                if (value > 0x10FFFF)
                    value = 0x110000;
            }
            if (digits == 0 || q == m_end || *q != u';')
                return false;
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF ||
                value > 0x10FFFF)
                return false;
            AppendCodePoint(value, m_text);
            m_p = q + 1;
            return true;
        }
        static constexpr struct {
            std::u16string_view name;
            char16_t character;
        } kEntities[] = {
            {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''}};
        const std::u16string_view rest(q, static_cast<std::size_t>(m_end - q));
        for (const auto& entity : kEntities) {
            if (rest.substr(0, entity.name.size()) == entity.name) {
                m_text += entity.character;
                m_p = q + entity.name.size();
                return true;
            }
        }
        return false;
    }

    const char16_t* m_p;
    const char16_t* const m_end;
    const bool m_keepExisting;
    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
    std::vector<Attribute> m_attributes;
    std::u16string m_text;
    std::string m_narrow;
    std::u16string m_lastTypeName;
    DataType m_lastType{};
};

} // namespace

bool ReadPlainXmlText(std::u16string_view text, bool keepExisting, PropertySet& result) {
    // A document that reads gives a set, even when its root is of a type no set holds.
    PropertySet read = PropertySets::CreatePropertySet();
    PlainXmlReader reader(text, keepExisting);
    if (!reader.Read(read))
        return false;
    result = std::move(read);
    return true;
}
