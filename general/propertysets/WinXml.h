// The XML form of a property set: writing a set tree as one document, reading documents back,
// and removing entries named by exclusion paths (also inside strings that hold such documents).
//
// The document is the root element alone, with the namespace declaration
// xmlns:dt="urn:schemas-microsoft-com:datatypes"; each entry is an element named after it, a value
// carrying its dt:dt data type and a set holding its entries' elements, all in name order, with no
// white space between elements. Every operation needs COM initialised on the calling thread.
// COM failures are raised as CSException::PtrT<CSWin32Exception>.
//
// Every document written is well-formed XML 1.0: a carriage return in a text is written as "&#13;"
// so that it reads back, and characters that XML cannot hold (control characters other than tab,
// line feed and carriage return, U+FFFE, U+FFFF, lone surrogates) are written as U+FFFD. Readers
// still take the character references "&#1;" to "&#31;" that earlier versions wrote.
//
// Documents nest at most kXmlMaxElementDepth elements deep, the root included: deeper ones do not
// load, and the writer leaves out child sets more than kXmlMaxChildSetLevels below the top set (the
// values of the deepest then stand at the last level), as it leaves out a child set it cannot write.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "platform/Types.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

inline constexpr platform::DWORD kXmlMaxElementDepth = 1024;
inline constexpr platform::DWORD kXmlMaxChildSetLevels = kXmlMaxElementDepth - 2;

// The text of the document of `set` under the root element `rootName`. Child sets deeper than
// `depth` levels are left out (0: only the top set's values; 0xFFFFFFFF: everything).
std::u16string PropertySetToXml(const PropertySets::PropertySet& set, const char* rootName,
                                platform::DWORD depth);

// What writing a document did besides the text.
struct XmlWriteReport {
    std::size_t replacedCharacters = 0; // characters XML cannot hold, written as U+FFFD
    std::size_t leftOutSets = 0;        // child sets left out: not writable, or nested too deep
};

// The same text, with what was replaced or left out counted in `report`.
std::u16string PropertySetToXml(const PropertySets::PropertySet& set, const char* rootName,
                                platform::DWORD depth, XmlWriteReport& report);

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
// document whose content loses entries only in its child sets is rewritten too. A text value whose
// document does not load, or could not be written again without losing more than the removed
// entries, is left as it was and adds nothing to the count; the other entries are filtered all the
// same.
std::size_t RemoveExcludedEntries(PropertySets::PropertySet& set, const ExclusionPaths& paths,
                                  const std::vector<std::string>& ancestors);

// Whether an entry `name` inside sets `ancestors` is one that the paths remove.
bool IsExcludedEntry(const std::string& name, const ExclusionPaths& paths,
                     const std::vector<std::string>& ancestors);
