#include "tools/propset/DocumentJson.h"

#include "tools/propset/PropsetJson.h"

using PropertySets::PropertySet;

namespace {

// The members of the object at `level` stand this far in: the document's own object holds the root
// entry at 2, and each set adds two objects, {"type", "value"} and the value's.
std::size_t MemberIndent(std::size_t level) {
    return 2 + 4 * level;
}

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
