/*
 * Implements the DOM document as a thin handle over a shared DocumentState: the methods are const
 * because they change that state, not the handle. A load turns its source into prepared text,
 * scans the markup, parses it into a new tree and only then swaps the tree pointer; a failure at
 * any stage swaps in an empty tree and records a parse error instead. Saving runs the other way,
 * from tree through a buffered writer to a file that is committed last. Node operations are
 * forwarded to the document's DomNode.
 */
#include "platform/xml/DomDocument.h"

#include "platform/com/ErrorInfo.h"
#include "platform/files/WholeFile.h"
#include "platform/system/LastError.h"
#include "platform/xml/DomAccess.h"
#include "platform/xml/DomLoad.h"
#include "platform/xml/DomPrint.h"
#include "platform/xml/DomTree.h"
#include "platform/xml/TextConvert.h"
#include "platform/xml/XmlName.h"
#include "platform/xml/XmlSource.h"

#include <cstring>

namespace platform::xml {

namespace detail {

// Shared by all copies of a handle. The methods use tree without a null check, so it must never be
// null: it starts as an empty tree, and loads replace it only with a parsed tree or another empty
// one. Handles to older nodes hold their own reference to the tree they came from, so replacing
// the pointer does not free their nodes.
struct DocumentState {
    std::shared_ptr<DomTree> tree = NewEmptyTree();
    VARIANT_BOOL async = VARIANT_TRUE;
    // Read only when a load parses, so a change affects the next load and not the content already
    // held.
    ULONG maxElementDepth = kDefaultMaxElementDepth;
    DomParseError parseError;
};

} // namespace detail

using detail::DocumentState;
using detail::DomTree;
using detail::NodeAccess;
using detail::ReportDomError;

namespace {

constexpr char16_t kMaxElementDepthProperty[] = u"MaxElementDepth";

// Gives a text for any code: if the system has no message for 1234, the result is "System error
// 1234."
std::string SystemMessage(DWORD code) {
    std::u16string text;
    if (!FormatSystemMessage(code, text))
        return "System error " + std::to_string(code) + ".";
    // System messages can end in line breaks. Dropping them turns "Access is denied.\r\n" into
    // "Access is denied.", which can close the sentence that the callers build around it.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.pop_back();
    std::string narrow;
    AppendUtf16AsUtf8(text, narrow);
    return narrow;
}

// The path of a load or save: a string, read through a reference if need be.
bool PathOf(const Variant& value, std::u16string& path) {
    const Variant& resolved = value.Resolved();
    if (resolved.vt() != VT_BSTR)
        return false;
    path = resolved.bstrVal();
    return true;
}

// A path that the file system can take: not empty and without NUL (which would cut it short).
bool IsUsablePath(std::string_view path) {
    return !path.empty() && path.find('\0') == std::string_view::npos;
}

// Writes the printed text to a document file through a buffer; remembers the first error.
class DocumentWriter final : public detail::TextSink {
public:
    // Keeps a reference, so the file must outlive the writer. There is no flush on destruction:
    // bytes still in the buffer reach the file only through Finish.
    explicit DocumentWriter(WholeFileWriter& file) : m_file(file) {}

    void Write(const char* data, std::size_t size) override {
        // Flushing first keeps the bytes in order, also ahead of a large block that bypasses the
        // buffer. With 65000 bytes held and 1000 arriving, 66000 exceeds 65536, so the 65000 are
        // written out and the new 1000 start the buffer again.
        if (m_used + size > sizeof m_buffer)
            Flush();
        // A block larger than the whole buffer could never be copied into it, so it goes straight
        // to the file; one of exactly 65536 bytes still fits.
        if (size > sizeof m_buffer) {
            WriteAll(data, size);
            return;
        }
        std::memcpy(m_buffer + m_used, data, size);
        m_used += size;
    }

    // ERROR_SUCCESS when everything was written, else the code of the first failure.
    DWORD Finish() {
        Flush();
        return m_error;
    }

private:
    void Flush() {
        WriteAll(m_buffer, m_used);
        // Reset even after a failed write, so that later calls always find room and cannot copy
        // past the end of the buffer.
        m_used = 0;
    }

    void WriteAll(const char* data, std::size_t size) {
        // After the first failure nothing more is written. Printing runs on to its end without
        // effect, and the code kept is that of the original cause, not of a later call.
        if (m_error == ERROR_SUCCESS && size > 0 && !m_file.Write(data, size))
            m_error = GetLastError();
    }

    WholeFileWriter& m_file;
    DWORD m_error = ERROR_SUCCESS;
    std::size_t m_used = 0;
    char m_buffer[1 << 16];
};

// Writes the document as UTF-8 in place of the file at `path` (see WholeFileWriter).
DWORD SaveTree(const DomTree& tree, const std::u16string& path) {
    // The return values below are computed before this object is destroyed, so its cleanup cannot
    // change the error code that GetLastError delivers.
    WholeFileWriter file;
    if (!file.Open(path.c_str()))
        return GetLastError();
    DocumentWriter writer(file);
    static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The size less one leaves out the terminating NUL, which must not appear in the file.
    writer.Write(kDeclaration, sizeof kDeclaration - 1);
    detail::PrintNode(tree, tree.document, writer);
    // Must come before Commit: it writes the buffered tail and reports errors from the printing.
    // On an error the function returns without committing, and the old file is not replaced.
    const DWORD error = writer.Finish();
    if (error != ERROR_SUCCESS)
        return error;
    return file.Commit() == WholeFileResult::Written ? ERROR_SUCCESS : GetLastError();
}

// A null position leaves line, linepos and filepos at 0 and srcText empty, which stands for an
// unknown position.
DomParseError MakeParseError(const SourceFailure& failure, const SourcePosition* position,
                             std::u16string_view url) {
    DomParseError error;
    error.errorCode = failure.code;
    AppendUtf8AsUtf16(failure.reason, error.reason);
    error.url.assign(url);
    if (position) {
        error.line = position->line;
        error.linepos = position->linepos;
        error.filepos = position->filepos;
        error.srcText = position->lineText;
    }
    return error;
}

// The position of a failure: known already, found in the intact prepared text, or (after the
// parser has changed the text in place) found in a fresh copy made by `prepareAgain`.
template <typename PrepareAgain>
DomParseError DescribeFailure(const SourceFailure& failure, const PreparedText* intact,
                              PrepareAgain prepareAgain, std::u16string_view url) {
    if (failure.hasPosition)
        return MakeParseError(failure, &failure.position, url);
    // An offset of npos means that the failure belongs to no place in the text, so only code and
    // reason are reported.
    if (failure.offset == std::string_view::npos)
        return MakeParseError(failure, nullptr, url);
    // The text can be missing even when the parser never ran, because preparing it may itself have
    // failed.
    if (intact && intact->text) {
        const SourcePosition position = LocateOffset(intact->view(), failure.offset);
        return MakeParseError(failure, &position, url);
    }
    // Preparing the same source again restores the text that the offset counts in. This second
    // pass costs time only on a failed parse; if it fails too, the error is reported without a
    // position.
    PreparedText again;
    if (prepareAgain(again)) {
        const SourcePosition position = LocateOffset(again.view(), failure.offset);
        return MakeParseError(failure, &position, url);
    }
    return MakeParseError(failure, nullptr, url);
}

} // namespace

// The prefix test compares the first six units, so "xmlns:a" is refused while "xmlnsa:b" is not
// caught by it.
HRESULT CheckElementName(std::u16string_view tagName) {
    if (IsQualifiedName(tagName) && tagName.substr(0, 6) != u"xmlns:")
        return S_OK;
    std::string shown;
    // At most 64 units of the name are quoted, which bounds the message when a caller passes a
    // very long text.
    AppendUtf16AsUtf8(tagName.substr(0, 64), shown);
    return ReportDomError(IID_IXMLDOMDocument, XML_E_INVALID_NAME,
                          "'" + shown + "' is not a valid XML element name.");
}

// Builds the node from the current tree on each call. A node obtained before a load therefore
// stays with the old content, while the next call gives the new one.
DomNode DomDocument::AsNode() const {
    if (!m_state)
        return DomNode();
    return NodeAccess::Make(m_state->tree, m_state->tree->document);
}

HRESULT DomDocument::get_async(VARIANT_BOOL* isAsync) const {
    ClearErrorInfo();
    if (!m_state || !isAsync)
        return E_POINTER;
    *isAsync = m_state->async;
    return S_OK;
}

HRESULT DomDocument::put_async(VARIANT_BOOL isAsync) const {
    ClearErrorInfo();
    if (!m_state)
        return E_POINTER;
    // Any non-zero input is stored as VARIANT_TRUE, so a caller that passes 1 reads back -1.
    m_state->async = isAsync ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT DomDocument::createElement(std::u16string_view tagName, DomElement* element) const {
    ClearErrorInfo();
    if (!m_state || !element)
        return E_POINTER;
    if (const HRESULT check = CheckElementName(tagName); FAILED(check))
        return check;
    DomTree& tree = *m_state->tree;
    std::string& name = detail::Scratch();
    AppendUtf16AsUtf8(tagName, name);
    // New elements are parked under limbo, a holding node in the same tree, because a pugixml node
    // cannot exist without a parent. They stay there until they are appended elsewhere.
    pugi::xml_node node = tree.limbo.append_child(pugi::node_element);
    // pugixml copies the name, so the node does not depend on the per-thread scratch buffer, which
    // the next conversion overwrites.
    node.set_name(name.c_str());
    *element = NodeAccess::MakeAs<DomElement>(m_state->tree, node);
    return S_OK;
}

HRESULT DomDocument::createDocumentFragment(DomDocumentFragment* fragment) const {
    ClearErrorInfo();
    if (!m_state || !fragment)
        return E_POINTER;
    DomTree& tree = *m_state->tree;
    // A fragment is represented by an element with a reserved name, parked under limbo like any
    // unattached element.
    pugi::xml_node node = tree.limbo.append_child(pugi::node_element);
    node.set_name(detail::kFragmentName);
    *fragment = NodeAccess::MakeAs<DomDocumentFragment>(m_state->tree, node);
    return S_OK;
}

HRESULT DomDocument::get_documentElement(DomElement* element) const {
    ClearErrorInfo();
    if (!m_state || !element)
        return E_POINTER;
    const DomTree& tree = *m_state->tree;
    for (pugi::xml_node child : tree.document.children()) {
        // The limbo node may sit among the document's children and is itself an element, so it has
        // to be skipped or it could be returned as the root. Comments and other node types are
        // passed over by the type test.
        if (child.type() == pugi::node_element && !tree.IsLimbo(child)) {
            *element = NodeAccess::MakeAs<DomElement>(m_state->tree, child);
            return S_OK;
        }
    }
    *element = DomElement();
    return S_FALSE;
}

HRESULT DomDocument::get_nodeType(DOMNodeType* type) const {
    ClearErrorInfo();
    if (!m_state || !type)
        return E_POINTER;
    *type = NODE_DOCUMENT;
    return S_OK;
}

HRESULT DomDocument::get_childNodes(DomNodeList* list) const {
    // Clears no error information and checks no pointer here; an empty handle simply forwards to
    // an empty DomNode.
    return AsNode().get_childNodes(list);
}

HRESULT DomDocument::appendChild(const DomNode& newChild, DomNode* outNewChild) const {
    return AsNode().appendChild(newChild, outNewChild);
}

HRESULT DomDocument::get_xml(std::u16string* xml) const {
    return AsNode().get_xml(xml);
}

HRESULT DomDocument::loadXML(std::u16string_view xml, VARIANT_BOOL* isSuccessful) const {
    ClearErrorInfo();
    if (!m_state || !isSuccessful)
        return E_POINTER;
    PreparedText prepared;
    SourceFailure failure;
    std::shared_ptr<DomTree> tree;
    // Tells whether prepared still holds the unmodified text. It is cleared before the text is
    // moved into the parser, which changes it in place; after that a position can be found only in
    // a fresh copy.
    bool intact = true;
    // The order matters: scanning needs the prepared text, and parsing starts only when the scan
    // has passed. Whichever step fails first fills in failure, and tree stays null.
    if (PrepareUtf16Text(xml, prepared, failure) && ScanMarkup(prepared.view(), false, failure)) {
        intact = false;
        tree = detail::ParseTree(std::move(prepared), m_state->maxElementDepth, failure);
    }
    if (tree) {
        m_state->tree = std::move(tree);
        m_state->parseError = DomParseError();
        *isSuccessful = VARIANT_TRUE;
        return S_OK;
    }
    m_state->parseError = DescribeFailure(
        failure, intact ? &prepared : nullptr,
        [xml](PreparedText& again) {
            // The first failure is the one being described, so whatever this second preparation
            // reports is dropped.
            SourceFailure ignored;
            return PrepareUtf16Text(xml, again, ignored);
        },
        u"");
    m_state->tree = detail::NewEmptyTree();
    *isSuccessful = VARIANT_FALSE;
    return S_FALSE;
}

HRESULT DomDocument::load(const Variant& source, VARIANT_BOOL* isSuccessful) const {
    ClearErrorInfo();
    if (!m_state || !isSuccessful)
        return E_POINTER;
    std::u16string path;
    if (!PathOf(source, path))
        return ReportDomError(IID_IXMLDOMDocument, E_INVALIDARG,
                              u"The source to load must be a file path (a string).");
    std::string narrowPath;
    AppendUtf16AsUtf8(path, narrowPath);

    // Common end of all failed loads: the error is recorded, the previous content is replaced by
    // an empty tree, and S_FALSE is returned. A source that is not a string never gets here, so it
    // leaves the content and the last parse error untouched.
    const auto fail = [this, isSuccessful](DomParseError error) {
        m_state->parseError = std::move(error);
        m_state->tree = detail::NewEmptyTree();
        *isSuccessful = VARIANT_FALSE;
        return S_FALSE;
    };

    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    // An unusable path never reaches the file system; it is given ERROR_INVALID_NAME and then
    // handled like any read error.
    const DWORD error =
        IsUsablePath(narrowPath) ? ReadWholeFile(path.c_str(), bytes, size) : ERROR_INVALID_NAME;
    if (error != ERROR_SUCCESS) {
        DomParseError parseError;
        parseError.errorCode = HRESULT_FROM_WIN32(error);
        AppendUtf8AsUtf16("The file could not be read: " + SystemMessage(error), parseError.reason);
        parseError.url = path;
        return fail(std::move(parseError));
    }

    PreparedText prepared;
    SourceFailure failure;
    std::shared_ptr<DomTree> tree;
    bool intact = true;
    if (PrepareFileBytes(std::move(bytes), size, prepared, failure) &&
        ScanMarkup(prepared.view(), !prepared.verified, failure)) {
        intact = false;
        tree = detail::ParseTree(std::move(prepared), m_state->maxElementDepth, failure);
    }
    if (!tree) {
        return fail(DescribeFailure(
            failure, intact ? &prepared : nullptr,
            [&path](PreparedText& again) {
                // The bytes first read were moved into the prepared text and then into the parser,
                // so the file has to be read again to locate the offset.
                std::unique_ptr<char[]> copy;
                std::size_t copySize = 0;
                SourceFailure ignored;
                return ReadWholeFile(path.c_str(), copy, copySize) == ERROR_SUCCESS &&
                       PrepareFileBytes(std::move(copy), copySize, again, ignored);
            },
            path));
    }
    m_state->tree = std::move(tree);
    m_state->parseError = DomParseError();
    *isSuccessful = VARIANT_TRUE;
    return S_OK;
}

HRESULT DomDocument::save(const Variant& destination) const {
    ClearErrorInfo();
    if (!m_state)
        return E_POINTER;
    std::u16string path;
    if (!PathOf(destination, path))
        return ReportDomError(IID_IXMLDOMDocument, E_INVALIDARG, u"The destination must be a file path.");
    std::string narrowPath;
    AppendUtf16AsUtf8(path, narrowPath);
    if (!IsUsablePath(narrowPath))
        return ReportDomError(IID_IXMLDOMDocument, E_INVALIDARG,
                              u"The destination is not a usable file path.");
    // Only the tree is read here; a failed save changes neither the content nor the recorded parse
    // error.
    const DWORD code = SaveTree(*m_state->tree, path);
    if (code == ERROR_SUCCESS)
        return S_OK;
    return ReportDomError(IID_IXMLDOMDocument, HRESULT_FROM_WIN32(code),
                          "The document could not be saved to '" + narrowPath + "': " + SystemMessage(code));
}

HRESULT DomDocument::get_parseError(DomParseError* parseError) const {
    ClearErrorInfo();
    if (!m_state || !parseError)
        return E_POINTER;
    *parseError = m_state->parseError;
    return S_OK;
}

HRESULT DomDocument::setProperty(std::u16string_view name, const Variant& value) const {
    ClearErrorInfo();
    if (!m_state)
        return E_POINTER;
    if (name != kMaxElementDepthProperty)
        return ReportDomError(IID_IXMLDOMDocument, E_INVALIDARG, u"The property is not supported.");
    const Variant& v = value.Resolved();
    // A signed 64-bit value holds every accepted type without loss, from a negative VT_I1 to a
    // VT_UI4 of 4294967295. The initial -1 doubles as the mark for an unsupported type, so a
    // string such as "12" and a VT_I4 of -5 are refused by the same test below.
    std::int64_t depth = -1;
    switch (v.vt()) {
    case VT_I1:
        depth = v.cVal();
        break;
    case VT_I2:
        depth = v.iVal();
        break;
    case VT_I4:
        depth = v.lVal();
        break;
    case VT_INT:
        depth = v.intVal();
        break;
    case VT_UI1:
        depth = v.bVal();
        break;
    case VT_UI2:
        depth = v.uiVal();
        break;
    case VT_UI4:
        depth = v.ulVal();
        break;
    case VT_UINT:
        depth = v.uintVal();
        break;
    default:
        break;
    }
    if (depth < 0)
        return ReportDomError(IID_IXMLDOMDocument, E_INVALIDARG,
                              u"MaxElementDepth must be a non-negative integer.");
    // The cast loses nothing: depth is not negative, and the widest accepted types have 32 bits.
    m_state->maxElementDepth = static_cast<ULONG>(depth);
    return S_OK;
}

HRESULT DomDocument::getProperty(std::u16string_view name, Variant* value) const {
    ClearErrorInfo();
    if (!m_state || !value)
        return E_POINTER;
    if (name != kMaxElementDepthProperty)
        return ReportDomError(IID_IXMLDOMDocument, E_INVALIDARG, u"The property is not supported.");
    *value = Variant::I4(static_cast<std::int32_t>(std::min<ULONG>(m_state->maxElementDepth, 0x7FFFFFFF)));
    return S_OK;
}

} // namespace platform::xml

namespace platform {

// The checks run in a fixed order, so an unknown class is reported even on a thread without COM.
// The handle is changed only on success: it then refers to a new document, while other copies of
// it keep the earlier one.
HRESULT CoCreateInstance(const CLSID& clsid, std::nullptr_t, DWORD context, xml::DomDocument* document) {
    ClearErrorInfo();
    if (!document)
        return E_POINTER;
    if (clsid != CLSID_DOMDocument || (context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    if (!IsComInitialized())
        return CO_E_NOTINITIALIZED;
    document->m_state = std::make_shared<xml::detail::DocumentState>();
    return S_OK;
}

} // namespace platform
