// Nodes of the XML DOM: handles to the nodes of one document.
//
// A handle is a small value: copying it copies a reference to the same node, and every handle
// keeps its document alive, so a node handle stays usable after the document handle is gone (as a
// reference-counted DOM interface would). A default-constructed handle is null: its operations
// return E_POINTER. Operations follow the DOM calls they are named after and return an HRESULT;
// a failure leaves the thread's error information (GetErrorInfo) with a description. Output
// arguments are written only on success, except that a "no such node" answer (S_FALSE) empties
// the output handle.
//
// Nodes are created by the document (DomDocument::createElement, createDocumentFragment) outside
// the tree and are placed with appendChild, which moves a node from wherever it is; appending a
// document fragment moves the fragment's children, in their order, and leaves it empty. Nodes are
// never destroyed before their document: a node that leaves the tree stays valid, outside it.
//
// Text forms: an element with a data type (put_dataType, the dt:dt attribute) holds the text form
// of its typed value (DataType.h); get_nodeTypedValue reads that text back as a typed value.
#pragma once

#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

#include <memory>
#include <string>
#include <string_view>

namespace pugi {
struct xml_node_struct;
}

namespace platform::xml {

namespace detail {
struct DomTree;
struct NodeAccess;
} // namespace detail

enum DOMNodeType : int {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

class DomElement;
class DomDocumentFragment;
class DomNodeList;

class DomNode {
public:
    DomNode() = default;

    explicit operator bool() const { return m_node != nullptr; }
    // Same node of the same document.
    friend bool operator==(const DomNode& a, const DomNode& b) { return a.m_node == b.m_node; }

    HRESULT get_nodeType(DOMNodeType* type) const;
    // The tag name of an element, the target of a processing instruction, otherwise "#text",
    // "#cdata-section", "#comment", "#document" or "#document-fragment".
    HRESULT get_nodeName(std::u16string* name) const;
    // S_FALSE with a null handle when there is none (a node outside the tree has no parent).
    HRESULT get_parentNode(DomNode* parent) const;
    HRESULT get_firstChild(DomNode* child) const;
    HRESULT get_nextSibling(DomNode* sibling) const;
    HRESULT hasChildNodes(VARIANT_BOOL* hasChildren) const;
    HRESULT get_childNodes(DomNodeList* list) const;

    // Appends `newChild` (moved from wherever it is) as the last child; `outNewChild` may be null.
    // Refused: a node of another document (XML_E_WRONG_DOCUMENT); a document node, this node or
    // one of its ancestors, a second root element or text at the top of a document, a child of a
    // node that cannot have children (XML_E_HIERARCHY); an element under an element that has a data
    // type (XML_E_TYPED_ELEMENT_CONTENT). A refused fragment moves none of its children.
    HRESULT appendChild(const DomNode& newChild, DomNode* outNewChild) const;

    // The text of all text and CDATA descendants, concatenated as they stand.
    HRESULT get_text(std::u16string* text) const;
    // The node as XML text: no XML declaration, no indentation or line breaks, empty elements in
    // the short form <a/>, "&", "<" and ">" escaped in text, "&", "<" and '"' in attribute values;
    // a carriage return in text as "&#13;", characters that XML cannot hold as U+FFFD.
    HRESULT get_xml(std::u16string* xml) const;

    // VT_BSTR with the data type's name, or VT_NULL and S_FALSE when the element has none.
    HRESULT get_dataType(Variant* typeName) const;
    // Elements only. Refuses names that are no data type (XML_E_INVALID_DATATYPE), elements that
    // hold elements (XML_E_TYPED_ELEMENT_CONTENT) and elements whose present text is not a value
    // of the type (DISP_E_TYPEMISMATCH). The attribute dt:dt is placed before all others.
    HRESULT put_dataType(std::u16string_view typeName) const;
    // The typed value of the element's text (VT_BSTR of the text when it has no data type);
    // DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when the text is no value of the type.
    HRESULT get_nodeTypedValue(Variant* value) const;
    // Elements only: replaces the element's content with the text form of `value` (converted to
    // the element's data type, or the value's own text form when it has none). An empty text
    // leaves the element empty. Text holding a NUL character is refused (E_INVALIDARG).
    HRESULT put_nodeTypedValue(const Variant& value) const;

    // The element (or fragment) behind this node; E_NOINTERFACE when it is another kind of node.
    HRESULT QueryInterface(DomElement* element) const;
    HRESULT QueryInterface(DomDocumentFragment* fragment) const;

protected:
    friend struct detail::NodeAccess;

    std::shared_ptr<detail::DomTree> m_tree;
    pugi::xml_node_struct* m_node = nullptr;
};

class DomElement : public DomNode {
public:
    HRESULT get_tagName(std::u16string* tagName) const;
    // VT_BSTR with the value, or VT_NULL and S_FALSE when the element has no such attribute.
    HRESULT getAttribute(std::u16string_view name, Variant* value) const;
    // Sets (or adds, after the present ones) the attribute; the value is given as text or in the
    // text form of its type. The name must be a qualified XML name (XML_E_INVALID_NAME).
    HRESULT setAttribute(std::u16string_view name, const Variant& value) const;
    // S_FALSE when there was no such attribute.
    HRESULT removeAttribute(std::u16string_view name) const;
};

class DomDocumentFragment : public DomNode {};

// The children of a node, read in document order with nextNode (or by index). The list follows
// the node: children added later are seen, as in a live DOM list.
class DomNodeList {
public:
    DomNodeList() = default;

    HRESULT get_length(LONG* length) const;
    // S_FALSE with a null handle when the index is out of range.
    HRESULT get_item(LONG index, DomNode* node) const;
    // The next child, or S_FALSE with a null handle after the last one.
    HRESULT nextNode(DomNode* node);
    // Starts nextNode again at the first child.
    HRESULT reset();

private:
    friend struct detail::NodeAccess;

    std::shared_ptr<detail::DomTree> m_tree;
    pugi::xml_node_struct* m_parent = nullptr;
    pugi::xml_node_struct* m_next = nullptr;
};

} // namespace platform::xml
