// The XML document of a set that holds one child set, the container, made one of the container's
// child sets at a time: for documents of many large sets, which are then never held whole.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "general/propertysets/WinXml.h"
#include "platform/Types.h"

#include <string>

// Opening(), then ChildText() of each child set in name order, then Closing() is, unit for unit,
// the text PropertySetToXml gives for the set {containerName: {the child sets}}, with the same
// characters replaced and the same child sets left out. When no child set gave a text,
// EmptyContainer() is the whole document instead, and NoContainer() that of a set without the
// container.
class XmlContainerText {
public:
    // Needs COM initialised on the calling thread. Raises CSException::PtrT<CSWin32Exception> where
    // PropertySetToXml raises for the root, and for a container name that the DOM refuses (which
    // PropertySetToXml would leave out).
    XmlContainerText(const char* rootName, const char* containerName, platform::DWORD depth);

    const std::u16string& Opening() const { return m_opening; }
    const std::u16string& Closing() const { return m_closing; }
    const std::u16string& EmptyContainer() const { return m_emptyContainer; }
    const std::u16string& NoContainer() const { return m_noContainer; }

    // The element of one child set; empty when it is left out. Adds what was replaced and left out
    // to `report`.
    std::u16string ChildText(const char* name, const PropertySets::PropertySet& child,
                             XmlWriteReport& report) const;

private:
    platform::DWORD m_depth;
    std::u16string m_opening;
    std::u16string m_closing;
    std::u16string m_emptyContainer;
    std::u16string m_noContainer;
};
