/*
 * Runs the logging setup for components and agents against a private registry and a temporary
 * folder, then compares three results: the values left in the registry, the state of g_logger and
 * the arguments passed to the callback. Each test first writes the registry values or shared block
 * it needs, since the setup reads them when called. The logger and g_applied are shared by the
 * whole process, so the fixture resets them around each test.
 */
#include "general/logging/LogAttachments.h"
#include "general/logging/LogComponents.h"
#include "general/logging/LogConfiguration.h"
#include "general/logging/Logger.h"
#include "general/logging/LoggerState.h"
#include "platform/kernel/Section.h"
#include "platform/registry/Registry.h"
#include "platform/system/Debug.h"
#include "platform/system/Process.h"
#include "platform/text/Utf.h"

#include "tests/logging/LogTestSupport.h"
#include "tests/support/Environment.h"
#include "tests/support/Paths.h"
#include "tests/support/PrivateRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace logtest;
using namespace platform;
using logging_detail::g_logger;

// Holds the arguments of the latest callback and the number of calls since SetUp cleared it. The
// path is an owned string, so it can be compared after the setup call has returned.
struct Applied {
    std::u16string path;
    DWORD sizeLimit = 0, fileLevel = 0, consoleLevel = 0;
    int calls = 0;
};
Applied g_applied;
void Remember(const char16_t* path, DWORD sizeLimit, DWORD fileLevel, DWORD consoleLevel) {
    // The old count is read while the new value is being built, before the assignment replaces it,
    // so calls goes on counting while the other fields are overwritten.
    g_applied = {path, sizeLimit, fileLevel, consoleLevel, g_applied.calls + 1};
}

// Gives nullopt for a missing key, a missing value or a value of another type, so comparing the
// result with a number also proves that the value exists as a REG_DWORD.
std::optional<DWORD> ReadDword(HKEY root, const char16_t* key, const char16_t* name) {
    DWORD value = 0, size = sizeof value, type = 0;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    const LONG result =
        RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(handle);
    return result == ERROR_SUCCESS && type == REG_DWORD ? std::optional<DWORD>(value) : std::nullopt;
}

std::optional<std::u16string> ReadText(HKEY root, const char16_t* key, const char16_t* name) {
    char16_t buffer[1024] = {};
    // One unit of the zeroed buffer is held back from the size, so the text ends in a zero even if
    // it was stored without one. A value that needs more than 1023 units fails the query and gives
    // nullopt.
    DWORD size = sizeof buffer - sizeof(char16_t), type = 0;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    const LONG result =
        RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    return result == ERROR_SUCCESS ? std::optional<std::u16string>(buffer) : std::nullopt;
}

// Creates the key or opens an existing one, so a test can call this again to replace a value. A
// failed ASSERT_EQ leaves this helper only; the calling test runs on with the failure recorded.
void WriteDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(handle);
}

void WriteText(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& text) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The registry counts bytes and includes the closing zero: a text of 301 units is stored as
    // 302 * 2 = 604 bytes.
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(handle);
}

constexpr const char16_t* kHarvestorKey = u"SOFTWARE\\Corvane\\Harvestor\\";

class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_registry.IsValid());
        g_applied = {};
        // Backup mode -1 means no archiving. Starting from it lets a test tell whether the setup
        // turned archiving on (4) or left it off.
        SetLogBackup(nullptr, -1);
        SetFileLogLevel(LogLevelTrace);
        SetConsoleLogLevel(LogLevelVerbose);
        // Several components attach in one process here; the second is reported and carries on.
        m_previousHandler = SetAssertHandler([](const char*, const char*, int) {});
        // Noted before the test body runs, so that TearDown removes the folder only if it was not
        // there before.
        m_appDataExisted = fs::exists(AppData());
    }
    void TearDown() override {
        SetAssertHandler(m_previousHandler);
        SetLogBackup(nullptr, -1);
        // Detaches the log before the AppData folder that may contain it is removed.
        AttachLogFile(nullptr, nullptr);
        if (!m_appDataExisted) {
            // With an error_code, a failed removal does not throw out of TearDown.
            std::error_code ignored;
            fs::remove_all(AppData(), ignored);
        }
    }
    // The default log folder lies beside the running test program, outside m_folder, which is why
    // it needs its own cleanup.
    static fs::path AppData() {
        return fs::path(Utf16ToUtf8(GetModuleFileNameText())).parent_path() / "AppData";
    }
    static std::u16string ArchivePath() { return g_logger.archivePath; }

    TempFolder m_folder{"config"};
    testsupport::PrivateRegistry m_registry;
    // Points the common log folder into m_folder for the length of a test. The initializer uses
    // m_folder, so that member must stay declared first.
    testsupport::ScopedVariable m_allUsers{"ALLUSERSPROFILE",
                                           platform::Utf16ToUtf8((m_folder / "all users").u16string())};
    AssertHandler m_previousHandler = nullptr;
    bool m_appDataExisted = false;
};

// With nothing stored, the setup picks all four values and writes them back to the key. The limit
// 52428800 is 50 * 1024 * 1024 bytes, and the archive takes the log's name with .txt replaced by
// .zip.
TEST_F(ConfigurationTest, AnEmptyComponentKeyGetsTheDefaults) {
    InitComponentLogging(std::nullopt, 1, &Remember);
    const std::u16string file = (AppData() / "harvestor_log.txt").u16string();
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kHarvestorKey, u"File"), file);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kHarvestorKey, u"LogMaxSize"), 52428800u);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kHarvestorKey, u"LogLevel"), 5u);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kHarvestorKey, u"ConsoleLogLevel"), 6u);
    EXPECT_TRUE(fs::is_directory(AppData()));
    EXPECT_EQ(g_applied.calls, 1);
    EXPECT_EQ(g_applied.path, file);
    EXPECT_EQ(g_applied.sizeLimit, 52428800u);
    EXPECT_EQ(std::u16string(g_logger.logFilePath), file);
    EXPECT_EQ(ArchivePath(), (AppData() / "harvestor_log.zip").u16string());
    EXPECT_EQ(g_logger.backupMode.load(), 4);
    EXPECT_EQ(GetFileLogLevel(), 5u);
    EXPECT_EQ(GetConsoleLogLevel(), 6u);
}

TEST_F(ConfigurationTest, StoredThresholdsAreKeptWithinSixOrImposed) {
    struct Case {
        DWORD storedFile, storedConsole;
        std::optional<DWORD> imposed;
        DWORD file, console; // applied and then found in the key
    };
    // Stored levels above 6 are lowered to 6, so 9 and 7 become 6 and 6. An imposed level wins
    // over the stored file level and also sets the console to 6: stored 4 and 3 with 2 imposed end
    // as 2 and 6.
    const Case cases[] = {
        {3, 4, std::nullopt, 3, 4},
        {9, 7, std::nullopt, 6, 6},
        {4, 3, 2, 2, 6},
    };
    const std::u16string path = (m_folder / "logs" / "stored.txt").u16string();
    WriteText(HKEY_LOCAL_MACHINE, kHarvestorKey, u"File", path);
    for (const Case& c : cases) {
        // Both values are written anew for each case because the previous setup stored its own
        // results in the same key.
        WriteDword(HKEY_LOCAL_MACHINE, kHarvestorKey, u"LogLevel", c.storedFile);
        WriteDword(HKEY_LOCAL_MACHINE, kHarvestorKey, u"ConsoleLogLevel", c.storedConsole);
        InitComponentLogging(c.imposed, 1, &Remember);
        EXPECT_EQ(GetFileLogLevel(), c.file);
        EXPECT_EQ(GetConsoleLogLevel(), c.console);
        EXPECT_EQ(g_applied.fileLevel, c.file);
        EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kHarvestorKey, u"LogLevel"), c.file);
        EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kHarvestorKey, u"ConsoleLogLevel"), c.console);
    }
    // The stored path is used as it is, its folders made.
    EXPECT_EQ(g_applied.path, path);
    EXPECT_TRUE(fs::is_directory(m_folder / "logs"));
}

// Zero means no limit, so there is no size at which to rotate: the file is attached, the callback
// gets 0 and the backup mode stays at the -1 from SetUp.
TEST_F(ConfigurationTest, ASizeLimitOfZeroAttachesWithoutArchive) {
    const std::u16string path = (m_folder / "unlimited.txt").u16string();
    WriteText(HKEY_LOCAL_MACHINE, kHarvestorKey, u"File", path);
    WriteDword(HKEY_LOCAL_MACHINE, kHarvestorKey, u"LogMaxSize", 0);
    InitComponentLogging(std::nullopt, 1, &Remember);
    EXPECT_EQ(std::u16string(g_logger.logFilePath), path);
    EXPECT_EQ(g_logger.backupMode.load(), -1);
    EXPECT_EQ(g_applied.sizeLimit, 0u);
}

TEST_F(ConfigurationTest, TheArchiveOfAPathWithoutExtensionStaysBesideIt) {
    // The dot in the folder name is the point here: searching the whole path for an extension
    // would cut it at "dir" and put the archive outside the folder. The null callback shows that
    // the callback is optional.
    const std::u16string path = (m_folder / "dir.d" / "logfile").u16string();
    WriteText(HKEY_LOCAL_MACHINE, kHarvestorKey, u"File", path);
    InitComponentLogging(std::nullopt, 1, nullptr);
    EXPECT_TRUE(fs::is_directory(m_folder / "dir.d"));
    EXPECT_EQ(ArchivePath(), path + u".zip");
}

TEST_F(ConfigurationTest, AFileValueThatCannotBeUsedIsNotOverwritten) {
    // 301 units are too many for a log path. The default path serves this run, while the stored
    // text remains for whoever set it.
    const std::u16string tooLong = u"/" + std::u16string(300, u'x');
    WriteText(HKEY_LOCAL_MACHINE, kHarvestorKey, u"File", tooLong);
    InitComponentLogging(std::nullopt, 1, &Remember);
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kHarvestorKey, u"File"), tooLong);
    EXPECT_EQ(g_applied.path, (AppData() / "harvestor_log.txt").u16string());
}

TEST_F(ConfigurationTest, ComponentsWithoutAKeyAreLeftAlone) {
    // Differs from the level set in SetUp, so a setup that touched the threshold would show.
    SetFileLogLevel(LogLevelError);
    InitComponentLogging(std::nullopt, 6, &Remember);   // in the table without a key
    InitComponentLogging(std::nullopt, 999, &Remember); // not in the table
    EXPECT_EQ(g_applied.calls, 0);
    EXPECT_EQ(GetFileLogLevel(), LogLevelError);
    HKEY made = nullptr; // nothing was written to the registry
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane", 0, KEY_READ, &made),
              ERROR_FILE_NOT_FOUND);
}

// The component number selects the hive as well as the key: number 1 is kept under the local
// machine, number 5 under the current user.
TEST_F(ConfigurationTest, AUserComponentLivesInTheUsersHive) {
    InitComponentLogging(std::nullopt, 5, &Remember);
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, u"SOFTWARE\\Corvane\\UserTray", u"File"),
              (AppData() / "usertray_log.txt").u16string());
    EXPECT_FALSE(ReadText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\UserTray", u"File"));
}

TEST_F(ConfigurationTest, TheCommonFolderIsBelowTheAllUsersProfile) {
    std::u16string folder;
    ASSERT_TRUE(GetLogFolder(folder));
    EXPECT_EQ(folder,
              (m_folder / "all users").u16string() + testsupport::NativeSeparators(u"/Corvane/NUVLogs/"));
    EXPECT_EQ(LogFolderTemplate(5), testsupport::NativeSeparators(u"%WinDir%/Temp/Corvane/NUVLogs/"));
    EXPECT_EQ(LogFolderTemplate(10), testsupport::NativeSeparators(u"%AllUsersProfile%/Corvane/NUVLogs/"));
    // The folder is worked out from the variable at each call, so the same call now fails on a
    // profile path of 301 characters.
    m_allUsers.Set("/" + std::string(300, 'p'));
    EXPECT_FALSE(GetLogFolder(folder));
}

// No agent block exists here, so the file goes to the common folder with level 3 and the 50 MiB
// limit. An empty file name is refused.
TEST_F(ConfigurationTest, AnAgentComponentWithoutAgentUsesTheCommonFolder) {
    ASSERT_TRUE(InitAgentLogging(u"agent_component.txt", u"AGENTCOMPONENT"));
    const fs::path expected = m_folder / "all users" / "Corvane" / "NUVLogs" / "agent_component.txt";
    EXPECT_TRUE(fs::is_directory(expected.parent_path()));
    EXPECT_EQ(std::u16string(g_logger.logFilePath), expected.u16string());
    EXPECT_EQ(GetFileLogLevel(), 3u);
    EXPECT_EQ(g_logger.sizeLimit.load(), 52428800u);
    EXPECT_EQ(ArchivePath(), (expected.parent_path() / "agent_component.zip").u16string());
    EXPECT_FALSE(InitAgentLogging(u"", u"AGENTCOMPONENT"));
}

TEST_F(ConfigurationTest, AnAgentsKeyGivesThresholdAndLimit) {
    // Stands in for a running agent: the setup finds the block by its name and reads the agent's
    // kind from one byte. The handle and view stay open until the last setup call, since the named
    // block must exist while it is looked up.
    HANDLE block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kAgentBlockBytes,
                                      kAgentBlockName);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<BYTE*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, kAgentBlockBytes));
    ASSERT_NE(bytes, nullptr);

    // Kind 2 leads to the ServerAgent key. Until that key exists the setup fails; it does not fall
    // back to the common folder as it does without a block.
    bytes[kAgentKindOffset] = 2;
    EXPECT_FALSE(InitAgentLogging(u"hosted.txt", u"HOSTED")); // no key for the agent yet
    WriteDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\ServerAgent", u"LogLevel", 4);
    WriteDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\ServerAgent", u"LogMaxSize", 1000);
    ASSERT_TRUE(InitAgentLogging(u"hosted.txt", u"HOSTED"));
    EXPECT_EQ(GetFileLogLevel(), 4u);
    EXPECT_EQ(g_logger.sizeLimit.load(), 1000u);
    DWORD values = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\ServerAgent", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // Counts the values in the key. The two written above must be the only ones, because an
    // agent's key is just read, whereas a component's key has its defaults filled in.
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(key);
    EXPECT_EQ(values, 2u); // nothing written to the agent's key

    // A kind that matches no agent is refused too, even though the ServerAgent key now exists.
    bytes[kAgentKindOffset] = 77;
    EXPECT_FALSE(InitAgentLogging(u"hosted.txt", u"HOSTED"));
    UnmapViewOfFile(bytes);
    CloseHandle(block);
}

} // namespace
