// The JSON form of a property set, as propset reads and prints it: an object with one member per
// entry, in the set's order, each {"type": T, "value": V}. T is the tag's name (PT_SET, PT_UINT32,
// PT_INT32, PT_UINT64, PT_STRING, PT_WSTRING, PT_BINARY, PT_WSTRING_PRESERVE); V is a number for
// integers, a string for texts (UTF-8), base64 text for PT_BINARY, and for PT_SET an object of the
// same form, or null for a set entry that holds no set.
#pragma once

#include "general/propertysets/PropertySet.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

// Thrown for JSON that does not have this form; what() names the place and the fault.
class PropsetJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The levels of child sets below the top set that are read from JSON: as many as a document of the
// XML form holds below its root, and one more for the root's own entry, as `propset show` prints a
// document.
inline constexpr std::size_t kJsonMaxSetLevels = 1023;

// nlohmann::ordered_json keeps members in the order they stand in the text.
nlohmann::ordered_json SetToJson(const PropertySets::PropertySet& set);
// Set entries nested deeper than kJsonMaxSetLevels are left out; `leftOut` counts them.
PropertySets::PropertySet SetFromJson(const nlohmann::ordered_json& json, std::size_t& leftOut);
PropertySets::PropertySet SetFromJson(const nlohmann::ordered_json& json);
// The warning line for `count` sets of `file` left out for standing more than `levels` below the top.
std::string TooDeepSetsWarning(const std::string& file, std::size_t count, std::size_t levels);

// The same document as nlohmann::ordered_json::parse(text) gives, with the same exceptions for text
// that is not JSON, in time linear in the members: ordered_json's own parse looks up every member
// among the ones before it. A name given twice keeps its first place and takes its last value.
nlohmann::ordered_json ParseOrderedJson(const std::string& text);
