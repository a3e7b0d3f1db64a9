// The XML DOM document (the DOMDocument class), on pugixml.
//
// A document is made with CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, &document) on a
// thread where COM is initialised. DomDocument is a handle: copies refer to the same document, and
// loading through one copy is seen by all. Nodes made by the document keep the content they were
// made in alive: after a load they belong to the previous content, and appending them to the new
// one is refused (XML_E_WRONG_DOCUMENT).
//
// Loading (loadXML from UTF-16 text, load from a file in UTF-16 or UTF-8, with or without
// byte-order mark) never reads a DTD or an external entity and expands no entity: a document with
// a document type declaration is refused, and only the five predefined entities and character
// references are understood. Elements may nest at most MaxElementDepth levels (setProperty;
// 1024 unless changed, 0 for no limit). A document that does not load leaves the document empty;
// get_parseError then tells the reason and the position. Loading is always synchronous; the async
// property is kept only to be read back.
//
// Text forms: get_xml gives the whole document with no XML declaration, no indentation and no line
// break after the root element. save writes the document to a file as UTF-8 with an XML
// declaration that says so. Both are well-formed XML whatever the nodes hold: a carriage return in
// text is written as "&#13;", and characters that XML cannot hold as U+FFFD (DomPrint.h).
#pragma once

#include "platform/com/Apartment.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"
#include "platform/xml/DomIds.h"
#include "platform/xml/DomNode.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
namespace xml {
class DomDocument;
}
HRESULT CoCreateInstance(const CLSID& clsid, std::nullptr_t outer, DWORD context, xml::DomDocument* document);
} // namespace platform

namespace platform::xml {

namespace detail {
struct DocumentState;
}

// Why the last load failed. errorCode is S_OK after a successful load. Positions are in UTF-16
// units of the loaded text: line and linepos from 1, filepos from 0; 0 when not known.
struct DomParseError {
    HRESULT errorCode = S_OK;
    std::u16string reason;  // one sentence
    std::u16string srcText; // the line of the text that holds the fault
    std::u16string url;     // the file given to load; empty for loadXML
    LONG line = 0;
    LONG linepos = 0;
    LONG filepos = 0;
};

inline constexpr ULONG kDefaultMaxElementDepth = 1024;

class DomDocument {
public:
    DomDocument() = default;

    explicit operator bool() const { return m_state != nullptr; }
    // The document node (for appendChild, childNodes, xml and the other node operations).
    DomNode AsNode() const;
    operator DomNode() const { return AsNode(); }

    HRESULT get_async(VARIANT_BOOL* isAsync) const;
    HRESULT put_async(VARIANT_BOOL isAsync) const;

    // A new element outside the tree. The name must be a qualified XML name whose prefix is not
    // "xmlns" (XML_E_INVALID_NAME otherwise).
    HRESULT createElement(std::u16string_view tagName, DomElement* element) const;
    HRESULT createDocumentFragment(DomDocumentFragment* fragment) const;
    // The root element; S_FALSE with a null handle when there is none.
    HRESULT get_documentElement(DomElement* element) const;

    HRESULT get_nodeType(DOMNodeType* type) const;
    HRESULT get_childNodes(DomNodeList* list) const;
    HRESULT appendChild(const DomNode& newChild, DomNode* outNewChild) const;
    HRESULT get_xml(std::u16string* xml) const;

    // S_OK and VARIANT_TRUE when the text loaded; S_FALSE and VARIANT_FALSE when it did not (the
    // reason is in get_parseError). A leading U+FEFF is skipped.
    HRESULT loadXML(std::u16string_view xml, VARIANT_BOOL* isSuccessful) const;
    // `source` is the file's path (VT_BSTR, by reference or not); other types give E_INVALIDARG.
    // A file that cannot be read (an empty path included) is a failed load like a malformed one
    // (S_FALSE), with the system's error as the parse error's code.
    HRESULT load(const Variant& source, VARIANT_BOOL* isSuccessful) const;
    // `destination` is a file path (VT_BSTR). The file is written under a temporary name and then
    // put in place, so a failed save leaves an existing file as it was. The folder must exist. An
    // empty path, or one holding NUL, gives E_INVALIDARG.
    HRESULT save(const Variant& destination) const;
    HRESULT get_parseError(DomParseError* parseError) const;

    // "MaxElementDepth": a non-negative integer (0 means no limit).
    HRESULT setProperty(std::u16string_view name, const Variant& value) const;
    HRESULT getProperty(std::u16string_view name, Variant* value) const;

private:
    friend HRESULT platform::CoCreateInstance(const CLSID& clsid, std::nullptr_t outer, DWORD context,
                                              DomDocument* document);

    std::shared_ptr<detail::DocumentState> m_state;
};

// The check that createElement makes of a tag name: a qualified XML name whose prefix is not
// "xmlns". S_OK, or XML_E_INVALID_NAME with the thread's error information set exactly as a refused
// createElement sets it; the error information is not touched on success. For code that writes
// element text without a document and must refuse the names a document refuses, in the same way.
HRESULT CheckElementName(std::u16string_view tagName);

} // namespace platform::xml

namespace platform {

// Creates a DOM document. REGDB_E_CLASSNOTREG for any class but CLSID_DOMDocument or a context
// without CLSCTX_INPROC_SERVER; CO_E_NOTINITIALIZED when COM is not initialised on the calling
// thread; E_POINTER for a null output.
HRESULT CoCreateInstance(const CLSID& clsid, std::nullptr_t outer, DWORD context, xml::DomDocument* document);

} // namespace platform
