// The JSON text that `propset show` prints for a document (PropsetJson.h gives its form), made
// either from the whole document or from its parts as a DocumentStream hands them on; both give
// the same text, byte for byte.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "tools/propset/DocumentStream.h"

#include <cstddef>
#include <string>
#include <vector>

// The text of the whole document, with two spaces of indent per level; bytes that are no UTF-8
// are written as U+FFFD.
std::string DocumentJsonText(const PropertySets::PropertySet& document);

// Makes the same text as the parts come, each entry read whole written once it comes, straight from
// its set (without building the JSON tree). The text is kept in pieces, so that it never has to be
// moved to grow.
class DocumentJsonWriter : public DocumentSink {
public:
    DocumentJsonWriter();

    void BeginSet(const std::string& name, std::size_t level) override;
    void EndSet(std::size_t level) override;
    void Entry(const PropertySets::PropertySet& entry, std::size_t level) override;

    // Closes the text once the whole document has come, and gives it, piece after piece.
    const std::vector<std::string>& Finish();

private:
    // Starts a member of the object at `level` (0: the document's own object).
    void BeginMember(std::size_t level);
    // Starts a new piece when the current one is full.
    void EndPart();

    std::vector<std::string> m_pieces;
    std::string m_out;             // the current piece
    std::vector<bool> m_hasMember; // per open object, whether a member was written in it
};
