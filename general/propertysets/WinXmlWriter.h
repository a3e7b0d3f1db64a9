// The visitor that turns the entries of one property set into elements of a DOM document.
#pragma once

#include "general/propertysets/PropertyVisitor.h"
#include "general/propertysets/WinXml.h"
#include "platform/com/Variant.h"
#include "platform/xml/DomDocument.h"

#include <string>
#include <string_view>

class CWinXmlWriter : public PropertySets::IPropertyVisitor {
public:
    // Appends one element per visited entry to `parent`; child sets deeper than `depth` (or than
    // kXmlMaxChildSetLevels) are left out.
    CWinXmlWriter(const platform::xml::DomDocument& document, const platform::xml::DomNode& parent,
                  platform::DWORD depth)
        : m_document(document), m_parent(parent),
          m_depth(depth < kXmlMaxChildSetLevels ? depth : kXmlMaxChildSetLevels) {}

    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override;
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override;
    void VisitString(const char* name, const char* text) override;
    void VisitUInt64(const char* name, std::uint64_t value) override;
    void VisitInt32(const char* name, std::int32_t value) override;
    void VisitUInt32(const char* name, std::uint32_t value) override;
    void VisitSet(const char* name, PropertySets::PropertySet& child) override;

private:
    void AppendValueElement(const char* name, const platform::Variant& value, std::u16string_view dataType,
                            const char16_t* attributeName = nullptr,
                            const char16_t* attributeValue = nullptr);

    const platform::xml::DomDocument& m_document;
    const platform::xml::DomNode& m_parent;
    platform::DWORD m_depth;
    std::u16string m_name; // the element name being made, kept to reuse its buffer
};

// Builds the element `elementName` for `set` and appends it to `parent`. The set's content is built
// first, in a fragment, so a failure leaves nothing behind in `parent`.
void BuildSetElement(const PropertySets::PropertySet& set, const platform::xml::DomDocument& document,
                     const platform::xml::DomNode& parent, std::u16string_view elementName,
                     platform::DWORD depth, bool declareNamespace);

// A new DOM document holding the document of `set`.
platform::xml::DomDocument CreateSetDocument(const PropertySets::PropertySet& set, const char* rootName,
                                             platform::DWORD depth);

// A new, empty DOM document that loads synchronously.
platform::xml::DomDocument CreateDomDocument();
