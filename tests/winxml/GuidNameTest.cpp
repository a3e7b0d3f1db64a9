// Names of interfaces and classes from the registry, and the error text that uses them.
#include "tests/winxml/WinXmlTestSupport.h"

#include "general/propertysets/exceptions/ZelOleErrorReporting.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/Registry.h"
#include "platform/text/Utf.h"
#include "platform/xml/DomDocument.h"
#include "tests/support/System.h"

namespace winxml_test {
namespace {

using namespace platform;

// The bytes 0xAB and 0xCD form the fourth group of the string form, the remaining six the fifth.
const GUID kOther{0xA1B2C3D4, 0x0001, 0x0002, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}};

class GuidNameTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so nothing is written below
    // HKEY_CLASSES_ROOT without a valid scratch registry.
    void SetUp() override { ASSERT_TRUE(m_registry.IsValid()); }

    // Registers `name` as the default value of HKEY_CLASSES_ROOT\<folder>\<guid>; no name: a key
    // without default value.
    static void Register(const char16_t* folder, const GUID& guid,
                         const std::optional<std::u16string>& name) {
        // RegCreateKeyExW opens the key if it exists already, so registering a GUID again replaces
        // its name. The test of long names relies on this.
        const std::u16string path = std::u16string(folder) + u"\\" + GuidToString(guid);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (name) {
            // A null value name means the default value. The size is in bytes and includes the
            // terminating zero: "Some class" has 10 characters and takes 22 bytes.
            ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name->c_str()),
                                     static_cast<DWORD>((name->size() + 1) * sizeof(char16_t))),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

private:
    ScratchRegistry m_registry;
};

TEST_F(GuidNameTest, UnregisteredGuidIsItsStringForm) {
    EXPECT_EQ(GetGuidName(IID_NULL), "IID_NULL");
    EXPECT_EQ(GetGuidName(kOther), "{A1B2C3D4-0001-0002-ABCD-EF0123456789}");
}

TEST_F(GuidNameTest, InterfaceNameComesBeforeClassName) {
    // The class is registered first to show that its name is used while no interface has the GUID,
    // and that it gives way as soon as one does.
    Register(u"CLSID", kOther, u"Some class");
    EXPECT_EQ(GetGuidName(kOther), "Some class");
    Register(u"Interface", kOther, u"ISomething");
    EXPECT_EQ(GetGuidName(kOther), "ISomething");
}

TEST_F(GuidNameTest, KeyWithoutDefaultTextGivesEmptyName) {
    // The string form stands in for a missing key, not for a missing name. A key that exists
    // without text therefore gives an empty name, and so does the number stored as default value
    // below.
    Register(u"Interface", kOther, std::nullopt);
    EXPECT_EQ(GetGuidName(kOther), "");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"Interface\\" + GuidToString(kOther)).c_str(), 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const DWORD number = 7;
    ASSERT_EQ(
        RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(GetGuidName(kOther), "");
}

TEST_F(GuidNameTest, LongNameIsCutToNinetyNineBytesAtACharacterBoundary) {
    Register(u"Interface", kOther, std::u16string(120, u'a'));
    EXPECT_EQ(GetGuidName(kOther), std::string(99, 'a'));
    // 98 one-byte characters, then two that take two bytes each in UTF-8 (the ANSI code page of
    // unix), where the first does not fit whole; one byte each in the code page of Windows.
    const std::u16string name = std::u16string(98, u'b') + u"\u00E9\u00E9";
    Register(u"Interface", kOther, name);
    std::u16string fits = name;
    // In UTF-8 the name takes 98 + 2 + 2 = 102 bytes, so both accented characters go and 98 bytes
    // remain. With one byte each it takes 100, and dropping one leaves 99.
    while (platform::WideToAnsi(fits).size() > 99)
        fits.pop_back();
    EXPECT_EQ(GetGuidName(kOther), platform::WideToAnsi(fits));
    if (!testsupport::IsWindows()) {
        EXPECT_EQ(GetGuidName(kOther), std::string(98, 'b'));
    }
}

TEST_F(GuidNameTest, FailedDomCallIsExplainedWithTheRegisteredInterfaceName) {
    Register(u"Interface", IID_IXMLDOMDocument, u"IXMLDOMDocument");
    ASSERT_TRUE(SUCCEEDED(CoInitialize()));
    {
        xml::DomDocument document;
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, &document), S_OK);
        xml::DomElement element;
        // The blank makes the name invalid. The failing call leaves an error object with the
        // interface's GUID, which GetOleErrorText turns into the name registered above.
        const HRESULT result = document.createElement(u"two words", &element);
        ASSERT_EQ(result, XML_E_INVALID_NAME);
        EXPECT_EQ(GetOleErrorText(result),
                  "XML DOM/IXMLDOMDocument: 'two words' is not a valid XML element name.");
    }
    // The inner block has released the document and element by now; COM objects must not be
    // released after CoUninitialize.
    CoUninitialize();
}

} // namespace
} // namespace winxml_test
