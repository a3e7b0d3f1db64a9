#include "platform/xml/DomTree.h"

#include "platform/com/ErrorInfo.h"
#include "platform/xml/DataType.h"
#include "platform/xml/DomPrint.h"
#include "platform/xml/TextConvert.h"

#include <cstring>
#include <vector>

namespace platform::xml::detail {
namespace {

constexpr char16_t kErrorSource[] = u"XML DOM";

// Serialisation is done twice: a first pass only counts the UTF-16 units, so that the second can
// write straight into a string of exactly that size. The count costs a fraction of the writing, and
// the text is never held twice (a large inventory would otherwise need its size again in blocks).
class Utf16Counter final : public TextSink {
public:
    void Write(const char* data, std::size_t size) override { m_total += Utf16LengthOfUtf8({data, size}); }
    std::size_t Total() const { return m_total; }

private:
    std::size_t m_total = 0;
};

class Utf16Filler final : public TextSink {
public:
    explicit Utf16Filler(std::u16string& text) : m_text(text) {}
    void Write(const char* data, std::size_t size) override {
        // Bounded by the counted size: both passes print the same nodes the same way.
        const std::string_view piece(data, size);
        const std::size_t units = Utf16LengthOfUtf8(piece);
        if (units > m_text.size() - m_used)
            return;
        ConvertUtf8ToUtf16(piece, m_text.data() + m_used);
        m_used += units;
    }

private:
    std::u16string& m_text;
    std::size_t m_used = 0;
};

bool EndsWithLocalDt(const char* name, std::size_t& prefixLength) {
    const std::size_t length = std::strlen(name);
    if (length < 4 || std::memcmp(name + length - 3, ":dt", 3) != 0)
        return false;
    prefixLength = length - 3;
    return true;
}

// The namespace bound to a prefix at an element: the nearest xmlns:prefix declaration on it or an
// ancestor; null when there is none.
const char* ResolvePrefix(pugi::xml_node element, std::string_view prefix) {
    for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
        for (pugi::xml_attribute attribute : node.attributes()) {
            const char* name = attribute.name();
            if (std::strncmp(name, "xmlns:", 6) == 0 && prefix == name + 6)
                return attribute.value();
        }
    }
    return nullptr;
}

} // namespace

void DomTree::CreateLimbo() {
    limbo = document.prepend_child(pugi::node_element);
    limbo.set_name(kLimboName);
}

std::shared_ptr<DomTree> NewEmptyTree() {
    auto tree = std::make_shared<DomTree>();
    tree->CreateLimbo();
    return tree;
}

bool DomTree::IsFragment(pugi::xml_node node) const {
    return node.parent() == limbo && node.type() == pugi::node_element &&
           std::strcmp(node.name(), kFragmentName) == 0;
}

std::size_t DomTree::SourceOffset(const char* pointer) const {
    if (!sourceText || !pointer)
        return std::string_view::npos;
    const char* begin = sourceText;
    if (pointer < begin || pointer > begin + sourceSize)
        return std::string_view::npos;
    return static_cast<std::size_t>(pointer - begin);
}

pugi::xml_attribute FindDataTypeAttribute(const DomTree& tree, pugi::xml_node element) {
    if (tree.plainDatatypePrefix)
        return element.attribute("dt:dt");
    for (pugi::xml_attribute attribute : element.attributes()) {
        std::size_t prefixLength = 0;
        if (!EndsWithLocalDt(attribute.name(), prefixLength))
            continue;
        const std::string_view prefix(attribute.name(), prefixLength);
        const char* uri = ResolvePrefix(element, prefix);
        // An undeclared "dt" is taken as the conventional prefix of the datatypes namespace.
        if ((uri && std::strcmp(uri, kDatatypesNamespace) == 0) || (!uri && prefix == "dt"))
            return attribute;
    }
    return {};
}

void NoteNamespaceDeclaration(DomTree& tree, std::string_view attributeName, std::string_view value) {
    if (attributeName.substr(0, 6) != "xmlns:")
        return;
    const std::string_view prefix = attributeName.substr(6);
    const bool isDatatypes = value == kDatatypesNamespace;
    if ((prefix == "dt") != isDatatypes)
        tree.plainDatatypePrefix = false;
}

HRESULT ReportDomError(const GUID& iid, HRESULT result, std::u16string_view description) {
    ReportErrorInfo(iid, kErrorSource, description);
    return result;
}

HRESULT ReportDomError(const GUID& iid, HRESULT result, std::string_view descriptionUtf8) {
    std::u16string description;
    AppendUtf8AsUtf16(descriptionUtf8, description);
    return ReportDomError(iid, result, std::u16string_view(description));
}

std::u16string SerializeNode(const DomTree& tree, pugi::xml_node node) {
    Utf16Counter counter;
    PrintNode(tree, node, counter);
    std::u16string text(counter.Total(), u'\0');
    Utf16Filler filler(text);
    PrintNode(tree, node, filler);
    return text;
}

void AppendNodeText(pugi::xml_node node, std::string& out) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) {
        out += node.value();
        return;
    }
    if (type != pugi::node_element && type != pugi::node_document)
        return;
    // Iterative walk: documents may nest deeper than the stack would allow recursion.
    pugi::xml_node current = node.first_child();
    while (current && current != node) {
        const pugi::xml_node_type t = current.type();
        if (t == pugi::node_pcdata || t == pugi::node_cdata)
            out += current.value();
        if (t == pugi::node_element && current.first_child() &&
            std::strcmp(current.name(), kLimboName) != 0) {
            current = current.first_child();
            continue;
        }
        while (current != node && !current.next_sibling())
            current = current.parent();
        if (current != node)
            current = current.next_sibling();
    }
}

} // namespace platform::xml::detail
