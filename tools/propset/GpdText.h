// Reading the GPD fragments of an inventory: their lines, the options of a paper-size fragment and
// the PAIR(x, y) values of their keywords. Shared by the fragment checks and the report.
//
// White space is the ASCII set (space, tab, line feed, carriage return, form feed, vertical tab)
// and digits are 0 to 9 only, so that a fragment reads the same to every tool that checks it.
#pragma once

#include "tools/propset/WholeNumber.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GpdPair {
    WholeNumber x;
    WholeNumber y;
};

// A keyword line of an option: whether the option has it, and the PAIR that line holds.
struct GpdKeyword {
    bool present = false;
    std::optional<GpdPair> pair; // the first PAIR(x, y) anywhere on the line; none when it has none
};

// One "*Option:" of a paper-size fragment, with the keywords of the lines up to the next option.
struct GpdPaperOption {
    std::string name; // the text after "*Option:", without the white space around it
    GpdKeyword pageDimensions;
    GpdKeyword printableArea;
    GpdKeyword printableOrigin;
    std::string resourceName; // the text after "*rcNameID:", trimmed; empty without one

    bool IsCustom() const { return !name.empty() && name.front() == '"'; }
};

// The text split at every line feed (a text without one is one line).
std::vector<std::string_view> GpdLines(std::string_view text);

// The first PAIR(x, y) in `line` with two whole numbers, white space allowed inside it.
std::optional<GpdPair> FindGpdPair(std::string_view line);

// The options of a paper-size fragment in their order. A line holding "*Option:" starts an option
// and is read for nothing else; a keyword line before the first option belongs to none; when an
// option has a keyword on several lines, the last one counts.
std::vector<GpdPaperOption> ReadGpdPaperOptions(std::string_view text);

// How often "*DefaultOption:" occurs in the text.
std::size_t CountGpdDefaultOptions(std::string_view text);

// Why the braces of the text do not balance ("'}' without an open brace on line N", "N brace(s)
// left open"), or nothing when they do.
std::optional<std::string> CheckGpdBraces(std::string_view text);

bool IsGpdSpace(char c);
// `text` without the ASCII white space at its ends.
std::string_view TrimGpdSpace(std::string_view text);
