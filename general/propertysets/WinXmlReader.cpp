#include "general/propertysets/WinXmlReader.h"

#include "general/propertysets/WinXml.h"
#include "general/propertysets/WinXmlText.h"
#include "general/propertysets/WinXmlTextReader.h"
#include "general/propertysets/WinXmlWriter.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/text/Utf.h"

using PropertySets::PropertySet;
using namespace platform;
using namespace platform::xml;

namespace {

void ReadElement(const DomElement& element, PropertySet& set, bool keepExisting);

// Every element child is read into `set`; text, comments and the like are skipped.
void ReadChildElements(DomNodeList& nodes, PropertySet& set, bool keepExisting) {
    CHECK_COM_CALL(nodes.reset());
    DomNode node;
    for (;;) {
        const HRESULT result = nodes.nextNode(&node);
        CHECK_COM_CALL(result);
        if (result == S_FALSE || !node)
            break;
        DOMNodeType type = NODE_INVALID;
        CHECK_COM_CALL(node.get_nodeType(&type));
        if (type != NODE_ELEMENT)
            continue;
        DomElement element;
        CHECK_COM_CALL(node.QueryInterface(&element));
        ReadElement(element, set, keepExisting);
    }
}

void ReadElement(const DomElement& element, PropertySet& set, bool keepExisting) {
    std::u16string tagName;
    CHECK_COM_CALL(element.get_tagName(&tagName));
    DomNodeList children;
    CHECK_COM_CALL(element.get_childNodes(&children));
    PropertySet child;
    ReadChildElements(children, child, keepExisting);
    std::string name;
    WideToUtf8Into(tagName, name);
    if (child.IsEmpty()) {
        Variant value;
        CHECK_COM_CALL(element.get_nodeTypedValue(&value));
        StoreTypedValue(set, name.c_str(), value);
    } else {
        set.SetSet(name.c_str(), child, keepExisting);
    }
}

} // namespace

PropertySet ReadDocumentElement(const DomDocument& document, bool keepExisting) {
    DomElement root;
    CHECK_COM_CALL(document.get_documentElement(&root));
    PropertySet result;
    if (!root)
        return result;
    // A document that loaded gives a set, even one whose values are all of types a set cannot hold.
    result = PropertySets::CreatePropertySet();
    ReadElement(root, result, keepExisting);
    return result;
}

namespace {

// A document loaded from a file, or a null handle when it did not load. A missing path names no
// file that could be read: like a missing file, it is no failure of the call.
DomDocument LoadFile(const char16_t* path) {
    DomDocument document = CreateDomDocument();
    if (!path || !*path)
        return DomDocument();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    CHECK_COM_CALL(document.load(Variant::Bstr(path), &loaded));
    return loaded != VARIANT_FALSE ? document : DomDocument();
}

} // namespace

void StoreTypedValue(PropertySet& set, const char* name, const Variant& typedValue) {
    const Variant& value = typedValue.Resolved();
    switch (value.vt()) {
    case VT_I1:
        set.Set(name, static_cast<std::int32_t>(value.cVal()));
        break;
    case VT_I2:
        set.Set(name, static_cast<std::int32_t>(value.iVal()));
        break;
    case VT_I4:
        set.Set(name, value.lVal());
        break;
    case VT_INT:
        set.Set(name, value.intVal());
        break;
    case VT_UI1:
        set.Set(name, value.bVal());
        break;
    case VT_UI2:
        set.Set(name, value.uiVal());
        break;
    case VT_BOOL:
        set.Set(name, value.boolVal() != 0);
        break;
    case VT_UI4:
        set.Set(name, value.ulVal());
        break;
    case VT_UINT:
        set.Set(name, value.uintVal());
        break;
    case VT_UI8:
        set.Set(name, value.ullVal());
        break;
    case VT_BSTR:
        set.Set(name, value.bstrVal().c_str());
        break;
    case VT_ARRAY | VT_UI1:
        if (const SafeArray* array = value.parray(); array && array->elementSize() == 1)
            set.SetBinary(name, array->data(), array->elementCount());
        break;
    default:
        break; // reals, dates, currency and the rest have no place in a property set
    }
}

PropertySet LoadPropertySetFromXmlFile(const char16_t* path) {
    const DomDocument document = LoadFile(path);
    return document ? ReadDocumentElement(document, false) : PropertySet();
}

PropertySet PropertySetFromXml(const std::u16string& text, const char* childName, bool keepExisting) {
    const DomDocument document = CreateDomDocument();
    // Documents in the writer's own form are read straight from the text, which is several times
    // faster and never holds the document twice; everything else goes through the DOM.
    PropertySet read;
    if (!ReadPlainXmlText(text, keepExisting, read)) {
        VARIANT_BOOL loaded = VARIANT_FALSE;
        CHECK_COM_CALL(document.loadXML(text, &loaded));
        if (loaded == VARIANT_FALSE)
            return PropertySet();
        read = ReadDocumentElement(document, keepExisting);
    }
    if (!childName)
        return read;
    PropertySet child;
    read.GetSet(childName, child);
    return child;
}

std::u16string LoadXmlTextFromFile(const char16_t* path) {
    const DomDocument document = LoadFile(path);
    std::u16string text;
    if (document)
        CHECK_COM_CALL(document.get_xml(&text));
    return text;
}
