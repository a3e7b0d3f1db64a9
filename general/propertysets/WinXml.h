// The XML form of a property set: writing a set tree as one document, reading documents back,
// and removing entries named by exclusion paths (also inside strings that hold such documents).
//
// The document is the root element alone, with the namespace declaration
// xmlns:dt="urn:schemas-microsoft-com:datatypes"; each entry is an element named after it, a value
// carrying its dt:dt data type and a set holding its entries' elements, all in name order, with no
// white space between elements. Every operation needs COM initialised on the calling thread.
// COM failures are raised as CSException::PtrT<CSWin32Exception>.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "platform/Types.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

// The text of the document of `set` under the root element `rootName`. Child sets deeper than
// `depth` levels are left out (0: only the top set's values; 0xFFFFFFFF: everything).
std::u16string PropertySetToXml(const PropertySets::PropertySet& set, const char* rootName,
                                platform::DWORD depth);

// Saves the document of `set` to `path` (as UTF-8 with an XML declaration), creating its folder.
// Nothing is written when the folder cannot be made.
void SavePropertySetToXmlFile(const PropertySets::PropertySet& set, const char16_t* path,
                              const char* rootName, platform::DWORD depth);

// Parses `text` and saves it to `path`, creating its folder; nothing is written when it does not parse.
void SaveXmlTextToFile(const std::u16string& text, const char16_t* path);

// True when the folder exists afterwards (it existed or was created with its missing parents).
bool EnsureFolderExists(const char16_t* path);

// The document of the file read back: a set with one entry named after the root element. A null
// set when the file cannot be read or is not well-formed.
PropertySets::PropertySet LoadPropertySetFromXmlFile(const char16_t* path);

// The document of `text` read back; with `childName`, only the child set of that name in it (null
// when there is none). `keepExisting` decides which of several sibling sets of one name is kept:
// the first (true) or the last (false). A null set when the text is not well-formed.
PropertySets::PropertySet PropertySetFromXml(const std::u16string& text, const char* childName,
                                             bool keepExisting);

// The file's document as text; empty when it cannot be read or is not well-formed.
std::u16string LoadXmlTextFromFile(const char16_t* path);

// Exclusion paths: "name" removes entries called name at every level; "A//B//name" only those that
// lie below a set B that lies below a set A.
using ExclusionPaths = std::set<std::string>;

// Removes the entries the paths name from `set` and its child sets, in place, and from documents
// held in its text values (PT_WSTRING), which are rewritten. `ancestors` names the sets that enclose
// `set`, outermost first. Returns the number of entries removed in all of these places, so that a
// document whose content loses entries only in its child sets is rewritten too.
std::size_t RemoveExcludedEntries(PropertySets::PropertySet& set, const ExclusionPaths& paths,
                                  const std::vector<std::string>& ancestors);

// Whether an entry `name` inside sets `ancestors` is one that the paths remove.
bool IsExcludedEntry(const std::string& name, const ExclusionPaths& paths,
                     const std::vector<std::string>& ancestors);
