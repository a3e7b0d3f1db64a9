// Shared pieces of the XML persistence tests: COM on the test thread, a readable description of a
// set tree to compare against, temporary folders, and the example set of the document form.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "general/propertysets/PropertySets.h"
#include "general/propertysets/PropertyVisitor.h"
#include "general/propertysets/WinXml.h"
#include "platform/com/Apartment.h"
#include "platform/text/Utf.h"
#include "tests/support/PrivateRegistry.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace winxml_test {

using PropertySets::PropertySet;

class ComTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(platform::CoInitialize())); }
    void TearDown() override { platform::CoUninitialize(); }
};

// One line per entry, "name: TYPE value", child sets indented below their entry; sets without a
// container read "(no set)". Two trees are equal exactly when their descriptions are.
class SetDescriber : public PropertySets::IPropertyVisitor {
public:
    explicit SetDescriber(std::string indent = "") : m_indent(std::move(indent)) {}

    static std::string Describe(const PropertySet& set) {
        if (!set.IsValid())
            return "(no set)\n";
        SetDescriber describer;
        set.Accept(describer);
        return describer.m_out.str();
    }

    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override {
        Line(name) << "BINARY";
        for (std::uint32_t i = 0; i < length; ++i)
            m_out << ' ' << static_cast<int>(data[i]);
        m_out << '\n';
    }
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override {
        Line(name) << (preserveSpace ? "WSTRING_PRESERVE " : "WSTRING ")
                   << Quoted(platform::Utf16ToUtf8(text)) << '\n';
    }
    void VisitString(const char* name, const char* text) override {
        Line(name) << "STRING " << Quoted(text) << '\n';
    }
    void VisitUInt64(const char* name, std::uint64_t value) override {
        Line(name) << "UINT64 " << value << '\n';
    }
    void VisitInt32(const char* name, std::int32_t value) override {
        Line(name) << "INT32 " << value << '\n';
    }
    void VisitUInt32(const char* name, std::uint32_t value) override {
        Line(name) << "UINT32 " << value << '\n';
    }
    void VisitSet(const char* name, PropertySet& child) override {
        Line(name) << "SET" << (child.IsValid() ? "" : " (no set)") << '\n';
        SetDescriber inner(m_indent + "  ");
        child.Accept(inner);
        m_out << inner.m_out.str();
    }

private:
    std::ostream& Line(const char* name) { return m_out << m_indent << name << ": "; }

    static std::string Quoted(const std::string& text) {
        std::string quoted = "\"";
        for (const char c : text) {
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
        return quoted + "\"";
    }

    std::string m_indent;
    std::ostringstream m_out;
};

inline std::string Describe(const PropertySet& set) {
    return SetDescriber::Describe(set);
}

inline std::string Narrow(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// A fresh folder per test, removed with everything in it.
class TempFolder {
public:
    TempFolder() : m_path(platform::Utf16ToUtf8(m_folder.Path().u16string())) {}
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    std::u16string WidePath(const std::string& name) const { return platform::Utf8ToUtf16(Path(name)); }

private:
    testsupport::TempFolder m_folder{"harvestor-winxml"};
    std::string m_path;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string LittleEndianBytes(const std::u16string& text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Gives the test registry roots of its own, empty at the start, while it exists.
class ScratchRegistry {
public:
    bool IsValid() const { return m_registry.IsValid(); }

private:
    testsupport::PrivateRegistry m_registry;
};

// Stores a PT_WSTRING_PRESERVE entry, which only the container's own setter makes.
inline void SetPreserved(PropertySet& set, const char* name, const char16_t* text) {
    if (!set.IsValid())
        set = PropertySets::CreatePropertySet();
    PropertySets::SetWString(set.Get(), name, text, true);
}

// Count (PT_UINT32 2), Items (two child sets) and Version (PT_STRING "1.0").
inline PropertySet ExampleSet() {
    PropertySet first;
    first.Set("Label", u"Front desk");
    first.Set("Offset", std::int32_t{-5});
    PropertySet second;
    second.Set("Label", u"Back office & lab");
    second.Set("Size", std::uint64_t{8589934592});
    const std::uint8_t tag[] = {1, 2, 3};
    second.SetBinary("Tag", tag, sizeof tag);
    PropertySet items;
    items.SetSet("Item0001", first);
    items.SetSet("Item0002", second);
    PropertySet set;
    set.Set("Count", std::uint32_t{2});
    set.SetSet("Items", items);
    set.Set("Version", "1.0");
    return set;
}

inline constexpr char16_t kNamespace[] = u" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"";

} // namespace winxml_test
