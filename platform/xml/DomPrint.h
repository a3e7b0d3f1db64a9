// Internal to the DOM: the text form of nodes, for the xml property and for saving.
//
// The form is pugixml's raw form (no declaration of its own, no indentation, empty elements as
// <a/>), with these differences, so that every text is well-formed XML 1.0 and reads back as it
// was: a carriage return in text is written as "&#13;" (as it stands, a reader would make it a line
// feed), and characters that XML cannot hold (control characters other than tab, line feed and
// carriage return, U+FFFE and U+FFFF) are written as U+FFFD wherever they stand. In attribute
// values "&", "<" and '"' are escaped and tab, line feed and carriage return are character
// references; in text "&", "<" and ">". A comment's "--" is written as "- -" (and a last "-" as
// "- "), a processing instruction's "?>" as "? >", and a CDATA section holding "]]>" is split in two.
#pragma once

#include "platform/xml/DomTree.h"

#include <cstddef>

namespace platform::xml::detail {

// Receives the text as UTF-8, in pieces that each hold whole characters.
class TextSink {
public:
    virtual void Write(const char* data, std::size_t size) = 0;

protected:
    ~TextSink() = default;
};

// Prints `node` (a document or fragment: its children; the limbo never) to `sink`. Returns the
// number of characters written as U+FFFD because XML cannot hold them.
std::size_t PrintNode(const DomTree& tree, pugi::xml_node node, TextSink& sink);

} // namespace platform::xml::detail
