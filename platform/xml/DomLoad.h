// Internal to the DOM: parsing prepared text into a new tree and checking what the parser allows
// but XML or the DOM does not.
#pragma once

#include "platform/Types.h"
#include "platform/xml/DomTree.h"
#include "platform/xml/XmlSource.h"

#include <memory>

namespace platform::xml::detail {

// Parses `text` (which the tree takes over) and checks the result: one root element and no text
// beside it, an XML declaration only at the very start and in its proper form (it is not kept),
// element and attribute names that XML with namespaces allows, comments without "--", processing
// instruction targets that are names, no attribute twice on an element, elements nested at most
// `maxElementDepth` deep (0: no limit), and every element with a data type holding only text that
// is a value of that type. White-space-only text that is the only
// content of an element is dropped unless xml:space="preserve" is in force. Failures carry the
// byte offset of the fault where one is known.
std::shared_ptr<DomTree> ParseTree(PreparedText text, ULONG maxElementDepth, SourceFailure& failure);

} // namespace platform::xml::detail
