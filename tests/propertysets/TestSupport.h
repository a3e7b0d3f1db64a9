// Helpers shared by the property-set tests: a fixture that catches debug assertions, and a visitor
// that records every call it receives.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "general/propertysets/PropertyVisitor.h"
#include "platform/system/Debug.h"
#include "platform/text/Utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace propertysets_test {

// Every test runs with its debug assertions recorded instead of printed. A test that expects some
// takes them with TakeAssertions(); any left over at the end fail the test, which is how a wrong
// reference count (checked when a counted object is destroyed) shows up anywhere.
class AssertionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Recorded().clear();
        m_previous = platform::SetAssertHandler(&Record);
    }

    void TearDown() override {
        platform::SetAssertHandler(m_previous);
        EXPECT_TRUE(Recorded().empty()) << "unexpected assertion: " << Recorded().front();
    }

    static std::vector<std::string> TakeAssertions() {
        std::vector<std::string> taken;
        taken.swap(Recorded());
        return taken;
    }

private:
    static std::vector<std::string>& Recorded() {
        static std::vector<std::string> conditions;
        return conditions;
    }
    static void Record(const char* condition, const char*, int) { Recorded().push_back(condition); }

    platform::AssertHandler m_previous = nullptr;
};

// Records each call as one readable line, e.g. "UInt32 b 7", and keeps the child handles it is
// given. With `recurse` set it walks every child it receives, bracketing it with "enter"/"leave".
class RecordingVisitor : public PropertySets::IPropertyVisitor {
public:
    explicit RecordingVisitor(bool recurse = false) : m_recurse(recurse) {}

    void VisitBinary(const char* name, const std::uint8_t* data, std::uint32_t length) override {
        std::string line = "Binary " + std::string(name) + " " + std::to_string(length);
        for (std::uint32_t i = 0; i < length; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", data[i]);
            line += hex;
        }
        calls.push_back(line);
        binaryPointers.push_back(data);
    }
    void VisitWString(const char* name, const char16_t* text, bool preserveSpace) override {
        calls.push_back(std::string(preserveSpace ? "WStringPreserve " : "WString ") + name + " " +
                        platform::Utf16ToUtf8(text));
    }
    void VisitString(const char* name, const char* text) override {
        calls.push_back("String " + std::string(name) + " " + text);
    }
    void VisitUInt64(const char* name, std::uint64_t value) override {
        calls.push_back("UInt64 " + std::string(name) + " " + std::to_string(value));
    }
    void VisitInt32(const char* name, std::int32_t value) override {
        calls.push_back("Int32 " + std::string(name) + " " + std::to_string(value));
    }
    void VisitUInt32(const char* name, std::uint32_t value) override {
        calls.push_back("UInt32 " + std::string(name) + " " + std::to_string(value));
    }
    void VisitSet(const char* name, PropertySets::PropertySet& child) override {
        calls.push_back("Set " + std::string(name) + (child.IsValid() ? "" : " null"));
        children.push_back(child);
        if (m_recurse) {
            calls.push_back("enter " + std::string(name));
            child.Accept(*this);
            calls.push_back("leave " + std::string(name));
        }
    }

    std::vector<std::string> calls;
    std::vector<PropertySets::PropertySet> children;
    std::vector<const std::uint8_t*> binaryPointers;

private:
    bool m_recurse;
};

} // namespace propertysets_test
