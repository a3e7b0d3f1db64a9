// Reading a document file a part at a time, for the commands that never need all of a big inventory
// at once. The elements above a chosen level are walked as they come; each element at that level,
// and each value above it, is read whole into a set of its own, handed on and dropped before the
// next is read. The file is read in pieces, so that only the element being read is in memory.
//
// Only files in the plain form that inventories are written in are read this way: UTF-16
// little-endian (with or without a byte-order mark) starting with the root element, the elements
// above the level with plain names and no attributes (the root may declare the datatypes prefix),
// nothing but white space between them, and the entries of every set in name order; and only
// files that have a size (no FIFO, pipe or device, which could not give their text again). Every
// other file, and every damaged one, makes the stream stop, and the caller reads the file whole
// (LoadDocument), which then gives the document or names its fault with its line and column. What
// the stream hands on is what reading the file whole gives: each part is read by the same reader.
#pragma once

#include "general/propertysets/PropertySet.h"

#include <cstddef>
#include <string>

// Receives the parts of a document in the order of the document set: each set's entries in name
// order, a set's entries between its BeginSet and EndSet.
class DocumentSink {
public:
    virtual ~DocumentSink() = default;
    // The element `name` at `level` (0: the root) holds elements: its entries follow.
    virtual void BeginSet(const std::string& name, std::size_t level) = 0;
    virtual void EndSet(std::size_t level) = 0;
    // An entry at `level` read whole: `entry` holds it as its only entry, the way LoadDocument
    // gives a document.
    virtual void Entry(const PropertySets::PropertySet& entry, std::size_t level) = 0;
};

inline constexpr std::size_t kDocumentStreamPieceBytes = 1 << 20;

// The level of an inventory's printer records: PrintersInfo/Printers/Printer0000.
inline constexpr std::size_t kInventoryRecordLevel = 2;

// Streams the file `path` to `sink`, reading the elements at `wholeLevel` (and the values above
// it) whole, the file `pieceBytes` at a time. True when the whole document reached the sink; false
// when the file must be read whole instead (see above): it cannot be read, is not in that form, is
// not well-formed, or has a name twice or out of order in a set. The sink may then have received a
// part of the document, which it must drop. What the sink throws goes through.
bool StreamDocumentFile(const std::string& path, std::size_t wholeLevel, DocumentSink& sink,
                        std::size_t pieceBytes = kDocumentStreamPieceBytes);
