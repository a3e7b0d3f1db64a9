/*
 * Carries out the DOM operations on nodes, elements and child lists over a pugixml tree. A handle
 * pairs a shared pointer to the tree, which keeps the content alive, with a raw node pointer into
 * it. Public methods clear the thread's error information, answer a null handle with E_POINTER,
 * then check before they change the tree. Nodes without a parent in the DOM are stored in a hidden
 * element, the limbo, which the navigation helpers skip. Text is gathered in one scratch buffer
 * per thread, so two uses of it must not overlap.
 */
#include "platform/xml/DomNode.h"

#include "platform/com/ErrorInfo.h"
#include "platform/xml/DataType.h"
#include "platform/xml/DomAccess.h"
#include "platform/xml/DomIds.h"
#include "platform/xml/DomTree.h"
#include "platform/xml/TextConvert.h"
#include "platform/xml/XmlName.h"

#include <cstring>

namespace platform::xml {

using detail::DomTree;
using detail::NodeAccess;
using detail::ReportDomError;

namespace detail {

// A fragment is stored as a pugixml element, so testing for node_element does not tell the two
// apart. Code that must not treat a fragment as an element has to ask here.
DOMNodeType NodeTypeOf(const DomTree& tree, pugi::xml_node node) {
    switch (node.type()) {
    case pugi::node_element:
        return tree.IsFragment(node) ? NODE_DOCUMENT_FRAGMENT : NODE_ELEMENT;
    case pugi::node_document:
        return NODE_DOCUMENT;
    case pugi::node_pcdata:
        return NODE_TEXT;
    case pugi::node_cdata:
        return NODE_CDATA_SECTION;
    case pugi::node_comment:
        return NODE_COMMENT;
    case pugi::node_pi:
    case pugi::node_declaration:
        return NODE_PROCESSING_INSTRUCTION;
    case pugi::node_doctype:
        return NODE_DOCUMENT_TYPE;
    default:
        return NODE_INVALID;
    }
}

// Hands out the same string on every call in a thread, emptied but with its memory kept. A second
// call wipes what the first caller gathered, so finish with the text before calling anything that
// uses it too.
std::string& Scratch() {
    thread_local std::string scratch;
    scratch.clear();
    return scratch;
}

// Gives memory above 1 << 20 = 1,048,576 bytes back, which clear() alone would not do. It may
// empty the string, so it has to come after the last read of the text.
void ReleaseLargeScratch(std::string& scratch) {
    if (scratch.capacity() > (std::size_t{1} << 20))
        std::string().swap(scratch);
}

std::u16string ToWide(std::string_view utf8) {
    std::u16string wide;
    AppendUtf8AsUtf16(utf8, wide);
    return wide;
}

} // namespace detail

using detail::NodeTypeOf;
using detail::Scratch;
using detail::ToWide;

namespace {

// Picks the interface named as the source in an error report. Text, comments and the other kinds
// fall back to the plain node interface.
const GUID& InterfaceOf(const DomTree& tree, pugi::xml_node node) {
    switch (NodeTypeOf(tree, node)) {
    case NODE_ELEMENT:
        return IID_IXMLDOMElement;
    case NODE_DOCUMENT:
        return IID_IXMLDOMDocument;
    case NODE_DOCUMENT_FRAGMENT:
        return IID_IXMLDOMDocumentFragment;
    default:
        return IID_IXMLDOMNode;
    }
}

// The first child that the DOM shows (the limbo at the top of the document is hidden).
pugi::xml_node FirstVisibleChild(const DomTree& tree, pugi::xml_node node) {
    pugi::xml_node child = node.first_child();
    // One step is enough because a tree has a single limbo. When nothing follows it, the result is
    // a null node.
    if (child && tree.IsLimbo(child))
        child = child.next_sibling();
    return child;
}

pugi::xml_node NextVisibleSibling(const DomTree& tree, pugi::xml_node node) {
    // Nodes in the limbo lie side by side for storage alone. Without this test, two unrelated new
    // elements would appear to be siblings.
    if (tree.IsLimbo(node.parent()))
        return {}; // nodes outside the tree have no siblings
    pugi::xml_node sibling = node.next_sibling();
    if (sibling && tree.IsLimbo(sibling))
        sibling = sibling.next_sibling();
    return sibling;
}

// Looks at direct children and goes no deeper, which suffices for asking whether an element may
// take a data type.
bool HasElementChild(pugi::xml_node node) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            return true;
    return false;
}

// pugixml keeps its strings NUL-terminated, so a NUL inside a text would cut off whatever follows
// it.
bool ContainsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Moves every child of `element` out of the tree (into the limbo): handles to them stay valid.
void DetachChildren(DomTree& tree, pugi::xml_node element) {
    // Moving a child takes it out of `element`, so the first child is asked for again until none
    // is left. Deleting the nodes instead would leave the handles of callers pointing at freed
    // memory.
    while (pugi::xml_node child = element.first_child())
        tree.limbo.append_move(child);
}

std::string NarrowName(std::u16string_view name) {
    std::string narrow;
    AppendUtf16AsUtf8(name, narrow);
    return narrow;
}

// Checks that `child` may be appended to `parent`; a fragment's children are checked one by one.
HRESULT CheckInsertion(const DomTree& tree, pugi::xml_node parent, pugi::xml_node child) {
    // Changes nothing itself; a refusal sets the error information and leaves both parent and
    // child where they were.
    const DOMNodeType parentType = NodeTypeOf(tree, parent);
    const GUID& iid = InterfaceOf(tree, parent);
    if (parentType != NODE_DOCUMENT && parentType != NODE_ELEMENT && parentType != NODE_DOCUMENT_FRAGMENT)
        return ReportDomError(iid, XML_E_HIERARCHY, u"A node of this type cannot have children.");
    const DOMNodeType childType = NodeTypeOf(tree, child);
    if (childType == NODE_DOCUMENT)
        return ReportDomError(iid, XML_E_HIERARCHY, u"A document cannot be inserted into a node.");

    // Looked up once, outside the lambda, because the answer is the same for each child of a
    // fragment.
    const bool typedParent = parentType == NODE_ELEMENT && FindDataTypeAttribute(tree, parent);
    int newElements = 0;
    const auto check = [&](pugi::xml_node item) {
        // Starts at the parent itself, so an element can be appended neither to itself nor to its
        // own descendants, which would cut a loop off from the tree.
        for (pugi::xml_node ancestor = parent; ancestor; ancestor = ancestor.parent())
            if (ancestor == item)
                return ReportDomError(iid, XML_E_HIERARCHY, u"A node cannot be inserted below itself.");
        const pugi::xml_node_type type = item.type();
        if (type == pugi::node_element && typedParent)
            return ReportDomError(iid, XML_E_TYPED_ELEMENT_CONTENT,
                                  u"An element with a data type cannot hold elements.");
        if (parentType == NODE_DOCUMENT) {
            if (type == pugi::node_pcdata || type == pugi::node_cdata)
                return ReportDomError(iid, XML_E_HIERARCHY, u"Text is not allowed at the top of a document.");
            // An element already at the top is merely being moved to the end, so it does not count
            // as new and the root may be appended to its document again.
            if (type == pugi::node_element && item.parent() != parent)
                ++newElements;
        }
        return S_OK;
    };
    // The fragment's children are all checked before appendChild moves the first one, so a bad
    // item cannot leave the fragment half inserted. An empty fragment passes.
    if (childType == NODE_DOCUMENT_FRAGMENT) {
        for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling())
            if (const HRESULT hr = check(item); FAILED(hr))
                return hr;
    } else if (const HRESULT hr = check(child); FAILED(hr)) {
        return hr;
    }
    if (parentType == NODE_DOCUMENT && newElements > 0) {
        int present = 0;
        // The limbo is passed over, since it is not a root element. A document with a root refuses
        // another because 1 + 1 > 1, and an empty one refuses a fragment with two elements because
        // 0 + 2 > 1.
        for (pugi::xml_node top : parent.children())
            if (top.type() == pugi::node_element && !tree.IsLimbo(top))
                ++present;
        if (present + newElements > 1)
            return ReportDomError(iid, XML_E_HIERARCHY,
                                  u"Only one top-level element is allowed in a document.");
    }
    return S_OK;
}

} // namespace

// The list is a view and not a snapshot: it holds the tree, the parent and the next child to hand
// out, and reads the children when asked. Later changes below the parent therefore show in it.
DomNodeList detail::NodeAccess::MakeList(const std::shared_ptr<DomTree>& tree, pugi::xml_node parent) {
    DomNodeList list;
    list.m_tree = tree;
    list.m_parent = parent.internal_object();
    list.m_next = FirstVisibleChild(*tree, parent).internal_object();
    return list;
}

// ---- DomNode ----

HRESULT DomNode::get_nodeType(DOMNodeType* type) const {
    ClearErrorInfo();
    if (!m_node || !type)
        return E_POINTER;
    *type = NodeTypeOf(*m_tree, pugi::xml_node(m_node));
    return S_OK;
}

HRESULT DomNode::get_nodeName(std::u16string* name) const {
    ClearErrorInfo();
    if (!m_node || !name)
        return E_POINTER;
    const pugi::xml_node node(m_node);
    // Switching on the DOM type and not on pugixml's keeps the name of the element that stores a
    // fragment from being shown.
    switch (NodeTypeOf(*m_tree, node)) {
    case NODE_ELEMENT:
    case NODE_PROCESSING_INSTRUCTION:
        *name = ToWide(node.name());
        break;
    case NODE_TEXT:
        *name = u"#text";
        break;
    case NODE_CDATA_SECTION:
        *name = u"#cdata-section";
        break;
    case NODE_COMMENT:
        *name = u"#comment";
        break;
    case NODE_DOCUMENT:
        *name = u"#document";
        break;
    case NODE_DOCUMENT_FRAGMENT:
        *name = u"#document-fragment";
        break;
    // Kinds without a name of their own here give an empty string and still succeed.
    default:
        name->clear();
        break;
    }
    return S_OK;
}

HRESULT DomNode::get_parentNode(DomNode* parent) const {
    ClearErrorInfo();
    if (!m_node || !parent)
        return E_POINTER;
    const pugi::xml_node up = pugi::xml_node(m_node).parent();
    // A node in the limbo has a parent in storage but none in the DOM. It is answered like the
    // document node: S_FALSE and a null handle.
    if (!up || m_tree->IsLimbo(up)) {
        *parent = DomNode();
        return S_FALSE;
    }
    *parent = NodeAccess::Make(m_tree, up);
    return S_OK;
}

HRESULT DomNode::get_firstChild(DomNode* child) const {
    ClearErrorInfo();
    if (!m_node || !child)
        return E_POINTER;
    // Uses the same helper as hasChildNodes and the lists, so a document whose sole child is the
    // limbo has no first child.
    const pugi::xml_node first = FirstVisibleChild(*m_tree, pugi::xml_node(m_node));
    *child = first ? NodeAccess::Make(m_tree, first) : DomNode();
    return first ? S_OK : S_FALSE;
}

HRESULT DomNode::get_nextSibling(DomNode* sibling) const {
    ClearErrorInfo();
    if (!m_node || !sibling)
        return E_POINTER;
    const pugi::xml_node next = NextVisibleSibling(*m_tree, pugi::xml_node(m_node));
    *sibling = next ? NodeAccess::Make(m_tree, next) : DomNode();
    return next ? S_OK : S_FALSE;
}

HRESULT DomNode::hasChildNodes(VARIANT_BOOL* hasChildren) const {
    ClearErrorInfo();
    if (!m_node || !hasChildren)
        return E_POINTER;
    const bool any = FirstVisibleChild(*m_tree, pugi::xml_node(m_node));
    *hasChildren = any ? VARIANT_TRUE : VARIANT_FALSE;
    return any ? S_OK : S_FALSE;
}

HRESULT DomNode::get_childNodes(DomNodeList* list) const {
    ClearErrorInfo();
    if (!m_node || !list)
        return E_POINTER;
    *list = NodeAccess::MakeList(m_tree, pugi::xml_node(m_node));
    return S_OK;
}

HRESULT DomNode::appendChild(const DomNode& newChild, DomNode* outNewChild) const {
    ClearErrorInfo();
    if (!m_node)
        return E_POINTER;
    const pugi::xml_node parent(m_node);
    if (!newChild.m_node)
        return ReportDomError(InterfaceOf(*m_tree, parent), E_INVALIDARG, u"The node to append is null.");
    // Compares the trees and not the nodes, as pugixml moves nodes just within one document.
    if (newChild.m_tree != m_tree)
        return ReportDomError(InterfaceOf(*m_tree, parent), XML_E_WRONG_DOCUMENT,
                              u"The node to append belongs to another document.");
    const pugi::xml_node child(newChild.m_node);
    // Done before the first move, so a refused insertion leaves the tree unchanged.
    const HRESULT check = CheckInsertion(*m_tree, parent, child);
    if (FAILED(check))
        return check;

    pugi::xml_node mutableParent = parent;
    if (NodeTypeOf(*m_tree, child) == NODE_DOCUMENT_FRAGMENT) {
        // A fragment is replaced by its children. Taking the first child afresh keeps their order,
        // where stepping from a moved item would lead on into its new parent.
        while (pugi::xml_node item = child.first_child())
            if (!mutableParent.append_move(item))
                return ReportDomError(InterfaceOf(*m_tree, parent), E_FAIL, u"The node could not be moved.");
    } else if (!mutableParent.append_move(child)) {
        return ReportDomError(InterfaceOf(*m_tree, parent), E_FAIL, u"The node could not be moved.");
    }
    // The output is optional. For a fragment it receives the fragment's own handle, whose children
    // have just moved to the parent.
    if (outNewChild)
        *outNewChild = newChild;
    return S_OK;
}

HRESULT DomNode::get_text(std::u16string* text) const {
    ClearErrorInfo();
    if (!m_node || !text)
        return E_POINTER;
    const pugi::xml_node node(m_node);
    const pugi::xml_node_type type = node.type();
    // These two carry their text in the node's own value. Other kinds go through AppendNodeText,
    // which gathers the text into the scratch buffer.
    if (type == pugi::node_comment || type == pugi::node_pi) {
        *text = ToWide(node.value());
        return S_OK;
    }
    std::string& scratch = Scratch();
    // The order counts: the text is converted into the caller's string before the scratch buffer
    // may be emptied.
    detail::AppendNodeText(node, scratch);
    *text = ToWide(scratch);
    detail::ReleaseLargeScratch(scratch);
    return S_OK;
}

HRESULT DomNode::get_xml(std::u16string* xml) const {
    ClearErrorInfo();
    if (!m_node || !xml)
        return E_POINTER;
    *xml = detail::SerializeNode(*m_tree, pugi::xml_node(m_node));
    return S_OK;
}

HRESULT DomNode::get_dataType(Variant* typeName) const {
    ClearErrorInfo();
    if (!m_node || !typeName)
        return E_POINTER;
    const pugi::xml_node node(m_node);
    // Elements alone are searched; a text or comment node gets the null attribute and so S_FALSE
    // with a Null variant.
    const pugi::xml_attribute attribute =
        node.type() == pugi::node_element ? FindDataTypeAttribute(*m_tree, node) : pugi::xml_attribute();
    if (!attribute) {
        *typeName = Variant::Null();
        return S_FALSE;
    }
    *typeName = Variant::Bstr(ToWide(attribute.value()));
    return S_OK;
}

HRESULT DomNode::put_dataType(std::u16string_view typeName) const {
    ClearErrorInfo();
    if (!m_node)
        return E_POINTER;
    pugi::xml_node node(m_node);
    // Asks for the DOM type because a fragment would pass a test for pugixml's element kind.
    if (NodeTypeOf(*m_tree, node) != NODE_ELEMENT)
        return ReportDomError(IID_IXMLDOMNode, E_FAIL, u"Only elements carry a data type.");
    DataType type{};
    // The name, the children and the text are tested before the attribute is written, so a refused
    // type leaves the element with the one it had.
    if (!LookupDataType(typeName, type))
        return ReportDomError(IID_IXMLDOMElement, XML_E_INVALID_DATATYPE,
                              "The data type '" + NarrowName(typeName) + "' is not supported.");
    if (HasElementChild(node))
        return ReportDomError(IID_IXMLDOMElement, XML_E_TYPED_ELEMENT_CONTENT,
                              u"An element that holds elements cannot have a data type.");
    // An element without children takes a type unchecked, so a new element can be typed first and
    // given its value afterwards.
    if (node.first_child()) {
        std::string& scratch = Scratch();
        detail::AppendNodeText(node, scratch);
        // The answer is saved before the buffer is released, since the release may empty the text
        // being tested.
        const bool valid = IsValidTypedText(type, scratch);
        detail::ReleaseLargeScratch(scratch);
        if (!valid)
            return ReportDomError(IID_IXMLDOMElement, DISP_E_TYPEMISMATCH,
                                  std::string("The element's text is not a valid ") + DataTypeName(type) +
                                      " value.");
    }
    // An existing data-type attribute is reused whatever its prefix. Without one, "dt:dt" is put
    // in front of the others; the loader takes that name for a data type even where the prefix
    // "dt" is not declared.
    pugi::xml_attribute attribute = FindDataTypeAttribute(*m_tree, node);
    if (!attribute)
        attribute = node.prepend_attribute("dt:dt");
    // Writes the type's own name from DataTypeName and not the caller's spelling.
    attribute.set_value(DataTypeName(type));
    return S_OK;
}

HRESULT DomNode::get_nodeTypedValue(Variant* value) const {
    ClearErrorInfo();
    if (!m_node || !value)
        return E_POINTER;
    const pugi::xml_node node(m_node);
    const pugi::xml_node_type kind = node.type();
    if (kind == pugi::node_comment || kind == pugi::node_pi) {
        *value = Variant::Bstr(ToWide(node.value()));
        return S_OK;
    }
    std::string& text = Scratch();
    detail::AppendNodeText(node, text);
    const pugi::xml_attribute attribute =
        kind == pugi::node_element ? FindDataTypeAttribute(*m_tree, node) : pugi::xml_attribute();
    // Without a data type the value is simply the text as a string, even when it looks like a
    // number.
    if (!attribute) {
        *value = Variant::Bstr(ToWide(text));
        detail::ReleaseLargeScratch(text);
        return S_OK;
    }
    DataType type{};
    // Can fail on a tree that loaded well, because setAttribute writes a data-type attribute
    // without checking its value.
    if (!LookupDataType(std::string_view(attribute.value()), type))
        return ReportDomError(IID_IXMLDOMElement, XML_E_INVALID_DATATYPE,
                              std::string("The data type '") + attribute.value() + "' is not supported.");
    // Converted into a local first, so a text that does not fit the type leaves the caller's
    // variant as it was.
    Variant result;
    const HRESULT hr = TypedTextToVariant(type, text, result);
    detail::ReleaseLargeScratch(text);
    if (FAILED(hr))
        return ReportDomError(IID_IXMLDOMElement, hr,
                              std::string("The element's text is not a valid ") + DataTypeName(type) +
                                  " value.");
    *value = std::move(result);
    return S_OK;
}

HRESULT DomNode::put_nodeTypedValue(const Variant& value) const {
    ClearErrorInfo();
    if (!m_node)
        return E_POINTER;
    pugi::xml_node node(m_node);
    if (NodeTypeOf(*m_tree, node) != NODE_ELEMENT)
        return ReportDomError(IID_IXMLDOMNode, E_FAIL, u"Only elements take a typed value.");
    const pugi::xml_attribute attribute = FindDataTypeAttribute(*m_tree, node);
    std::string& text = Scratch();
    HRESULT hr = S_OK;
    DataType type{};
    // An untyped element takes the value's general text form. With a type, the value must be
    // convertible to that type and is written in its form.
    if (!attribute) {
        hr = VariantToText(value, text);
    } else if (!LookupDataType(std::string_view(attribute.value()), type)) {
        return ReportDomError(IID_IXMLDOMElement, XML_E_INVALID_DATATYPE,
                              std::string("The data type '") + attribute.value() + "' is not supported.");
    } else {
        hr = VariantToTypedText(type, value, text);
    }
    // Overflow gets a sentence of its own, so the user can tell a value that is too large from one
    // of the wrong kind. The element still has its old content at this point.
    if (FAILED(hr)) {
        // `type` was looked up only if there is an attribute; otherwise the message speaks of
        // "text".
        const std::string target = attribute ? std::string(DataTypeName(type)) : std::string("text");
        return ReportDomError(IID_IXMLDOMElement, hr,
                              hr == DISP_E_OVERFLOW ? "The value is out of the range of " + target + "."
                                                    : "The value cannot be written as " + target + ".");
    }
    if (ContainsNul(text))
        return ReportDomError(IID_IXMLDOMElement, E_INVALIDARG,
                              u"The text holds a NUL character, which XML cannot carry.");
    // Reached once the new text is known to be good. The old children, comments included, go to
    // the limbo, so handles to them keep working but no longer show a parent.
    DetachChildren(*m_tree, node);
    // An empty value creates no text node, so the element ends up without children and
    // hasChildNodes answers S_FALSE.
    if (!text.empty())
        node.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
    detail::ReleaseLargeScratch(text);
    return S_OK;
}

HRESULT DomNode::QueryInterface(DomElement* element) const {
    ClearErrorInfo();
    if (!m_node || !element)
        return E_POINTER;
    // Guards the methods of DomElement, which use the node as an element without testing it again.
    // On refusal the output is left untouched.
    if (NodeTypeOf(*m_tree, pugi::xml_node(m_node)) != NODE_ELEMENT)
        return E_NOINTERFACE;
    *element = NodeAccess::MakeAs<DomElement>(m_tree, pugi::xml_node(m_node));
    return S_OK;
}

HRESULT DomNode::QueryInterface(DomDocumentFragment* fragment) const {
    ClearErrorInfo();
    if (!m_node || !fragment)
        return E_POINTER;
    // Refuses ordinary elements, although both are the same kind of node in pugixml.
    if (NodeTypeOf(*m_tree, pugi::xml_node(m_node)) != NODE_DOCUMENT_FRAGMENT)
        return E_NOINTERFACE;
    *fragment = NodeAccess::MakeAs<DomDocumentFragment>(m_tree, pugi::xml_node(m_node));
    return S_OK;
}

// ---- DomElement ----

HRESULT DomElement::get_tagName(std::u16string* tagName) const {
    ClearErrorInfo();
    if (!m_node || !tagName)
        return E_POINTER;
    *tagName = ToWide(pugi::xml_node(m_node).name());
    return S_OK;
}

HRESULT DomElement::getAttribute(std::u16string_view name, Variant* value) const {
    ClearErrorInfo();
    if (!m_node || !value)
        return E_POINTER;
    const std::string narrow = NarrowName(name);
    const pugi::xml_attribute attribute = pugi::xml_node(m_node).attribute(narrow.c_str());
    // A missing attribute gives S_FALSE and a Null variant; one that is present but empty gives
    // S_OK and an empty string.
    if (!attribute) {
        *value = Variant::Null();
        return S_FALSE;
    }
    *value = Variant::Bstr(ToWide(attribute.value()));
    return S_OK;
}

HRESULT DomElement::setAttribute(std::u16string_view name, const Variant& value) const {
    ClearErrorInfo();
    if (!m_node)
        return E_POINTER;
    // Checked first because the name is written as it stands, and a space or "<" in it would spoil
    // the saved XML.
    if (!IsQualifiedName(name))
        return ReportDomError(IID_IXMLDOMElement, XML_E_INVALID_NAME,
                              "'" + NarrowName(name) + "' is not a valid XML attribute name.");
    std::string text;
    const HRESULT hr = VariantToText(value, text);
    if (FAILED(hr))
        return ReportDomError(IID_IXMLDOMElement, hr, u"The attribute value cannot be written as text.");
    if (ContainsNul(text))
        return ReportDomError(IID_IXMLDOMElement, E_INVALIDARG,
                              u"The attribute value holds a NUL character, which XML cannot carry.");
    const std::string narrow = NarrowName(name);
    pugi::xml_node node(m_node);
    // An attribute of that name is overwritten in place and keeps its position; a new one goes to
    // the end. Setting a name twice therefore cannot make a duplicate.
    pugi::xml_attribute attribute = node.attribute(narrow.c_str());
    if (!attribute)
        attribute = node.append_attribute(narrow.c_str());
    attribute.set_value(text.data(), text.size());
    // An attribute such as "xmlns:p" binds a prefix, so the tree is told here just as it is during
    // a load.
    detail::NoteNamespaceDeclaration(*m_tree, narrow, text);
    return S_OK;
}

HRESULT DomElement::removeAttribute(std::u16string_view name) const {
    ClearErrorInfo();
    if (!m_node)
        return E_POINTER;
    const std::string narrow = NarrowName(name);
    // Removing an attribute that is not there is no error: it gives S_FALSE and changes nothing.
    return pugi::xml_node(m_node).remove_attribute(narrow.c_str()) ? S_OK : S_FALSE;
}

// ---- DomNodeList ----

HRESULT DomNodeList::get_length(LONG* length) const {
    ClearErrorInfo();
    if (!m_parent || !length)
        return E_POINTER;
    // Counted anew on each call, as the list is live. The cost grows with the number of children,
    // so a loop should not ask for the length at every turn.
    LONG count = 0;
    for (pugi::xml_node child = FirstVisibleChild(*m_tree, pugi::xml_node(m_parent)); child;
         child = NextVisibleSibling(*m_tree, child))
        ++count;
    *length = count;
    return S_OK;
}

HRESULT DomNodeList::get_item(LONG index, DomNode* node) const {
    ClearErrorInfo();
    if (!m_parent || !node)
        return E_POINTER;
    // Walks from the first child each time, so fetching n children by index takes about n * n / 2
    // steps. nextNode takes one step a call.
    pugi::xml_node child = FirstVisibleChild(*m_tree, pugi::xml_node(m_parent));
    for (LONG i = 0; child && i < index; ++i)
        child = NextVisibleSibling(*m_tree, child);
    // A negative index skips the loop and is caught here, together with an index past the end:
    // with three children, 3 gives S_FALSE and a null handle.
    if (index < 0 || !child) {
        *node = DomNode();
        return S_FALSE;
    }
    *node = NodeAccess::Make(m_tree, child);
    return S_OK;
}

HRESULT DomNodeList::nextNode(DomNode* node) {
    ClearErrorInfo();
    if (!m_parent || !node)
        return E_POINTER;
    // The end is not an error. The list stays there, even if children are appended later, until
    // reset is called.
    if (!m_next) {
        *node = DomNode();
        return S_FALSE;
    }
    const pugi::xml_node current(m_next);
    *node = NodeAccess::Make(m_tree, current);
    // The next child is fixed before the caller gets to use the current one, so the returned node
    // may be moved elsewhere without breaking the loop. If the stored next child is itself moved,
    // the walk goes on from its new place.
    m_next = NextVisibleSibling(*m_tree, current).internal_object();
    return S_OK;
}

HRESULT DomNodeList::reset() {
    ClearErrorInfo();
    if (!m_parent)
        return E_POINTER;
    // Reads the first child again, so nodes appended or moved since the list was made are taken
    // into account.
    m_next = FirstVisibleChild(*m_tree, pugi::xml_node(m_parent)).internal_object();
    return S_OK;
}

} // namespace platform::xml
