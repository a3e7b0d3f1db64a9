#include "tools/propset/DocumentStream.h"

#include "general/propertysets/WinXml.h"
#include "general/propertysets/WinXmlTextReader.h"
#include "platform/files/File.h"
#include "platform/system/Handle.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <string_view>
#include <vector>

using PropertySets::PropertySet;

namespace {

// The root element's only attribute that the stream takes, as the writer spells it.
constexpr std::u16string_view kDatatypesDeclaration = u" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"";

constexpr bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

constexpr bool IsPlainNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

constexpr bool IsPlainNameChar(char16_t c) {
    return IsPlainNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

// The UTF-16 little-endian units of a file, read a piece at a time onto the end of `text`.
class UnitSource {
public:
    UnitSource(const std::string& path, std::size_t pieceBytes)
        : m_pieceBytes(std::max<std::size_t>(pieceBytes, 1)) {
        // A FIFO or a device is not even opened: a FIFO opened and closed again would lose what its
        // writer wrote to it, which the whole reading then waits for.
        const std::u16string widePath = platform::Utf8ToUtf16(path);
        if (platform::CheckOutputName(widePath.c_str()) == platform::ERROR_BAD_FILE_TYPE)
            return;
        m_file.Reset(platform::CreateFileW(
            widePath.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
            nullptr, platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    // True once the file is open and starts, after a byte-order mark, with a UTF-16 '<'. A file
    // without a size (a pipe, a device) is left to the whole reading, which then reads it from the
    // start, not from where the stream stopped.
    bool Start(std::u16string& text) {
        if (!m_file)
            return false;
        platform::DWORD high = 0;
        const platform::DWORD low = platform::GetFileSize(m_file.Get(), &high);
        if ((low == platform::INVALID_FILE_SIZE && platform::GetLastError() != platform::ERROR_SUCCESS) ||
            (low == 0 && high == 0))
            return false;
        while (m_bytes.size() < 4 && !m_atEnd)
            if (!ReadBytes(4))
                return false;
        std::size_t skip = 0;
        if (m_bytes.size() >= 2 && static_cast<unsigned char>(m_bytes[0]) == 0xFF &&
            static_cast<unsigned char>(m_bytes[1]) == 0xFE)
            skip = 2;
        if (m_bytes.size() < skip + 2 || m_bytes[skip] != '<' || m_bytes[skip + 1] != '\0')
            return false;
        m_bytes.erase(0, skip);
        TakeUnits(text);
        return true;
    }

    // Adds at least one unit to `text` (as many more as it holds already, for a long element);
    // false at the end of the file or when it cannot be read.
    bool More(std::u16string& text) {
        const std::size_t had = text.size();
        const std::size_t want = std::max(m_pieceBytes, had * 2);
        while (text.size() == had) {
            if (m_atEnd || !ReadBytes(want))
                return false;
            TakeUnits(text);
        }
        return true;
    }

    // The file has been read to its end, with no byte of a unit left over.
    bool Finished() const { return m_atEnd && m_bytes.empty(); }

private:
    bool ReadBytes(std::size_t count) {
        const std::size_t had = m_bytes.size();
        const auto asked = static_cast<platform::DWORD>(std::min<std::size_t>(count, 1u << 30));
        m_bytes.resize(had + asked);
        platform::DWORD read = 0;
        if (!platform::ReadFile(m_file.Get(), m_bytes.data() + had, asked, &read, nullptr)) {
            m_bytes.resize(had);
            return false;
        }
        m_bytes.resize(had + read);
        m_atEnd = read == 0;
        return true;
    }

    void TakeUnits(std::u16string& text) {
        const std::size_t units = m_bytes.size() / 2;
        const std::size_t at = text.size();
        text.resize(at + units);
        const auto* b = reinterpret_cast<const unsigned char*>(m_bytes.data());
        for (std::size_t i = 0; i < units; ++i)
            text[at + i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
        m_bytes.erase(0, units * 2);
    }

    platform::ScopedHandle m_file;
    const std::size_t m_pieceBytes;
    std::string m_bytes; // read and not yet made units: at most one byte between calls
    bool m_atEnd = false;
};

// What one step of the walk came to.
enum class Step {
    Taken,    // a part of the document was read
    NeedMore, // the text ends inside the part: read more and take the step again
    Stop,     // the file must be read whole
};

class Streamer {
public:
    Streamer(UnitSource& source, std::size_t wholeLevel, DocumentSink& sink)
        : m_source(source), m_wholeLevel(wholeLevel), m_sink(sink) {}

    bool Run() {
        if (!m_source.Start(m_text))
            return false;
        for (;;) {
            const Step step = m_closed ? Trailer() : Next();
            if (step == Step::Stop)
                return false;
            if (step == Step::Taken) {
                if (m_closed && m_done)
                    return true;
                continue;
            }
            // Everything before the step is done with.
            m_text.erase(0, m_pos);
            m_pos = 0;
            if (!m_source.More(m_text))
                // The end of the file: after the root and white space the document is complete;
                // anywhere else the file ends inside it (or it could not be read).
                return m_closed && m_text.empty() && m_source.Finished();
        }
    }

private:
    // A set being walked: an element above the whole level that holds elements.
    struct OpenSet {
        std::u16string name;
        std::string lastEntry; // the name of its last entry, to keep them in order
        bool hasEntry = false;
    };

    // After the root element: white space up to the end of the file.
    Step Trailer() {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos < m_text.size())
            return Step::Stop;
        if (!m_source.Finished())
            return Step::NeedMore;
        m_done = true;
        return Step::Taken;
    }

    Step Next() {
        std::size_t p = m_pos;
        if (!m_open.empty()) {
            while (p < m_text.size() && IsSpace(m_text[p]))
                ++p;
        }
        if (p + 1 >= m_text.size())
            return Step::NeedMore;
        if (m_text[p] != u'<')
            return Step::Stop;
        if (m_text[p + 1] == u'/')
            return EndTag(p);
        if (m_text[p + 1] == u'!' || m_text[p + 1] == u'?')
            return Step::Stop; // comments, sections, declarations: the whole reader decides
        if (m_open.size() >= m_wholeLevel)
            return WholeElement(p);
        return StartTag(p);
    }

    // At "</" of the innermost open set.
    Step EndTag(std::size_t p) {
        if (m_open.empty())
            return Step::Stop;
        const std::size_t close = m_text.find(u'>', p);
        if (close == std::u16string::npos)
            return Step::NeedMore;
        std::u16string_view tag(m_text.data() + p + 2, close - p - 2);
        const std::u16string& name = m_open.back().name;
        if (!tag.starts_with(name))
            return Step::Stop;
        for (const char16_t c : tag.substr(name.size()))
            if (!IsSpace(c))
                return Step::Stop;
        m_open.pop_back();
        m_sink.EndSet(m_open.size());
        m_closed = m_open.empty();
        m_pos = close + 1;
        return Step::Taken;
    }

    // The end of the start tag at `p` (one past its '>'), or npos when the text ends inside it.
    std::size_t StartTagEnd(std::size_t p, bool& empty) const {
        char16_t quote = 0;
        for (std::size_t i = p + 1; i < m_text.size(); ++i) {
            const char16_t c = m_text[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                empty = m_text[i - 1] == u'/'; // outside quotes, as the quote would still be open
                return i + 1;
            }
        }
        return std::u16string::npos;
    }

    // At '<' of a start tag above the whole level: a set whose entries follow, or a value.
    Step StartTag(std::size_t p) {
        bool empty = false;
        const std::size_t end = StartTagEnd(p, empty);
        if (end == std::u16string::npos)
            return Step::NeedMore;
        if (empty)
            return ReadWhole(p, end, 1);
        const std::size_t next = m_text.find(u'<', end);
        if (next == std::u16string::npos || next + 1 >= m_text.size())
            return Step::NeedMore;
        if (m_text[next + 1] == u'/') {
            // Text alone: a value, its end tag the next one.
            const std::size_t close = m_text.find(u'>', next);
            if (close == std::u16string::npos)
                return Step::NeedMore;
            return ReadWhole(p, close + 1, 1);
        }
        for (std::size_t i = end; i < next; ++i)
            if (!IsSpace(m_text[i]))
                return Step::Stop; // text beside elements
        // A set: a plain name, and no attribute but the root's declaration of the datatypes prefix.
        std::size_t i = p + 1;
        if (!IsPlainNameStart(m_text[i]))
            return Step::Stop;
        while (IsPlainNameChar(m_text[i]))
            ++i;
        const std::u16string name = m_text.substr(p + 1, i - p - 1);
        const std::u16string_view rest(m_text.data() + i, end - 1 - i);
        if (!rest.empty() && !(m_open.empty() && rest == kDatatypesDeclaration))
            return Step::Stop;
        std::string entryName;
        for (const char16_t c : name)
            entryName += static_cast<char>(c);
        if (!TakeName(entryName))
            return Step::Stop;
        m_open.push_back(OpenSet{name, std::string(), false});
        m_sink.BeginSet(entryName, m_open.size() - 1);
        m_pos = next;
        return Step::Taken;
    }

    // At '<' of an element at the whole level: found to its end tag and read whole.
    Step WholeElement(std::size_t p) {
        std::size_t depth = 0, deepest = 0;
        std::size_t i = p;
        for (;;) {
            // At '<'.
            if (i + 1 >= m_text.size())
                return Step::NeedMore;
            const char16_t c = m_text[i + 1];
            if (c == u'/') {
                const std::size_t close = m_text.find(u'>', i);
                if (close == std::u16string::npos)
                    return Step::NeedMore;
                i = close + 1;
                if (--depth == 0)
                    break;
            } else if (c == u'!' || c == u'?') {
                return Step::Stop;
            } else {
                bool empty = false;
                const std::size_t end = StartTagEnd(i, empty);
                if (end == std::u16string::npos)
                    return Step::NeedMore;
                deepest = std::max(deepest, depth + 1);
                i = end;
                if (!empty)
                    ++depth;
                else if (depth == 0)
                    break;
            }
            i = m_text.find(u'<', i);
            if (i == std::u16string::npos)
                return Step::NeedMore;
        }
        return ReadWhole(p, i, deepest);
    }

    // Reads the element m_text[begin, end), `depth` elements deep, as a document of its own: the
    // reader reads an element standing inside sets without attributes as it reads the element alone.
    Step ReadWhole(std::size_t begin, std::size_t end, std::size_t depth) {
        if (m_open.size() + depth > kXmlMaxElementDepth)
            return Step::Stop;
        PropertySet entry;
        if (!ReadPlainXmlText(std::u16string_view(m_text.data() + begin, end - begin), false, entry))
            return Step::Stop;
        PropertySets::PropertyCursor cursor = entry.GetCursor();
        // A value of a type that no set holds leaves no entry; reading it whole decides what then.
        if (!cursor.Next() || !TakeName(cursor.GetName()))
            return Step::Stop;
        m_sink.Entry(entry, m_open.size());
        m_closed = m_open.empty();
        m_pos = end;
        return Step::Taken;
    }

    // Whether `name` may follow the entries before it in the innermost open set: a set keeps one
    // entry per name, in name order, and the stream hands entries on in the order they come.
    bool TakeName(const std::string& name) {
        if (m_open.empty())
            return true;
        OpenSet& set = m_open.back();
        if (set.hasEntry && !(set.lastEntry < name))
            return false;
        set.lastEntry = name;
        set.hasEntry = true;
        return true;
    }

    UnitSource& m_source;
    const std::size_t m_wholeLevel;
    DocumentSink& m_sink;
    std::u16string m_text; // the units read and not yet done with
    std::size_t m_pos = 0; // where the next step starts in m_text
    std::vector<OpenSet> m_open;
    bool m_closed = false; // the root element has been read
    bool m_done = false;   // and the rest of the file is white space
};

} // namespace

bool StreamDocumentFile(const std::string& path, std::size_t wholeLevel, DocumentSink& sink,
                        std::size_t pieceBytes) {
    if (path.empty())
        return false;
    UnitSource source(path, pieceBytes);
    Streamer streamer(source, wholeLevel, sink);
    return streamer.Run();
}
