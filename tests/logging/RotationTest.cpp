/*
 * Drives log rotation inside the test process and checks what it leaves on disk and what it
 * reports. A check finds the log larger than the limit, renames it to a time-stamped backup, adds
 * that backup to a zip archive and deletes it, while logging goes on in a new file. The fixture
 * attaches a log in a temporary folder, freezes the clock that stamps backup names and collects
 * messages through a callback. The logger's settings are global to the process, so each test
 * starts by setting them and ends by undoing them. Tests usually configure first and write an
 * oversized file afterwards, so that the explicit check does the rotating.
 */
#include "general/logging/LogAttachments.h"
#include "general/logging/LogRotation.h"
#include "general/logging/Logger.h"
#include "general/logging/LoggerState.h"
#include "platform/system/Clock.h"
#include "platform/text/Utf.h"

#include "tests/logging/LogTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace logtest;
using logging_detail::g_logger;

// 2024-03-05 09:07:03 UTC
constexpr std::int64_t kFixedTime = 1709629623;
// Stands in for the clock behind backup names, so that expected names can be written out. Hours
// and minutes are not padded: 09:07 becomes "__9_7". Rotations within one test therefore get the
// same backup name unless the test changes the clock.
std::int64_t FixedClock() {
    return kFixedTime;
}

// Messages of levels 0 to 3 as the callback receives them.
std::vector<std::string> g_messages;
// Stores the text alone. As the expected strings show, it arrives with its level and code prefix
// but without the time and thread that the file's lines carry, so tests can compare whole
// messages.
void Record(DWORD, const char16_t* text, DWORD) {
    g_messages.push_back(platform::Utf16ToUtf8(text));
}

std::string U8(const fs::path& path) {
    return path.string();
}

// Tests change the log path through Attach, because the archive path, the backup name and the
// logger's own target must all follow it.
class RotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The initialiser of a static local runs once per process, so the callback is registered
        // by the first test and stays for the later ones. What must be fresh for each test is the
        // message list, cleared below.
        static bool once = [] {
            SetLogCallback(&Record, LogLevelInfo, 0);
            return true;
        }();
        (void)once;
        g_messages.clear();
        logging_detail::g_backupClock = &FixedClock;
        SetFileLogLevel(LogLevelVerbose);
        SetConsoleOutput(0);
        Attach(m_log);
    }
    void TearDown() override {
        // The logger outlives the fixture. Without this reset, the next test's logger would start
        // with this test's limit, archive and frozen clock.
        SetLogBackup(nullptr, -1);
        SetLogMaxSize(0);
        logging_detail::g_backupClock = &platform::CurrentTimeSeconds;
    }
    void Attach(const fs::path& log) {
        // Static, so one unique component name serves every test in the process, including those
        // that attach a second file.
        static const std::u16string component = platform::Utf8ToUtf16(UniqueName("ROTATIONTEST"));
        m_log = log;
        m_archive = fs::path(platform::Utf16ToUtf8(MakeArchivePath(log.u16string())));
        AttachLogFile(log.u16string().c_str(), component.c_str());
    }
    // The limit goes first because SetLogBackup checks the size at once. A file that is already
    // too large is thus rotated inside this call, and one at or below the limit is left alone.
    void Configure(DWORD limit, int mode) {
        SetLogMaxSize(limit);
        SetLogBackup(m_archive.u16string().c_str(), mode);
    }
    // A log file of exactly `size` bytes: the mark and then text.
    std::string WriteLog(std::size_t size, char fill = 'a') {
        // The mark takes two bytes, so a size of 150 gives 148 fill characters. The size must be
        // at least 2, since the subtraction is unsigned and would wrap. Different fill letters let
        // a test tell one generation of the log from the next.
        std::string bytes = "\xFF\xFE" + std::string(size - 2, fill);
        WriteBytes(m_log, bytes);
        return bytes;
    }
    // The path a rotation is expected to rename the log to: app.log gives app_2024_03_05__9_7.log
    // in the same folder. The default stamp fits modes 3 and 4; the other modes tested here stamp
    // the date alone.
    fs::path Backup(const char* stamp = "_2024_03_05__9_7") const {
        return m_log.parent_path() / (m_log.stem().string() + stamp + m_log.extension().string());
    }

    // Declared before m_log, whose initialiser uses it: members are initialised in the order of
    // declaration.
    TempFolder m_folder{"rotation"};
    fs::path m_log = m_folder / "app.log";
    fs::path m_archive;
};

TEST_F(RotationTest, BackupNamesStampTheFileNameBeforeItsExtension) {
    struct Case {
        std::u16string path;
        bool dateOnly;
        std::u16string backup;
    };
    // The dot that counts is the last one in the file name itself. A dot in a folder name is
    // ignored, and the leading dot of ".hidden" starts no extension, so the stamp goes at the end.
    const Case cases[] = {
        {u"/logs/agent.txt", false, u"/logs/agent_2024_03_05__9_7.txt"},
        {u"/logs/agent.txt", true, u"/logs/agent_2024_03_05.txt"},
        {u"/logs/agent", false, u"/logs/agent_2024_03_05__9_7"},
        {u"/logs/dir.d/agent", false, u"/logs/dir.d/agent_2024_03_05__9_7"}, // never inside the folder name
        {u"/logs/a.b.txt", true, u"/logs/a.b_2024_03_05.txt"},
        {u"/logs/.hidden", true, u"/logs/.hidden_2024_03_05"},
        {u"agent.txt", true, u"agent_2024_03_05.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeBackupName(c.dateOnly, c.path), c.backup) << platform::Utf16ToUtf8(c.path);
    // This is 53576 seconds after kFixedTime, the last second of the same day. The name must say
    // 23_59 of March 5: seconds are dropped, not rounded up into the next minute or day.
    logging_detail::g_backupClock = [] { return std::int64_t{1709683199}; }; // 23:59:59
    EXPECT_EQ(MakeBackupName(false, u"/x.log"), u"/x_2024_03_05__23_59.log");
}

TEST_F(RotationTest, ArchivesReplaceTheFileNamesExtension) {
    struct Case {
        std::u16string path;
        std::u16string archive;
    };
    const Case cases[] = {
        {u"/logs/agent.txt", u"/logs/agent.zip"},
        {u"/logs/agent", u"/logs/agent.zip"},
        {u"/logs/dir.d/agent", u"/logs/dir.d/agent.zip"},
        {u"/logs/.hidden", u"/logs/.hidden.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeArchivePath(c.path), c.archive);
}

TEST_F(RotationTest, AFileIsRotatedOnlyWhenLargerThanTheLimit) {
    // 100 bytes against a limit of 100 is not larger, so nothing moves; the 101 bytes written
    // below are the smallest size that rotates.
    const std::string exactly = WriteLog(100);
    Configure(100, 4); // checks at once
    EXPECT_EQ(ReadBytes(m_log), exactly);
    EXPECT_FALSE(fs::exists(m_archive));

    const std::string over = WriteLog(101);
    CheckLogSize();
    bool readable = false;
    const std::vector<ZipEntry> entries = ReadZip(m_archive, &readable);
    ASSERT_TRUE(readable);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, Backup().filename().string());
    EXPECT_EQ(entries[0].bytes, over);
    // Once its content is in the archive, the backup file is deleted.
    EXPECT_FALSE(fs::exists(Backup()));

    // The new file starts with its mark and the rename line.
    const LogText log = ParseLog(ReadBytes(m_log));
    EXPECT_TRUE(log.byteOrderMark);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(log.lines[0], std::regex(R"(\[I 00/00000064/T[0-9A-F]{8}\] )" + kTimePattern +
                                                  " - Renaming log file from " + RegexLiteral(U8(m_log)) +
                                                  " to " + RegexLiteral(U8(Backup())))))
        << log.lines[0];
    EXPECT_NE(log.lines[1].find("Added " + U8(Backup()) + " to archive file " + U8(m_archive)),
              std::string::npos);
}

// The second rotation replaces the archive rather than adding to it, so the 'a' generation is gone
// and one entry with the 'b' content remains.
TEST_F(RotationTest, ModeFourKeepsOnlyTheLatestBackup) {
    Configure(100, 4);
    WriteLog(150, 'a');
    CheckLogSize();
    const std::string second = WriteLog(150, 'b');
    CheckLogSize();
    const std::vector<ZipEntry> entries = ReadZip(m_archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes, second);
}

TEST_F(RotationTest, OtherModesKeepEveryBackupEvenUnderOneName) {
    struct Case {
        int mode;
        const char* stamp;
    };
    for (const Case& c : {Case{3, "_2024_03_05__9_7"}, Case{0, "_2024_03_05"}, Case{7, "_2024_03_05"}}) {
        SCOPED_TRACE(c.mode);
        // Each mode starts without an archive; otherwise the entries of the previous mode would be
        // counted too, four instead of two.
        fs::remove(m_archive);
        fs::remove(m_log);
        Configure(100, c.mode);
        const std::string first = WriteLog(150, 'a');
        CheckLogSize();
        const std::string second = WriteLog(150, 'b');
        CheckLogSize();
        const std::vector<ZipEntry> entries = ReadZip(m_archive);
        ASSERT_EQ(entries.size(), 2u);
        // Both entries carry one name because the clock stands still. A zip archive may hold
        // duplicate names, so the entries are told apart by their order, which is the order of
        // adding.
        const std::string name = Backup(c.stamp).filename().string();
        EXPECT_EQ(entries[0].name, name);
        EXPECT_EQ(entries[1].name, name);
        EXPECT_EQ(entries[0].bytes, first);
        EXPECT_EQ(entries[1].bytes, second);
    }
}

// Where the archive step fails, the backup stays beside the log file instead of being deleted.
TEST_F(RotationTest, ABackupThatCannotBeArchivedIsKept) {
    // Mode 3 adds to an archive that is not one.
    WriteBytes(m_archive, "not a zip archive");
    Configure(100, 3);
    const std::string content = WriteLog(150);
    CheckLogSize();
    // The backup matches byte for byte, since the messages about the rotation go to the new log
    // file.
    EXPECT_EQ(ReadBytes(Backup()), content);
    EXPECT_EQ(ReadBytes(m_archive), "not a zip archive");
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back(), "[E 00/00000000] Failed to open archive file " + U8(m_archive));

    // Mode 4 cannot delete the old archive (a folder): the new backup is not lost with it.
    for (const fs::path& file : {Backup(), m_archive, m_log})
        fs::remove(file);
    // A folder under the archive's name makes the deletion fail with error 5, access denied.
    fs::create_directory(m_archive);
    Configure(100, 4);
    const std::string again = WriteLog(150, 'c');
    CheckLogSize();
    EXPECT_EQ(ReadBytes(Backup()), again);
    EXPECT_TRUE(fs::is_directory(m_archive));
    EXPECT_EQ(g_messages.back(),
              "[E 00/00000064] Failed to delete old backup file " + U8(m_archive) + " [5]");
}

// Mode 4 deletes the old archive only once the new backup exists: a failed rename loses nothing.
TEST_F(RotationTest, AFailedRenameKeepsTheOldArchive) {
    Configure(100, 4);
    const std::string first = WriteLog(150, 'a');
    CheckLogSize();
    // The first rotation removed its backup after archiving it, so the name is free again. This
    // file occupies it, and the rename fails with 183, the system's code for a file that already
    // exists.
    WriteBytes(Backup(), "in the way");
    const std::string second = WriteLog(150, 'b');
    CheckLogSize();
    const std::vector<ZipEntry> entries = ReadZip(m_archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes, first);
    EXPECT_EQ(g_messages.back(), "[E 00/00000065] Failed renaming log file from " + U8(m_log) + " to " +
                                     U8(Backup()) + " [183]");
    // The file keeps growing, the failure reported at its end.
    const std::string now = ReadBytes(m_log);
    // Only the start is compared, because the failure message was appended to the same file. It is
    // searched for as UTF-16, the encoding of the log.
    EXPECT_EQ(now.substr(0, second.size()), second);
    EXPECT_NE(now.find(Utf16Le("Failed renaming log file")), std::string::npos);
}

// An archive path that was cut to fit, or that names the log file or one of its backups, would
// have the archive written over them (in mode 4 after deleting it). Archiving stays off, which is
// said when it is set up and at each rotation, and the backup stays beside the log.
TEST_F(RotationTest, AnArchivePathThatWouldOverwriteTheLogLeavesArchivingOff) {
    struct Case {
        const char* what;
        std::u16string archive;
        std::string problem;
    };
    const std::u16string folder = m_folder.Path().u16string() + u"/";
    const Case cases[] = {
        {"the log file", m_log.u16string(), "it is the log file"},
        {"the log file spelt in capitals", folder + u"APP.LOG", "it is the log file"},
        {"a backup", Backup().u16string(), "it has the name of a backup of the log file"},
        {"a backup of another day", Backup("_2023_12_31").u16string(),
         "it has the name of a backup of the log file"},
        {"a path cut to 259 units", folder + std::u16string(300, u'z') + u".zip",
         "it is longer than 259 units"},
    };
    for (const int mode : {4, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode));
            // The clock is fixed, so a backup left by the previous case would block this case's
            // rename.
            for (const auto& entry : fs::directory_iterator(m_folder.Path()))
                fs::remove_all(entry.path());
            g_messages.clear();
            const std::string content = WriteLog(150);
            SetLogMaxSize(100);
            SetLogBackup(c.archive.c_str(), mode); // checks at once
            const std::string refusal =
                "[E 00/00000000] Archive file " + platform::Utf16ToUtf8(c.archive.substr(0, 259)) +
                " cannot be used: " + c.problem + ". Backups of " + U8(m_log) + " stay beside it";
            // The refusal on setting up, the rename, and the refusal on rotating.
            ASSERT_GE(g_messages.size(), 3u);
            EXPECT_EQ(g_messages.front(), refusal); // on setting up
            EXPECT_EQ(g_messages.back(), refusal);  // on rotating
            // The backup holds the old content and the first refusal; the log is a log.
            const std::string backup = ReadBytes(Backup());
            // The first refusal was logged before the rename and so moved into the backup with the
            // old content; the second came after it and is in the new log.
            EXPECT_EQ(backup.substr(0, content.size()), content);
            const LogText log = ParseLog(ReadBytes(m_log));
            EXPECT_TRUE(log.byteOrderMark);
            ASSERT_EQ(log.lines.size(), 2u);
            EXPECT_NE(log.lines[0].find("Renaming log file from"), std::string::npos);
            EXPECT_NE(log.lines[1].find("cannot be used"), std::string::npos);
        }
    }
}

TEST_F(RotationTest, AFileNamedWithoutExtensionInADottedFolderRotates) {
    // The folder's dot must not be taken for the start of an extension when the archive and backup
    // names are formed.
    fs::create_directory(m_folder / "dir.d");
    Attach(m_folder / "dir.d" / "applog");
    EXPECT_EQ(m_archive, m_folder / "dir.d" / "applog.zip");
    Configure(100, 4);
    const std::string content = WriteLog(150);
    CheckLogSize();
    const std::vector<ZipEntry> entries = ReadZip(m_archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "applog_2024_03_05__9_7");
    EXPECT_EQ(entries[0].bytes, content);
}

// The guard must be back at zero however a check ends: with no backup configured, with a log that
// cannot be measured, or after a full rotation.
TEST_F(RotationTest, EveryCheckReleasesTheGuard) {
    WriteLog(150);
    CheckLogSize(); // no backup configured
    EXPECT_EQ(g_logger.rotationGuard.load(), 0);
    EXPECT_FALSE(fs::exists(m_archive));

    // A log file that cannot be measured is reported with the C runtime's error number: EACCES (13)
    // for a folder, not the system's code for it (ERROR_ACCESS_DENIED, 5).
    Attach(m_folder / "folder.log");
    fs::create_directory(m_log);
    Configure(100, 4);
    EXPECT_EQ(g_logger.rotationGuard.load(), 0);
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back(), "[E 00/00000000] Failed to open " + U8(m_log) + " [13]");

    // Configured afterwards, a check runs normally.
    Attach(m_folder / "app.log");
    Configure(100, 4);
    // app.log still holds the 150 bytes written at the start, so Configure's own check rotates it.
    EXPECT_EQ(ReadZip(m_archive).size(), 1u);
    EXPECT_EQ(g_logger.rotationGuard.load(), 0);
}

TEST_F(RotationTest, MessagesCheckTheSizeAtMostEveryFiveMinutes) {
    Configure(100, 4);
    WriteLog(150);
    // The interval is measured on the real clock; the frozen one serves backup names only.
    const auto now = static_cast<std::uint32_t>(platform::CurrentTimeSeconds());
    // 200 seconds is short of the 300 that make a check due, so the message is logged without one
    // although the file is over the limit. The 400 seconds set below are past it.
    g_logger.lastSizeCheck.store(now - 200);
    LogMessage(LogLevelInfo, 0, 0, u"recently checked\n");
    EXPECT_FALSE(fs::exists(m_archive));
    g_logger.lastSizeCheck.store(now - 400);
    LogMessage(LogLevelInfo, 0, 0, u"due\n");
    EXPECT_EQ(ReadZip(m_archive).size(), 1u);
    EXPECT_GE(g_logger.lastSizeCheck.load(), now);
}

TEST_F(RotationTest, RotatingWithoutAFileReportsTheRename) {
    Configure(100, 4);
    // There is no log file yet, so the rename fails with 2, file not found, and the call returns
    // false.
    EXPECT_FALSE(RotateLogFile());
    EXPECT_EQ(g_messages.back(),
              "[E 00/00000065] Failed renaming log file from " + U8(m_log) + " to " + U8(Backup()) + " [2]");
    const std::string small = WriteLog(10);
    // A direct call skips the size comparison: 10 bytes are archived although the limit is 100.
    EXPECT_TRUE(RotateLogFile()); // whatever the size
    ASSERT_EQ(ReadZip(m_archive).size(), 1u);
    EXPECT_EQ(ReadZip(m_archive)[0].bytes, small);
}

} // namespace
