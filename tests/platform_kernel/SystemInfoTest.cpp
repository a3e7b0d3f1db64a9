#include "platform/kernel/SystemInfo.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"
#include "tests/support/Environment.h"
#include "tests/support/System.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace platform;

// Sets or removes an environment variable for one test and puts it back afterwards.
class ScopedVariable : public testsupport::ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value)
        : testsupport::ScopedVariable(name, value ? std::optional<std::string>(value) : std::nullopt) {}
};

std::u16string Expand(const char16_t* text) {
    char16_t buffer[260];
    const DWORD needed = ExpandEnvironmentStringsW(text, buffer, 260);
    return needed > 0 && needed <= 260 ? std::u16string(buffer) : u"<failed>";
}

TEST(SystemInfoTest, VersionIsNotMajorFive) {
    OSVERSIONINFOW info{};
    EXPECT_FALSE(GetVersionExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_GE(info.dwMajorVersion, 6u); // 10 on unix; what the system says for this program on Windows
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
#if defined(__x86_64__)
    EXPECT_EQ(system.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
#endif
    EXPECT_GT(system.dwPageSize, 0u);
}

TEST(SystemInfoTest, ExpandsVariablesOfTheEnvironment) {
    ScopedVariable test("HV_EXPAND_TEST", "/srv/data");
    ScopedVariable missing("HV_EXPAND_MISSING", nullptr);
    struct Case {
        const char16_t* text;
        std::u16string expanded;
        bool ours = false; // how our unix expansion reads it; Windows reads it its own way
    };
    const Case cases[] = {
        {u"%HV_EXPAND_TEST%/logs/", u"/srv/data/logs/"},
        {u"%hv_expand_test%", u"/srv/data"}, // names compare without regard to case
        {u"a%HV_EXPAND_MISSING%b", u"a%HV_EXPAND_MISSING%b"},
        // A lone '%' before a variable: Windows takes "% of %" for a name it does not know.
        {u"100% of %HV_EXPAND_TEST%", u"100% of /srv/data", true},
        {u"%%", u"%%"},
        {u"no variables", u"no variables"},
    };
    for (const Case& c : cases) {
        if (!c.ours || !testsupport::IsWindows()) {
            EXPECT_EQ(Expand(c.text), c.expanded) << platform::Utf16ToUtf8(c.text);
        }
    }
}

TEST(SystemInfoTest, LinuxGetsDefaultsForTheSystemFolders) {
    if (testsupport::IsWindows())
        GTEST_SKIP() << "Windows sets these variables itself";
    {
        ScopedVariable upper("ALLUSERSPROFILE", nullptr);
        ScopedVariable mixed("AllUsersProfile", nullptr);
        ScopedVariable windir("WINDIR", nullptr);
        EXPECT_EQ(Expand(u"%AllUsersProfile%/Corvane/"), u"/var/lib/harvestor/Corvane/");
        EXPECT_EQ(Expand(u"%WinDir%/Temp/"), u"/var/lib/harvestor/windows/Temp/");
    }
    ScopedVariable set("ALLUSERSPROFILE", "/opt/shared");
    EXPECT_EQ(Expand(u"%AllUsersProfile%/Corvane/"), u"/opt/shared/Corvane/");
}

TEST(SystemInfoTest, ASmallBufferGetsOnlyTheNeededSize) {
    ScopedVariable test("HV_EXPAND_TEST", "0123456789");
    char16_t buffer[8] = u"unset";
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%HV_EXPAND_TEST%", buffer, 8), 11u);
    // Windows leaves such a buffer undefined (and fills it as far as it goes).
    if (!testsupport::IsWindows()) {
        EXPECT_EQ(std::u16string(buffer), u"unset");
    }
    EXPECT_EQ(ExpandEnvironmentStringsW(nullptr, buffer, 8), 0u);
}

} // namespace
