#include "tools/propset/DocumentJson.h"

#include "tools/propset/PropsetJson.h"

#include "general/propertysets/PropertyVisitor.h"
#include "platform/text/Base64.h"
#include "platform/text/Utf.h"

#include <cstdio>
#include <span>
#include <string_view>

using PropertySets::PropertySet;

namespace {

// The members of the object at `level` stand this far in: the document's own object holds the root
// entry at 2, and each set adds two objects, {"type", "value"} and the value's.
std::size_t MemberIndent(std::size_t level) {
    return 2 + 4 * level;
}

// Appends `text` as a JSON string as nlohmann's dump writes valid UTF-8 without ensure_ascii: the
// quote, the backslash and the control characters escaped, everything else as it is.
void AppendJsonString(std::string_view text, std::string& out) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        }
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

// Writes the entries of a set as the members of an object, the text that SetToJson(set).dump(2)
// gives for them, straight from the set: every entry {"type": T, "value": V} at `indent`. Texts of
// the ANSI code page (PT_STRING) and names beyond ASCII are not written this way (`complete` turns
// false): the caller then takes nlohmann's dump, which knows their conversions.
class JsonMembers : public PropertySets::IPropertyVisitor {
public:
    JsonMembers(std::string& out, std::size_t indent, bool& complete)
        : m_out(out), m_indent(indent), m_complete(complete) {}

    bool Any() const { return m_any; }

    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override {
        Begin(name, "PT_BINARY");
        AppendJsonString(platform::EncodeBase64(std::span<const std::uint8_t>(data, length)), m_out);
        End();
    }
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override {
        Begin(name, preserveSpace ? "PT_WSTRING_PRESERVE" : "PT_WSTRING");
        AppendJsonString(platform::Utf16ToUtf8(text), m_out);
        End();
    }
    void VisitString(const char*, const char*) override { m_complete = false; }
    void VisitUInt64(const char* name, std::uint64_t value) override {
        Number(name, "PT_UINT64", std::to_string(value));
    }
    void VisitInt32(const char* name, std::int32_t value) override {
        Number(name, "PT_INT32", std::to_string(value));
    }
    void VisitUInt32(const char* name, std::uint32_t value) override {
        Number(name, "PT_UINT32", std::to_string(value));
    }
    void VisitSet(const char* name, PropertySet& child) override {
        Begin(name, "PT_SET");
        if (!child.IsValid()) {
            m_out += "null";
        } else {
            m_out += '{';
            JsonMembers members(m_out, m_indent + 4, m_complete);
            child.Accept(members);
            if (members.Any())
                m_out.append("\n").append(m_indent + 2, ' ');
            m_out += '}';
        }
        End();
    }

private:
    void Begin(const char* name, const char* type) {
        m_out += m_any ? ",\n" : "\n";
        m_any = true;
        for (const char* c = name; *c; ++c)
            if (static_cast<unsigned char>(*c) >= 0x80)
                m_complete = false;
        m_out.append(m_indent, ' ');
        AppendJsonString(name, m_out);
        m_out += ": {\n";
        m_out.append(m_indent + 2, ' ').append("\"type\": \"").append(type).append("\",\n");
        m_out.append(m_indent + 2, ' ').append("\"value\": ");
    }
    void End() { m_out.append("\n").append(m_indent, ' ') += '}'; }
    void Number(const char* name, const char* type, const std::string& digits) {
        Begin(name, type);
        m_out += digits;
        End();
    }

    std::string& m_out;
    const std::size_t m_indent;
    bool& m_complete;
    bool m_any = false;
};

} // namespace

std::string DocumentJsonText(const PropertySet& document) {
    return SetToJson(document).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {
constexpr std::size_t kPieceBytes = 1 << 20;
}

DocumentJsonWriter::DocumentJsonWriter() {
    m_out += '{';
    m_hasMember.push_back(false);
}

void DocumentJsonWriter::BeginMember(std::size_t level) {
    m_hasMember.resize(level + 1, false);
    m_out += m_hasMember[level] ? ",\n" : "\n";
    m_hasMember[level] = true;
}

void DocumentJsonWriter::BeginSet(const std::string& name, std::size_t level) {
    BeginMember(level);
    const std::string indent(MemberIndent(level), ' ');
    // The stream gives sets plain ASCII names, which JSON writes as they are.
    m_out +=
        indent + "\"" + name + "\": {\n" + indent + "  \"type\": \"PT_SET\",\n" + indent + "  \"value\": {";
    m_hasMember.resize(level + 2, false);
    m_hasMember[level + 1] = false;
}

void DocumentJsonWriter::EndSet(std::size_t level) {
    const std::string indent(MemberIndent(level), ' ');
    if (m_hasMember.size() > level + 1 && m_hasMember[level + 1])
        m_out += "\n" + indent + "  }";
    else
        m_out += "}";
    m_out += "\n" + indent + "}";
    m_hasMember.resize(level + 1);
    EndPart();
}

void DocumentJsonWriter::Entry(const PropertySet& entry, std::size_t level) {
    BeginMember(level);
    // The entry's member straight from the set; the member that BeginMember began is its first.
    const std::size_t start = m_out.size();
    bool complete = true;
    JsonMembers members(m_out, MemberIndent(level), complete);
    entry.Accept(members);
    if (complete) {
        m_out.erase(start, 1); // the line break before the member, written already
        EndPart();
        return;
    }
    m_out.resize(start);
    // The document text of the entry alone is "{\n", its member at an indent of 2, and "\n}": the
    // member goes in at its own indent, every line of it moved in as far.
    const std::string text = DocumentJsonText(entry);
    const std::string moved(MemberIndent(level) - 2, ' ');
    const std::size_t first = 2, last = text.size() - 2;
    m_out += moved;
    std::size_t from = first;
    for (std::size_t line = text.find('\n', from); line < last; line = text.find('\n', from)) {
        m_out.append(text, from, line + 1 - from);
        m_out += moved;
        from = line + 1;
    }
    m_out.append(text, from, last - from);
    EndPart();
}

void DocumentJsonWriter::EndPart() {
    if (m_out.size() < kPieceBytes)
        return;
    m_pieces.push_back(std::move(m_out));
    m_out = std::string();
    m_out.reserve(kPieceBytes + kPieceBytes / 4);
}

const std::vector<std::string>& DocumentJsonWriter::Finish() {
    m_out += m_hasMember[0] ? "\n}" : "}";
    m_pieces.push_back(std::move(m_out));
    m_out = std::string();
    return m_pieces;
}
