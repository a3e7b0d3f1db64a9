#include "general/propertysets/WinXmlWriter.h"

#include "general/propertysets/WinXml.h"
#include "general/propertysets/WinXmlText.h"
#include "general/propertysets/WinXmlTextWriter.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/com/Apartment.h"
#include "platform/com/SafeArray.h"
#include "platform/files/File.h"
#include "platform/files/Path.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"
#include "platform/xml/DomIds.h"

#include <algorithm>

using PropertySets::PropertySet;
using namespace platform;
using namespace platform::xml;

namespace {

constexpr char16_t kDataTypeNamespace[] = u"urn:schemas-microsoft-com:datatypes";

static_assert(kXmlMaxElementDepth == kDefaultMaxElementDepth,
              "the writer and the DOM reader must agree on how deep documents nest");

} // namespace

void CWinXmlWriter::AppendValueElement(const char* name, const Variant& value, std::u16string_view dataType,
                                       const char16_t* attributeName, const char16_t* attributeValue) {
    DomElement element;
    AnsiToWideInto(name, m_name);
    CHECK_COM_CALL(m_document.createElement(m_name, &element));
    CHECK_COM_CALL(element.put_dataType(dataType));
    CHECK_COM_CALL(element.put_nodeTypedValue(value));
    if (attributeName && attributeValue)
        CHECK_COM_CALL(element.setAttribute(attributeName, Variant::Bstr(attributeValue)));
    CHECK_COM_CALL(m_parent.appendChild(element, nullptr));
}

void CWinXmlWriter::VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) {
    SafeArray bytes;
    CHECK_COM_CALL(SafeArray::FromBytes(std::span<const BYTE>(data, length), &bytes));
    AppendValueElement(name, Variant::Array(std::move(bytes)), u"bin.base64");
}

void CWinXmlWriter::VisitWString(const char* name, const char16_t* text, bool preserveSpace) {
    if (preserveSpace)
        AppendValueElement(name, Variant::Bstr(text), u"string", u"xml:space", u"preserve");
    else
        AppendValueElement(name, Variant::Bstr(text), u"string");
}

void CWinXmlWriter::VisitString(const char* name, const char* text) {
    std::u16string wide;
    AnsiToWideInto(text, wide);
    AppendValueElement(name, Variant::Bstr(std::move(wide)), u"string");
}

void CWinXmlWriter::VisitUInt64(const char* name, std::uint64_t value) {
    AppendValueElement(name, Variant::UI8(value), u"ui8");
}

void CWinXmlWriter::VisitInt32(const char* name, std::int32_t value) {
    AppendValueElement(name, Variant::I4(value), u"i4");
}

void CWinXmlWriter::VisitUInt32(const char* name, std::uint32_t value) {
    AppendValueElement(name, Variant::UI4(value), u"ui4");
}

void CWinXmlWriter::VisitSet(const char* name, PropertySet& child) {
    if (m_depth == 0)
        return;
    try {
        std::u16string elementName;
        AnsiToWideInto(name, elementName);
        BuildSetElement(child, m_document, m_parent, elementName, m_depth - 1, false);
    } catch (CSException::PtrT<CSWin32Exception>) {
        // The child set that could not be built is left out; its siblings are written.
    }
}

void BuildSetElement(const PropertySet& set, const DomDocument& document, const DomNode& parent,
                     std::u16string_view elementName, DWORD depth, bool declareNamespace) {
    DomDocumentFragment fragment;
    CHECK_COM_CALL(document.createDocumentFragment(&fragment));
    CWinXmlWriter writer(document, fragment, depth);
    set.Accept(writer);
    DomElement element;
    CHECK_COM_CALL(document.createElement(elementName, &element));
    if (declareNamespace)
        CHECK_COM_CALL(element.setAttribute(u"xmlns:dt", Variant::Bstr(kDataTypeNamespace)));
    CHECK_COM_CALL(element.appendChild(fragment, nullptr));
    CHECK_COM_CALL(parent.appendChild(element, nullptr));
}

DomDocument CreateDomDocument() {
    DomDocument document;
    CHECK_COM_CALL(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, &document));
    CHECK_COM_CALL(document.put_async(VARIANT_FALSE));
    return document;
}

DomDocument CreateSetDocument(const PropertySet& set, const char* rootName, DWORD depth) {
    DomDocument document = CreateDomDocument();
    // A missing root name is an empty one, which no element can have: the build fails as for any
    // other name that is no XML name. Child sets deeper than documents may nest are left out.
    BuildSetElement(set, document, document, AnsiToWide(rootName ? rootName : ""),
                    std::min(depth, kXmlMaxChildSetLevels), true);
    return document;
}

// The text is written directly rather than read from a built document: the same text, unit for
// unit, in a fraction of the time and memory.
std::u16string PropertySetToXml(const PropertySet& set, const char* rootName, DWORD depth) {
    XmlWriteReport report;
    return CWinXmlTextWriter::Write(set, rootName, depth, report);
}

std::u16string PropertySetToXml(const PropertySet& set, const char* rootName, DWORD depth,
                                XmlWriteReport& report) {
    return CWinXmlTextWriter::Write(set, rootName, depth, report);
}

namespace {

// Makes sure the folder of a file path exists: the text before its last separator, or nothing without
// one.
// Paths on this platform may be longer than the 260 units of the original folder buffer, so the
// folder part is not cut or refused for its length; the file system decides.
bool EnsureFolderOfFile(const std::u16string& path) {
    const std::size_t slash = FindLastPathSeparator(path);
    if (slash == std::u16string::npos || slash < PathRootLength(path))
        return true; // the current folder, or a root folder
    return EnsureFolderExists(path.substr(0, slash).c_str());
}

bool IsFolder(const char16_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

void SavePropertySetToXmlFile(const PropertySet& set, const char16_t* path, const char* rootName,
                              DWORD depth) {
    const std::u16string target = path ? path : u"";
    if (!EnsureFolderOfFile(target))
        return;
    const DomDocument document = CreateSetDocument(set, rootName, depth);
    CHECK_COM_CALL(document.save(Variant::Bstr(target)));
}

void SaveXmlTextToFile(const std::u16string& text, const char16_t* path) {
    const std::u16string target = path ? path : u"";
    if (!EnsureFolderOfFile(target))
        return;
    const DomDocument document = CreateDomDocument();
    VARIANT_BOOL parsed = VARIANT_FALSE;
    CHECK_COM_CALL(document.loadXML(text, &parsed));
    if (parsed == VARIANT_FALSE)
        return;
    CHECK_COM_CALL(document.save(Variant::Bstr(target)));
}

bool EnsureFolderExists(const char16_t* path) {
    if (!path || !*path)
        return false;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::u16string parent = path;
    const std::size_t slash = FindLastPathSeparator(parent);
    // A name without a separator lies in the current folder, which exists: it is created like any
    // other, so that "true" always means the folder is there. A path that starts at a root ("/",
    // "C:\") has that root as its last parent.
    if (slash != std::u16string::npos) {
        const std::size_t root = PathRootLength(parent);
        parent.resize(slash < root ? root : slash);
        if (!EnsureFolderExists(parent.c_str()))
            return false;
    }
    if (CreateDirectoryW(path, nullptr))
        return true;
    // "a/b/" names the folder its parent step has just made, and another process may have made the
    // folder since the check above: either way it is there now, which is what the caller asked.
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && IsFolder(path))
        return true;
    SetLastError(error);
    return false;
}
