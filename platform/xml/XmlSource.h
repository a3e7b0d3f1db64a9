// Turning XML input into the UTF-8 text that the parser reads, and checking it first.
//
// Input is either UTF-16 text (loading from a string) or the bytes of a file. A file is UTF-16
// (little- or big-endian) when it starts with a byte-order mark or with "<" as a 16-bit unit, UTF-8
// when it starts with the UTF-8 byte-order mark, and otherwise 8-bit text in the encoding that its
// XML declaration names: UTF-8 (also when none is named), US-ASCII or ISO-8859-1. Other encodings
// are refused. The prepared text is UTF-8 without byte-order mark, followed by one NUL byte.
//
// Preparing the text refuses characters that XML cannot hold as they stand: NUL and the other
// control characters but tab, line feed and carriage return, lone surrogates, U+FFFE and U+FFFF.
// Before parsing, ScanMarkup refuses what the parser would otherwise let through silently: invalid
// UTF-8, a second byte-order mark, "]]>" in text, document type declarations (so no DTD, external
// entity or entity expansion is ever processed), references to entities other than the five
// predefined ones, and character references to NUL, surrogates, U+FFFE, U+FFFF or beyond
// U+10FFFF. Character references to other control characters are accepted: earlier versions of
// the DOM wrote such characters that way.
#pragma once

#include "platform/Types.h"
#include "platform/com/HResult.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform::xml {

struct SourcePosition {
    LONG line = 0;    // 1-based
    LONG linepos = 0; // 1-based, in UTF-16 units
    LONG filepos = 0; // 0-based, in UTF-16 units from the start of the text (after any byte-order mark)
    std::u16string lineText; // the line of the text that holds the position (at most 160 units)
};

struct SourceFailure {
    HRESULT code = S_OK;
    std::string reason;                          // UTF-8, one sentence
    std::size_t offset = std::string_view::npos; // byte offset into the prepared text, when known
    bool hasPosition = false;                    // position already known (set where offset is not)
    SourcePosition position;
};

struct PreparedText {
    std::unique_ptr<char[]> storage;
    char* text = nullptr;  // the UTF-8 text, inside storage
    std::size_t size = 0;  // bytes before the terminating NUL
    bool verified = false; // known to be valid UTF-8 without NUL (made by a conversion)

    std::string_view view() const { return {text, size}; }
};

// UTF-16 text in the machine's byte order; a leading U+FEFF is skipped.
bool PrepareUtf16Text(std::u16string_view text, PreparedText& out, SourceFailure& failure);

// The bytes of a file. `bytes` must have room for size + 1 bytes; when the file is UTF-8 already,
// it becomes the prepared text's storage without a copy.
bool PrepareFileBytes(std::unique_ptr<char[]> bytes, std::size_t size, PreparedText& out,
                      SourceFailure& failure);

// `validateUtf8`: also check that the text is valid UTF-8 without NUL (text converted from UTF-16
// by the functions above already is).
bool ScanMarkup(std::string_view text, bool validateUtf8, SourceFailure& failure);

// The position of a byte offset of prepared text.
SourcePosition LocateOffset(std::string_view text, std::size_t offset);

} // namespace platform::xml
