// A single-pass reader for documents in the plain form that the writer produces, straight from the
// UTF-16 text into a property set, without building a DOM.
//
// It reads the same set that loading the text into the DOM and walking its elements gives, but only
// for documents it can read with certainty: elements with ASCII names, attributes with plain values,
// text with the predefined entities and character references, the datatypes namespace under its
// usual prefix. Anything else (comments, processing instructions, CDATA sections, an XML
// declaration, a document type declaration, other spellings, unusual characters, and every
// malformed document) makes it give up and leave the document to the DOM, which then decides what
// the document holds or why it does not load. A document it gives up on costs one partial pass.
#pragma once

#include "general/propertysets/PropertySet.h"

#include <string_view>

// True with the document in `result` (one entry, named after the root element), as the DOM reader
// would give it; false, with `result` untouched, when the document must be read through the DOM.
bool ReadPlainXmlText(std::u16string_view text, bool keepExisting, PropertySets::PropertySet& result);
