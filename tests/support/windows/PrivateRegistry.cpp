#include "tests/support/PrivateRegistry.h"

#include "tests/support/Environment.h"
#include "tests/support/TempFolder.h"
#include "tests/support/windows/WideText.h"
#include "tests/support/windows/Win32Calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace testsupport {
namespace {

constexpr wchar_t kTestsKey[] = L"Software\\Harvestor Tests";
// Tells child roles where the redirected roots are.
constexpr char kBaseVariable[] = "HARVESTOR_TEST_REGISTRY_KEY";

win32::HKEY System(platform::HKEY key) {
    return reinterpret_cast<win32::HKEY>(key);
}

win32::HKEY OpenOrCreate(win32::HKEY parent, const std::wstring& path) {
    win32::HKEY key = nullptr;
    return win32::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, win32::kKeyAllAccess, nullptr, &key,
                                  nullptr) == 0
               ? key
               : nullptr;
}

// Sets a key's access list from its text form (security descriptor definition language).
bool SetAccess(win32::HKEY key, const wchar_t* definition) {
    void* descriptor = nullptr;
    if (!win32::ConvertStringSecurityDescriptorToSecurityDescriptorW(definition, win32::kSddlRevision1,
                                                                     &descriptor, nullptr))
        return false;
    const long status = win32::RegSetKeySecurity(key, win32::kDaclSecurityInformation, descriptor);
    win32::LocalFree(descriptor);
    return status == 0;
}

// Gives every key from `parent`\`name` down its rights back, so that the tree can be removed. The
// owner of a key may always change its access list.
void Unlock(win32::HKEY parent, const std::wstring& name) {
    win32::HKEY key = nullptr;
    if (win32::RegOpenKeyExW(parent, name.c_str(), 0, win32::kWriteDac, &key) == 0) {
        SetAccess(key, L"D:NO_ACCESS_CONTROL");
        win32::RegCloseKey(key);
    }
    if (win32::RegOpenKeyExW(parent, name.c_str(), 0, win32::kKeyAllAccess, &key) != 0)
        return;
    std::vector<std::wstring> children;
    for (win32::DWORD index = 0;; ++index) {
        wchar_t child[256];
        win32::DWORD length = 256;
        if (win32::RegEnumKeyExW(key, index, child, &length, nullptr, nullptr, nullptr, nullptr) != 0)
            break;
        children.emplace_back(child, length);
    }
    for (const std::wstring& child : children)
        Unlock(key, child);
    win32::RegCloseKey(key);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Redirects this process's roots to the keys below `base`.
bool Redirect(const std::wstring& base) {
    win32::HKEY machine = OpenOrCreate(win32::kCurrentUser, base + L"\\LOCAL_MACHINE");
    win32::HKEY classes = OpenOrCreate(win32::kCurrentUser, base + L"\\LOCAL_MACHINE\\SOFTWARE\\Classes");
    win32::HKEY user = OpenOrCreate(win32::kCurrentUser, base + L"\\CURRENT_USER");
    const bool redirected = machine && classes && user &&
                            win32::RegOverridePredefKey(win32::kLocalMachine, machine) == 0 &&
                            win32::RegOverridePredefKey(win32::kClassesRoot, classes) == 0 &&
                            win32::RegOverridePredefKey(win32::kCurrentUser, user) == 0;
    // The redirection keeps keys of its own.
    for (win32::HKEY key : {machine, classes, user})
        if (key)
            win32::RegCloseKey(key);
    return redirected;
}

} // namespace

struct PrivateRegistry::State {
    std::wstring base; // below the user's real HKEY_CURRENT_USER
    bool valid = false;
};

PrivateRegistry::PrivateRegistry() : m_state(std::make_unique<State>()) {
    // Process ids come back soon (under Wine within one test run), and the keys of a test program
    // that was killed stay behind: the name also takes a random part, and whatever has it goes first.
    char random[16];
    std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(std::random_device{}()));
    m_state->base = std::wstring(kTestsKey) + L"\\" + WideText(UniqueName("run") + "-" + random);
    Unlock(win32::kCurrentUser, m_state->base);
    win32::RegDeleteTreeW(win32::kCurrentUser, m_state->base.c_str());
    m_state->valid = Redirect(m_state->base);
    SetVariable(kBaseVariable, Utf8Text(m_state->base.c_str()));
}

PrivateRegistry::~PrivateRegistry() {
    UnsetVariable(kBaseVariable);
    for (win32::HKEY root : {win32::kLocalMachine, win32::kClassesRoot, win32::kCurrentUser})
        win32::RegOverridePredefKey(root, nullptr);
    Unlock(win32::kCurrentUser, m_state->base);
    win32::RegDeleteTreeW(win32::kCurrentUser, m_state->base.c_str());
    win32::RegDeleteKeyW(win32::kCurrentUser, m_state->base.c_str());
    win32::RegDeleteKeyW(win32::kCurrentUser, kTestsKey); // refused while other tests have keys there
}

bool PrivateRegistry::IsValid() const {
    return m_state->valid;
}

std::string PrivateRegistry::ProgramKey(const std::string& key, bool keepRoots) const {
    const std::size_t slash = key.find('\\');
    const std::string root = Upper(key.substr(0, slash));
    const std::string rest = slash == std::string::npos ? "" : key.substr(slash);
    if (keepRoots && rest.find_first_not_of('\\') == std::string::npos)
        return key;
    const std::string base = "HKCU\\" + Utf8Text(m_state->base.c_str());
    if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE")
        return base + "\\LOCAL_MACHINE" + rest;
    if (root == "HKCR" || root == "HKEY_CLASSES_ROOT")
        return base + "\\LOCAL_MACHINE\\SOFTWARE\\Classes" + rest;
    if (root == "HKCU" || root == "HKEY_CURRENT_USER")
        return base + "\\CURRENT_USER" + rest;
    return key;
}

void PrivateRegistry::Reconnect() {}

bool PrivateRegistry::JoinParent() {
    const std::optional<std::string> base = GetVariable(kBaseVariable);
    return base && Redirect(WideText(*base));
}

void PrivateRegistry::LockKey(platform::HKEY parent, const char16_t* path, Lock lock) {
    win32::HKEY key = nullptr;
    const std::wstring name(path, path + std::char_traits<char16_t>::length(path));
    ASSERT_EQ(win32::RegOpenKeyExW(System(parent), name.c_str(), 0, win32::kWriteDac, &key), 0);
    // Protected lists: nothing is inherited from the parent.
    const bool set = SetAccess(key, lock == Lock::ReadOnly ? L"D:P(A;;KR;;;WD)" : L"D:P");
    win32::RegCloseKey(key);
    ASSERT_TRUE(set);
}

} // namespace testsupport
