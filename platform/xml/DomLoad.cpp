/*
 * Turns prepared UTF-8 text into a DomTree and refuses documents that the parser would let through
 * but the DOM does not want. ParseTree gives the buffer to the tree, parses it in place, then runs
 * CheckTopLevel over the document's children and TreeChecker over the root element and what lies
 * below it. That order matters, because the walk relies on there being exactly one root. The
 * checks also edit the tree, dropping the XML declaration and formatting white space. The first
 * fault ends the load: Fail fills the SourceFailure, false travels up, and the caller gets a null
 * pointer. Parsed names and values point into the source buffer, which is how faults get their
 * byte offsets.
 */
#include "platform/xml/DomLoad.h"

#include "platform/text/AsciiCase.h"
#include "platform/xml/DataType.h"
#include "platform/xml/XmlName.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::xml::detail {
namespace {

// parse_fragment keeps text at the top level and does not insist on a root element, so
// CheckTopLevel can report those faults with its own codes. parse_ws_pcdata_single keeps
// white-space text only where it is the sole content of an element; VisitElement then decides by
// xml:space whether it stays.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                 pugi::parse_eol | pugi::parse_comments | pugi::parse_pi |
                                 pugi::parse_declaration | pugi::parse_ws_pcdata_single |
                                 pugi::parse_fragment;

// Returns false so that a check can record its fault and leave in one statement. Callers stop at
// the first false, so a recorded fault is not overwritten by a later one. An offset of npos means
// that no position is known.
bool Fail(SourceFailure& failure, HRESULT code, std::string reason, std::size_t offset) {
    failure.code = code;
    failure.reason = std::move(reason);
    failure.offset = offset;
    return false;
}

// Called only for a failed parse. The code starts as XML_E_MALFORMED and a case changes it only
// where a more specific one exists. The reason points to a string literal, so nobody has to free
// it.
void DescribeParseStatus(pugi::xml_parse_status status, HRESULT& code, const char*& reason) {
    code = XML_E_MALFORMED;
    switch (status) {
    case pugi::status_out_of_memory:
        code = E_OUTOFMEMORY;
        reason = "There is not enough memory to load the document.";
        return;
    case pugi::status_unrecognized_tag:
        reason = "A tag is malformed.";
        return;
    case pugi::status_bad_pi:
        reason = "A processing instruction or XML declaration is malformed.";
        return;
    case pugi::status_bad_comment:
        reason = "A comment is malformed or not closed.";
        return;
    case pugi::status_bad_cdata:
        reason = "A CDATA section is malformed or not closed.";
        return;
    case pugi::status_bad_doctype:
        code = XML_E_DTD_PROHIBITED;
        reason = "A document type declaration is not allowed.";
        return;
    case pugi::status_bad_pcdata:
        reason = "Text content is malformed.";
        return;
    case pugi::status_bad_start_element:
        reason = "A start tag is malformed.";
        return;
    case pugi::status_bad_attribute:
        reason = "An attribute is malformed.";
        return;
    case pugi::status_bad_end_element:
        reason = "An end tag is malformed.";
        return;
    case pugi::status_end_element_mismatch:
        code = XML_E_TAG_MISMATCH;
        reason = "An end tag does not match the start tag of its element, or an element is not closed.";
        return;
    case pugi::status_no_document_element:
        code = XML_E_NO_ROOT;
        reason = "The document has no root element.";
        return;
    default:
        code = E_FAIL;
        reason = "The document could not be parsed.";
        return;
    }
}

// Accepts just the four characters that XML counts as white space, not other Unicode spaces. An
// empty text also passes.
bool IsWhiteSpace(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

// Byte offset of a node's start tag (or text) in the source, when it lies there.
std::size_t NodeOffset(const DomTree& tree, pugi::xml_node node) {
    // In "<a><b/></a>" the name "b" lies at offset 4, so the result is 3, the place of its "<". An
    // unknown offset is passed on as npos; subtracting from it would give a huge number that no
    // longer compares equal to npos. Other node kinds report where their value begins, which for a
    // comment is behind the "<!--".
    if (node.type() == pugi::node_element || node.type() == pugi::node_declaration) {
        // Back from the name to the "<" (or "<?") that opens it.
        const std::size_t opener = node.type() == pugi::node_element ? 1 : 2;
        const std::size_t offset = tree.SourceOffset(node.name());
        return offset == std::string_view::npos || offset < opener ? offset : offset - opener;
    }
    return tree.SourceOffset(node.value());
}

// Keeps error messages short when a document holds very long names: 64 bytes are shown whole,
// while 65 become the first 64 and "...".
std::string Shown(std::string_view text) {
    std::string shown(text.substr(0, 64));
    if (text.size() > 64)
        shown += "...";
    return shown;
}

// Names the parser lets through that XML with namespaces does not allow: characters that are no
// name characters, and colons anywhere but once inside the name. An element may not take the
// prefix of namespace declarations.
bool CheckElementName(const DomTree& tree, pugi::xml_node element, SourceFailure& failure) {
    const std::string_view name = element.name();
    // The prefix test includes the colon, so it does not refuse an element named plainly "xmlns".
    if (IsQualifiedNameUtf8(name) && !name.starts_with("xmlns:"))
        return true;
    return Fail(failure, XML_E_INVALID_NAME, "'" + Shown(name) + "' is not a valid XML element name.",
                NodeOffset(tree, element));
}

bool CheckAttributeName(const DomTree& tree, pugi::xml_attribute attribute, SourceFailure& failure) {
    if (IsQualifiedNameUtf8(attribute.name()))
        return true;
    return Fail(failure, XML_E_INVALID_NAME,
                "'" + Shown(attribute.name()) + "' is not a valid XML attribute name.",
                tree.SourceOffset(attribute.name()));
}

// Comments may not hold "--" nor end with "-"; a processing instruction's target is a name
// without colon that is not "xml" in any letter case (that one is the declaration, at the start).
bool CheckMarkupNode(const DomTree& tree, pugi::xml_node node, SourceFailure& failure) {
    if (node.type() == pugi::node_comment) {
        const std::string_view text = node.value();
        if (text.find("--") == std::string_view::npos && !text.ends_with('-'))
            return true;
        return Fail(failure, XML_E_MALFORMED, "A comment cannot hold \"--\" or end with \"-\".",
                    NodeOffset(tree, node));
    }
    // The fault is placed at the target itself. NodeOffset would use the value of the instruction,
    // which is the data after the target.
    if (node.type() == pugi::node_pi) {
        const std::string_view target = node.name();
        const bool reserved = EqualIgnoringAsciiCase(target, "xml");
        if (IsXmlNameUtf8(target) && target.find(':') == std::string_view::npos && !reserved)
            return true;
        return Fail(failure, XML_E_MALFORMED,
                    "'" + Shown(target) + "' is not a valid processing instruction target.",
                    tree.SourceOffset(node.name()));
    }
    // Callers pass each node kind they do not handle themselves, so kinds without a rule here must
    // pass.
    return true;
}

// At least one digit must follow "1.": "1.0" and "1.10" pass, "1." is too short and "2.0" has the
// wrong start.
bool IsVersionNumber(std::string_view value) {
    if (value.size() < 3 || value.substr(0, 2) != "1.")
        return false;
    for (const char c : value.substr(2))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Checks the form of the name only: "UTF-8" passes, "8859-1" fails because it starts with a digit.
// The name does not influence decoding here, since ParseTree always parses the buffer as UTF-8.
bool IsEncodingName(std::string_view value) {
    if (value.empty() || !((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')))
        return false;
    for (const char c : value)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            return false;
    return true;
}

// The XML declaration: version, then optionally encoding and standalone, in that order.
bool CheckDeclaration(const DomTree& tree, pugi::xml_node declaration, SourceFailure& failure) {
    // The cursor moves on only when an attribute stands in its expected place, so whatever is left
    // at the end is a fault. With version, standalone, encoding, the encoding step is skipped,
    // standalone is consumed, and the leftover encoding makes the last line fail. A repeated or
    // unknown attribute is caught the same way.
    pugi::xml_attribute attribute = declaration.first_attribute();
    const auto fail = [&] {
        return Fail(failure, XML_E_MALFORMED,
                    "The XML declaration must give version=\"1.x\", then optionally encoding and standalone, "
                    "and nothing else.",
                    NodeOffset(tree, declaration));
    };
    if (!attribute || std::strcmp(attribute.name(), "version") != 0 || !IsVersionNumber(attribute.value()))
        return fail();
    attribute = attribute.next_attribute();
    if (attribute && std::strcmp(attribute.name(), "encoding") == 0) {
        if (!IsEncodingName(attribute.value()))
            return fail();
        attribute = attribute.next_attribute();
    }
    if (attribute && std::strcmp(attribute.name(), "standalone") == 0) {
        if (std::strcmp(attribute.value(), "yes") != 0 && std::strcmp(attribute.value(), "no") != 0)
            return fail();
        attribute = attribute.next_attribute();
    }
    return attribute ? fail() : true;
}

bool CheckTopLevel(DomTree& tree, SourceFailure& failure) {
    int elements = 0;
    pugi::xml_node child = tree.document.first_child();
    while (child) {
        // Fetched before the switch because the child may be removed from the document below,
        // after which it has no sibling to go on to.
        const pugi::xml_node next = child.next_sibling();
        switch (child.type()) {
        case pugi::node_element:
            if (++elements > 1)
                return Fail(failure, XML_E_MULTIPLE_ROOTS, "Only one top-level element is allowed.",
                            NodeOffset(tree, child));
            break;
        case pugi::node_declaration:
            // At the very start, the name follows "<?" and so lies at offset 2. The offset test is
            // needed beside the first-child test: the parser skips leading white space without
            // leaving a node, and an earlier declaration has already been removed, so a misplaced
            // one can still be the first child.
            if (child != tree.document.first_child() || tree.SourceOffset(child.name()) != 2)
                return Fail(failure, XML_E_MALFORMED,
                            "An XML declaration is allowed only at the very start of the document.",
                            NodeOffset(tree, child));
            if (!CheckDeclaration(tree, child, failure))
                return false;
            // Once checked, the declaration is dropped, so the finished tree holds none.
            tree.document.remove_child(child);
            break;
        case pugi::node_pcdata:
            if (!IsWhiteSpace(child.value()))
                return Fail(failure, XML_E_MALFORMED, "Text is not allowed outside the root element.",
                            NodeOffset(tree, child));
            tree.document.remove_child(child);
            break;
        case pugi::node_cdata:
            return Fail(failure, XML_E_MALFORMED, "A CDATA section is not allowed outside the root element.",
                        NodeOffset(tree, child));
        case pugi::node_doctype:
            return Fail(failure, XML_E_DTD_PROHIBITED, "A document type declaration is not allowed.",
                        NodeOffset(tree, child));
        // Comments and processing instructions beside the root are checked here, because
        // TreeChecker starts at the root element and does not reach them.
        default:
            if (!CheckMarkupNode(tree, child, failure))
                return false;
            break;
        }
        child = next;
    }
    // Nothing in the source can be pointed at for a missing root, hence the unknown offset.
    if (elements == 0)
        return Fail(failure, XML_E_NO_ROOT, "The document has no root element.", std::string_view::npos);
    return true;
}

// Scopes of xml:space and of prefixes bound to the datatypes namespace during the walk.
struct SpaceScope {
    std::size_t depth;
    bool preserve;
};

// Bindings to other namespaces are recorded too, since they must hide an outer binding of the same
// prefix. The prefix is a view into the attribute's name in the tree, not a copy.
struct PrefixScope {
    std::size_t depth;
    std::string_view prefix;
    bool isDatatypes;
};

// Walks the elements below the root once, keeping the scopes of the current path on two stacks. It
// holds references to the tree and the failure, which must both outlive it. Run expects that
// CheckTopLevel has passed.
class TreeChecker {
public:
    TreeChecker(DomTree& tree, ULONG maxDepth, SourceFailure& failure)
        : m_tree(tree), m_maxDepth(maxDepth), m_failure(failure) {}

    bool Run() {
        pugi::xml_node root;
        for (pugi::xml_node child = m_tree.document.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                root = child;
        // Document-order walk without recursion; only elements are visited.
        pugi::xml_node node = root;
        std::size_t depth = 1;
        while (node) {
            pugi::xml_node firstElement;
            if (!VisitElement(node, depth, firstElement))
                return false;
            if (firstElement) {
                node = firstElement;
                ++depth;
                continue;
            }
            pugi::xml_node next;
            // Climbs until an ancestor has a following element. In <a><b><c/></b><d/></a>, c at
            // depth 3 has no sibling, so the walk goes up to b at depth 2 and on to d, also at
            // depth 2. Stopping at the root keeps the walk inside its subtree; depth must change
            // with every step down or up, as the scope stacks depend on it.
            while (node != root && !(next = NextElementSibling(node))) {
                node = node.parent();
                --depth;
            }
            if (node == root)
                break;
            node = next;
        }
        return true;
    }

private:
    static pugi::xml_node NextElementSibling(pugi::xml_node node) {
        for (pugi::xml_node sibling = node.next_sibling(); sibling; sibling = sibling.next_sibling())
            if (sibling.type() == pugi::node_element)
                return sibling;
        return {};
    }

    static bool EndsWithLocalDt(const char* name, std::size_t& prefixLength) {
        const std::size_t length = std::strlen(name);
        // The shortest match has four characters, such as "a:dt": the prefix must not be empty.
        // The length test also keeps the comparison from starting before the string.
        if (length < 4 || std::memcmp(name + length - 3, ":dt", 3) != 0)
            return false;
        prefixLength = length - 3;
        return true;
    }

    // Checks one element; `firstElement` is its first element child, if any.
    bool VisitElement(pugi::xml_node element, std::size_t depth, pugi::xml_node& firstElement) {
        if (m_maxDepth != 0 && depth > m_maxDepth)
            return Fail(m_failure, XML_E_TOO_DEEP,
                        "The elements are nested more than " + std::to_string(m_maxDepth) + " levels deep.",
                        NodeOffset(m_tree, element));
        if (!CheckElementName(m_tree, element, m_failure))
            return false;
        // Drops the scopes of elements the walk has left. An equal depth means a preceding sibling
        // or one of its relatives on that level. In <a xml:space="preserve"><b
        // xml:space="default"> </b><c> </c></a>, reaching c removes b's entry, a's is in force
        // again, and c keeps its space.
        while (!m_spaces.empty() && m_spaces.back().depth >= depth)
            m_spaces.pop_back();
        while (!m_prefixes.empty() && m_prefixes.back().depth >= depth)
            m_prefixes.pop_back();

        // One pass over the attributes: declarations first take effect, data-type candidates
        // (names ending in ":dt") are resolved once all declarations of the element are known.
        std::size_t count = 0;
        // Candidates belong to one element; leftovers from the one before would give this element
        // a foreign data type.
        m_candidates.clear();
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            ++count;
            if (!CheckAttributeName(m_tree, attribute, m_failure))
                return false;
            const char* name = attribute.name();
            if (name[0] == 'x' && std::strncmp(name, "xml", 3) == 0) {
                if (std::strncmp(name + 3, "ns:", 3) == 0) {
                    const bool isDatatypes = std::strcmp(attribute.value(), kDatatypesNamespace) == 0;
                    m_prefixes.push_back({depth, std::string_view(name + 6), isDatatypes});
                    NoteNamespaceDeclaration(m_tree, name, attribute.value());
                    // Leaving here also keeps "xmlns:dt", which ends in ":dt" itself, out of the
                    // candidates.
                    continue;
                }
                if (std::strcmp(name + 3, ":space") == 0) {
                    // Any value other than "preserve" ends preservation for this element and its
                    // descendants.
                    m_spaces.push_back({depth, std::strcmp(attribute.value(), "preserve") == 0});
                    continue;
                }
            }
            std::size_t prefixLength = 0;
            if (EndsWithLocalDt(name, prefixLength))
                m_candidates.push_back(attribute);
        }
        if (count > 1 && !CheckDuplicates(element, count))
            return false;

        // One pass over the children.
        pugi::xml_node textNode;
        int textNodes = 0;
        pugi::xml_node child = element.first_child();
        // Only plain text is dropped; white space in a CDATA section stays. The element's own
        // xml:space already counts, since its attributes were read above. After the removal a
        // typed element is checked as if it had been written empty.
        if (child && !child.next_sibling() && child.type() == pugi::node_pcdata &&
            IsWhiteSpace(child.value()) && !(!m_spaces.empty() && m_spaces.back().preserve)) {
            // A lone white-space text is formatting, not content, unless white space is preserved.
            element.remove_child(child);
            child = pugi::xml_node();
        }
        for (; child; child = child.next_sibling()) {
            const pugi::xml_node_type type = child.type();
            if (type == pugi::node_element) {
                if (!firstElement)
                    firstElement = child;
            } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
                textNode = child;
                ++textNodes;
            } else if (!CheckMarkupNode(m_tree, child, m_failure)) {
                return false;
            }
        }

        const pugi::xml_attribute typeAttribute = ResolveDataTypeAttribute();
        if (!typeAttribute)
            return true;
        if (firstElement)
            return Fail(m_failure, XML_E_TYPED_ELEMENT_CONTENT,
                        std::string("The element '") + element.name() +
                            "' has a data type and therefore cannot hold elements.",
                        NodeOffset(m_tree, firstElement));
        return CheckTypedText(element, typeAttribute, textNode, textNodes);
    }

    bool CheckDuplicates(pugi::xml_node element, std::size_t count) {
        // Comparing all pairs needs no allocation and takes at most 120 comparisons for 16
        // attributes. Beyond that the names are sorted, which brings equal ones next to each other
        // and avoids quadratic work on elements with very many attributes.
        if (count <= 16) {
            for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
                for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
                    if (std::strcmp(a.name(), b.name()) == 0)
                        return DuplicateAttribute(b);
            return true;
        }
        std::vector<std::pair<std::string_view, pugi::xml_attribute>> names;
        names.reserve(count);
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute())
            names.emplace_back(attribute.name(), attribute);
        std::sort(names.begin(), names.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (std::size_t i = 1; i < names.size(); ++i)
            if (names[i].first == names[i - 1].first)
                return DuplicateAttribute(names[i].second);
        return true;
    }

    bool DuplicateAttribute(pugi::xml_attribute attribute) {
        return Fail(m_failure, XML_E_DUPLICATE_ATTRIBUTE,
                    std::string("The attribute '") + attribute.name() + "' appears twice on one element.",
                    m_tree.SourceOffset(attribute.name()));
    }

    // The data-type attribute among the candidates, resolved with the prefix bindings in scope; an
    // undeclared "dt" is taken as the conventional prefix of the datatypes namespace.
    pugi::xml_attribute ResolveDataTypeAttribute() const {
        for (pugi::xml_attribute attribute : m_candidates) {
            const char* name = attribute.name();
            const std::string_view prefix(name, std::strlen(name) - 3);
            bool bound = false;
            bool isDatatypes = false;
            // Searching from the back finds the innermost binding first. If an outer element binds
            // "dt" to the datatypes namespace and an inner one binds it elsewhere, "dt:dt" on the
            // inner element is an ordinary attribute.
            for (auto it = m_prefixes.rbegin(); it != m_prefixes.rend(); ++it) {
                if (it->prefix == prefix) {
                    bound = true;
                    isDatatypes = it->isDatatypes;
                    break;
                }
            }
            // The convention for "dt" applies only without any declaration in scope; one that
            // binds it to another namespace switches the convention off.
            if (isDatatypes || (!bound && prefix == "dt"))
                return attribute;
        }
        return {};
    }

    bool LookupType(const char* name, DataType& type) {
        // Documents use few type names: remember the last one.
        if (m_lastTypeName && std::strcmp(name, m_lastTypeName) == 0) {
            type = m_lastType;
            return true;
        }
        if (!LookupDataType(std::string_view(name), type))
            return false;
        // Keeps the pointer, not a copy. It points to an attribute value in the tree, which
        // outlives the checker, and the walk removes no attributes.
        m_lastTypeName = name;
        m_lastType = type;
        return true;
    }

    bool CheckTypedText(pugi::xml_node element, pugi::xml_attribute typeAttribute, pugi::xml_node textNode,
                        int textNodes) {
        DataType type{};
        if (!LookupType(typeAttribute.value(), type))
            return Fail(m_failure, XML_E_INVALID_DATATYPE,
                        std::string("The data type '") + typeAttribute.value() + "' is not supported.",
                        m_tree.SourceOffset(typeAttribute.value()));
        // Without a text node, the empty text is checked against the type, and a fault is then
        // placed at the element's start tag.
        const char* single = textNode ? textNode.value() : nullptr;
        std::string joined;
        std::string_view text = single ? std::string_view(single) : std::string_view();
        // A comment or CDATA section can split the content: 1<!--c-->2 gives two text nodes. They
        // must be judged together as one value, not piece by piece. `text` then views `joined`,
        // which therefore has to live until the message is built.
        if (textNodes > 1) {
            AppendNodeText(element, joined);
            text = joined;
        }
        if (IsValidTypedText(type, text))
            return true;
        std::string shown(text.substr(0, 64));
        if (text.size() > 64)
            shown += "...";
        const std::size_t offset = single ? m_tree.SourceOffset(single) : NodeOffset(m_tree, element);
        return Fail(m_failure, XML_E_BAD_TYPED_VALUE,
                    "The text '" + shown + "' of element '" + element.name() + "' is not a valid " +
                        typeAttribute.value() + " value.",
                    offset);
    }

    DomTree& m_tree;
    // Zero means no limit; the root element counts as level 1.
    ULONG m_maxDepth;
    SourceFailure& m_failure;
    std::vector<SpaceScope> m_spaces;
    std::vector<PrefixScope> m_prefixes;
    std::vector<pugi::xml_attribute> m_candidates;
    // Null until a first type name has been found; m_lastType has meaning only after that.
    const char* m_lastTypeName = nullptr;
    DataType m_lastType{};
};

} // namespace

std::shared_ptr<DomTree> ParseTree(PreparedText text, ULONG maxElementDepth, SourceFailure& failure) {
    auto tree = std::make_shared<DomTree>();
    // The tree takes the storage before parsing because the parsed nodes will point into it, so it
    // must live as long as the document. `text.text` is used after this move and must still point
    // to the same bytes.
    tree->sourceStorage = std::move(text.storage);
    tree->sourceText = text.text;
    tree->sourceSize = text.size;
    // The terminating NUL is passed along: pugixml replaces the last byte of its buffer with a
    // terminator, which then costs no character of the text.
    const pugi::xml_parse_result result =
        tree->document.load_buffer_inplace(text.text, text.size + 1, kParseFlags, pugi::encoding_utf8);
    if (!result) {
        HRESULT code = XML_E_MALFORMED;
        const char* reason = "";
        DescribeParseStatus(result.status, code, reason);
        Fail(failure, code, reason, static_cast<std::size_t>(result.offset));
        return nullptr;
    }
    if (!CheckTopLevel(*tree, failure))
        return nullptr;
    TreeChecker checker(*tree, maxElementDepth, failure);
    if (!checker.Run())
        return nullptr;
    // Done only after the checks, so that they see nothing but parsed nodes. On each earlier
    // return the tree is released together with its buffer, and the caller never gets a
    // half-checked document.
    tree->CreateLimbo();
    return tree;
}

} // namespace platform::xml::detail
