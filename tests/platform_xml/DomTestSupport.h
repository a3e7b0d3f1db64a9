// Shared set-up of the DOM tests: COM on the test thread and a fresh document per test.
#pragma once

#include "platform/com/Apartment.h"
#include "platform/com/ErrorInfo.h"
#include "platform/xml/DomDocument.h"

#include <gtest/gtest.h>

namespace platform::xml::testing_support {

class DomTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize()));
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, &doc), S_OK);
        ASSERT_EQ(doc.put_async(VARIANT_FALSE), S_OK);
    }
    void TearDown() override {
        doc = DomDocument();
        CoUninitialize();
    }

    DomElement Element(std::u16string_view name) {
        DomElement element;
        EXPECT_EQ(doc.createElement(name, &element), S_OK) << "creating an element";
        return element;
    }

    std::u16string Xml() {
        std::u16string xml;
        EXPECT_EQ(doc.get_xml(&xml), S_OK);
        return xml;
    }

    // The description of the thread's error information, taking it.
    static std::u16string TakeErrorDescription() {
        ErrorInfoPtr info;
        if (GetErrorInfo(0, &info) != S_OK)
            return u"<none>";
        std::optional<std::u16string> description;
        info->GetDescription(&description);
        return description.value_or(u"<absent>");
    }

    DomDocument doc;
};

} // namespace platform::xml::testing_support
