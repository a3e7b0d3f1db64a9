// Internal to the DOM: the tree that document, node and list handles share.
//
// One DomTree holds one pugixml document. Besides the document's own content its top level holds
// one hidden element, the limbo: nodes that were created but not yet inserted live there, and so do
// document fragments (hidden elements named "#document-fragment") and nodes that were taken out of
// the tree. Nothing is ever freed before the whole tree is, so every handle stays valid for as long
// as it exists. The limbo is left out of every walk, list and text the DOM hands out.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace platform::xml::detail {

inline constexpr char kLimboName[] = "#limbo";
inline constexpr char kFragmentName[] = "#document-fragment";

struct DomTree {
    DomTree() = default;
    DomTree(const DomTree&) = delete;
    DomTree& operator=(const DomTree&) = delete;

    // The text the document was parsed from: pugixml parses in place and keeps pointers into it.
    std::unique_ptr<char[]> sourceStorage;
    const char* sourceText = nullptr; // inside sourceStorage
    std::size_t sourceSize = 0;
    pugi::xml_document document;
    pugi::xml_node limbo;
    // True while "dt" is the only prefix bound to the datatypes namespace and is never bound to
    // another one: then the data-type attribute is simply the attribute named "dt:dt".
    bool plainDatatypePrefix = true;

    // Adds the limbo; called once the document's own content is in place (parsing replaces
    // everything the document held).
    void CreateLimbo();
    bool IsLimbo(pugi::xml_node node) const { return node == limbo; }
    bool IsFragment(pugi::xml_node node) const;
    bool IsDocument(pugi::xml_node node) const { return node == document; }
    // Offset of a pointer into the source text, or npos when the pointer lies elsewhere.
    std::size_t SourceOffset(const char* pointer) const;
};

// A new document without content (with its limbo).
std::shared_ptr<DomTree> NewEmptyTree();

// The data-type attribute of an element (the attribute "dt" of the datatypes namespace), or an
// empty attribute.
pugi::xml_attribute FindDataTypeAttribute(const DomTree& tree, pugi::xml_node element);

// Records what an xmlns:prefix declaration does to the tree's plainDatatypePrefix.
void NoteNamespaceDeclaration(DomTree& tree, std::string_view attributeName, std::string_view value);

// Installs the thread's error information for a failed DOM call and returns `result`.
HRESULT ReportDomError(const GUID& iid, HRESULT result, std::u16string_view description);
HRESULT ReportDomError(const GUID& iid, HRESULT result, std::string_view descriptionUtf8);

// The UTF-16 text of a node as the DOM serialises it (no indentation, no XML declaration).
std::u16string SerializeNode(const DomTree& tree, pugi::xml_node node);

// The concatenated text of all text and CDATA sections below (or of) a node.
void AppendNodeText(pugi::xml_node node, std::string& out);

} // namespace platform::xml::detail
