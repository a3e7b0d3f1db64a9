// The steps of reading a document through the DOM, shared with the reader that works on the text.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "platform/com/Variant.h"
#include "platform/xml/DomDocument.h"

// The document's root element read as the only entry of a new set.
PropertySets::PropertySet ReadDocumentElement(const platform::xml::DomDocument& document, bool keepExisting);

// Stores a typed value of the DOM under `name`, as the type the variant's kind maps to; kinds that
// have no place in a property set (reals, dates, currency and the like) store nothing.
void StoreTypedValue(PropertySets::PropertySet& set, const char* name, const platform::Variant& typedValue);
