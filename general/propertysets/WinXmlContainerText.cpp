#include "general/propertysets/WinXmlContainerText.h"

#include "general/propertysets/WinXmlText.h"
#include "general/propertysets/WinXmlTextWriter.h"
#include "general/propertysets/WinXmlWriter.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/xml/DomDocument.h"

using PropertySets::PropertySet;
using namespace platform;

XmlContainerText::XmlContainerText(const char* rootName, const char* containerName, DWORD depth)
    : m_depth(depth) {
    // As PropertySetToXml: the document is made only for its check that COM is initialised.
    CreateDomDocument();
    const std::u16string root = AnsiToWide(rootName ? rootName : "");
    const std::u16string container = AnsiToWide(containerName ? containerName : "");
    CHECK_COM_CALL(xml::CheckElementName(container));
    CHECK_COM_CALL(xml::CheckElementName(root));
    const std::u16string start = u"<" + root + std::u16string(kXmlNamespaceAttribute);
    m_noContainer = start + u"/>";
    if (depth == 0) {
        m_emptyContainer = m_noContainer; // the container lies below the depth wanted
        return;
    }
    m_opening = start + u"><" + container + u">";
    m_closing = u"</" + container + u"></" + root + u">";
    m_emptyContainer = start + u"><" + container + u"/></" + root + u">";
}

std::u16string XmlContainerText::ChildText(const char* name, const PropertySet& child,
                                           XmlWriteReport& report) const {
    if (m_depth == 0)
        return {};
    // The container's entries lie one level below the top set, with one level of depth used.
    return CWinXmlTextWriter::WriteChildSet(name, child, m_depth - 1, 1, report);
}
