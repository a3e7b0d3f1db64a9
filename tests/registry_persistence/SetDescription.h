// A property set tree as readable lines, one per entry, child entries prefixed with their path:
// "UInt32 Count 7", "Set Items", "WString Items/Label Front desk", "Set Empty null".
#pragma once

#include "general/propertysets/PropertySet.h"
#include "general/propertysets/PropertyVisitor.h"
#include "platform/text/Utf.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace registry_persistence_test {

// Flattens a property set into text lines, so that two sets can be compared by comparing vectors
// of strings. Describe starts the walk with an empty prefix, and each nested set gets a visitor of
// its own that appends to the same vector. A set's line therefore comes before the lines of its
// entries, and the order of visits is part of the comparison.
class DescribingVisitor : public PropertySets::IPropertyVisitor {
public:
    explicit DescribingVisitor(std::vector<std::string>& lines, std::string prefix = "")
        : m_lines(lines), m_prefix(std::move(prefix)) {}

    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override {
        std::string line = "Binary " + m_prefix + name + " [";
        for (std::uint32_t i = 0; i < length; ++i) {
            // Room for a space, two hex digits and the terminator; bytes 0a and ff give "[0a ff]",
            // and no bytes give "[]".
            char hex[4];
            std::snprintf(hex, sizeof hex, "%s%02x", i ? " " : "", data[i]);
            line += hex;
        }
        m_lines.push_back(line + "]");
    }
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override {
        // The flag goes into the kind word, so texts that differ in preserveSpace alone compare
        // unequal.
        m_lines.push_back(std::string(preserveSpace ? "WStringPreserve " : "WString ") + m_prefix + name +
                          " " + platform::Utf16ToUtf8(text));
    }
    void VisitString(const char* name, const char* text) override {
        m_lines.push_back("String " + m_prefix + name + " " + text);
    }
    void VisitUInt64(const char* name, std::uint64_t value) override {
        m_lines.push_back("UInt64 " + m_prefix + name + " " + std::to_string(value));
    }
    void VisitInt32(const char* name, std::int32_t value) override {
        m_lines.push_back("Int32 " + m_prefix + name + " " + std::to_string(value));
    }
    void VisitUInt32(const char* name, std::uint32_t value) override {
        m_lines.push_back("UInt32 " + m_prefix + name + " " + std::to_string(value));
    }
    void VisitSet(const char* name, PropertySets::PropertySet& child) override {
        m_lines.push_back("Set " + m_prefix + name + (child.IsValid() ? "" : " null"));
        DescribingVisitor inner(m_lines, m_prefix + name + "/");
        child.Accept(inner);
    }

private:
    // Held by reference and shared with the nested visitors, so the vector has to outlive them
    // all.
    std::vector<std::string>& m_lines;
    std::string m_prefix;
};

inline std::vector<std::string> Describe(const PropertySets::PropertySet& set) {
    std::vector<std::string> lines;
    DescribingVisitor visitor(lines);
    set.Accept(visitor);
    return lines;
}

} // namespace registry_persistence_test
