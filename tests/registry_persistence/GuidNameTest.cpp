// The registered names of interfaces and classes, read from HKEY_CLASSES_ROOT of a temporary hive.
#include "general/propertysets/exceptions/ZelOleErrorReporting.h"
#include "tests/registry_persistence/PersistenceFixture.h"

namespace registry_persistence_test {
namespace {

const GUID kInterface{0x2933BF90u, 0x7B36u, 0x11D2u, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const GUID kClass{0xF6D90F11u, 0x9C73u, 0x11D3u, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};

void Register(const char16_t* folder, const GUID& guid, const std::u16string* name) {
    const std::u16string path = std::u16string(folder) + u"\\" + GuidToString(guid);
    HKEY key = RegistryPersistenceTest::Create(HKEY_CLASSES_ROOT, path.c_str());
    if (name) {
        ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name->c_str()),
                                 static_cast<DWORD>((name->size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

TEST_F(RegistryPersistenceTest, GuidNamesComeFromTheInterfaceKeyThenTheClassKeyThenTheGuidItself) {
    // Nothing registered yet, not even the hive: the string form.
    EXPECT_EQ(GetGuidName(kInterface), "{2933BF90-7B36-11D2-B20E-00C04F983E60}");
    EXPECT_EQ(GetGuidName(IID_NULL), "IID_NULL");

    const std::u16string className = u"DOMDocument Class";
    Register(u"CLSID", kInterface, &className);
    EXPECT_EQ(GetGuidName(kInterface), "DOMDocument Class");

    const std::u16string interfaceName = u"IXMLDOMDocument";
    Register(u"Interface", kInterface, &interfaceName);
    EXPECT_EQ(GetGuidName(kInterface), "IXMLDOMDocument") << "the interface name comes first";

    // A registered key without a default value gives an empty name, not the string form.
    Register(u"CLSID", kClass, nullptr);
    EXPECT_EQ(GetGuidName(kClass), "");

    // The names live in the system hive, below SOFTWARE\Classes.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\Interface", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace
} // namespace registry_persistence_test
