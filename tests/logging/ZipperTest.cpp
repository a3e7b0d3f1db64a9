#include "general/logging/Zipper.h"
#include "platform/files/File.h"
#include "platform/system/Clock.h"
#include "platform/system/LastError.h"

#include "tests/logging/LogTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace {

using namespace logtest;

TEST(ZipperTest, EntryNamesSurviveTheCodePageOrAreReplaced) {
    struct Case {
        std::u16string fileName;
        std::string entry;
    };
    const Case cases[] = {
        {u"agent_2024_03_05__9_7.txt", "agent_2024_03_05__9_7.txt"},
        {u"caf\u00e9.log", "caf\xC3\xA9.log"},
        {u"noextension", "noextension"},
        // A lone surrogate does not survive: 0x61 * 0xD8 = 0x51d8 (zero bytes do not count).
        {std::u16string(u"a") + char16_t(0xD800) + u".txt", "F_51d8.txt"},
        // A replaced extension loses its '.': 0x2E * 0xDC = 0x2788.
        {std::u16string(u"name.") + char16_t(0xDC00), "nameF_2788"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeZipEntryName(c.fileName), c.entry);
}

TEST(ZipperTest, AnEntryCarriesTheFilesBytesTimeAndAttributes) {
    TempFolder folder("zipper");
    const fs::path file = folder / "backup_2024.log";
    std::string content;
    for (int i = 0; i < 2000; ++i)
        content += "line " + std::to_string(i) + " of the backup\r\n";
    WriteBytes(file, content);
    const std::time_t stamp = 1709629622; // an even second: zip times have two-second steps
    fs::last_write_time(file,
                        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(stamp)));
    std::tm local{};
    ASSERT_TRUE(platform::LocalTimeParts(stamp, local));

    const fs::path archive = folder / "backup.zip";
    Zipper zipper;
    ASSERT_TRUE(zipper.Open(archive.u16string().c_str(), true)); // missing: created
    ASSERT_TRUE(zipper.AddFile(file.u16string().c_str(), true));
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(zipper.AddFile(file.u16string().c_str(), true));
    ASSERT_TRUE(zipper.Close());
    EXPECT_TRUE(zipper.Close()); // nothing left to close

    bool readable = false;
    const std::vector<ZipEntry> entries = ReadZip(archive, &readable);
    ASSERT_TRUE(readable);
    ASSERT_EQ(entries.size(), 2u);
    for (const ZipEntry& entry : entries) {
        EXPECT_EQ(entry.name, "backup_2024.log");
        EXPECT_EQ(entry.bytes, content);
        EXPECT_EQ(entry.method, 8); // deflate
        EXPECT_EQ(entry.year, local.tm_year + 1900);
        EXPECT_EQ(entry.month, local.tm_mon + 1);
        EXPECT_EQ(entry.day, local.tm_mday);
        EXPECT_EQ(entry.hour, local.tm_hour);
        EXPECT_EQ(entry.minute, local.tm_min);
        EXPECT_EQ(entry.second, local.tm_sec);
    }
    EXPECT_EQ(entries[0].externalAttributes, platform::FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(entries[1].externalAttributes,
              platform::FILE_ATTRIBUTE_ARCHIVE | platform::FILE_ATTRIBUTE_READONLY);
}

TEST(ZipperTest, AddingKeepsEarlierEntriesAndCreatingStartsAfresh) {
    TempFolder folder("zipper");
    const fs::path file = folder / "one.txt";
    WriteBytes(file, "one");
    const fs::path archive = folder / "all.zip";
    for (bool addToExisting : {true, true, false}) {
        Zipper zipper;
        ASSERT_TRUE(zipper.Open(archive.u16string().c_str(), addToExisting));
        ASSERT_TRUE(zipper.AddFile(file.u16string().c_str(), true));
    }                                       // closed by the destructor
    EXPECT_EQ(ReadZip(archive).size(), 1u); // the last open created it again
}

TEST(ZipperTest, EntriesWithoutFlatteningKeepTheirFoldersBelowTheArchive) {
    TempFolder folder("zipper");
    fs::create_directories(folder / "sub" / "deeper");
    const fs::path file = folder / "sub" / "deeper" / "x.txt";
    WriteBytes(file, "x");
    const fs::path archive = folder / "tree.zip";
    // A relative archive path is taken from the current folder.
    const fs::path previous = fs::current_path();
    fs::current_path(folder.Path());
    Zipper zipper;
    const bool opened = zipper.Open(u"tree.zip", false);
    fs::current_path(previous);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(zipper.AddFile(file.u16string().c_str(), false));
    ASSERT_TRUE(zipper.Close());
    const std::vector<ZipEntry> entries = ReadZip(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "sub/deeper/x.txt");
}

TEST(ZipperTest, WhatCannotBeDoneIsRefusedWithAReason) {
    TempFolder folder("zipper");
    const fs::path archive = folder / "refused.zip";
    Zipper zipper;
    EXPECT_FALSE(zipper.Open(u"", true));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(zipper.AddFile((folder / "x").u16string().c_str(), true));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(
        zipper.Open((folder.Path().u16string() + u"/" + std::u16string(300, u'a') + u".zip").c_str(), true));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILENAME_EXCED_RANGE);

    ASSERT_TRUE(zipper.Open(archive.u16string().c_str(), true));
    EXPECT_FALSE(zipper.AddFile((folder / "missing.txt").u16string().c_str(), true));
    // An entry name longer than a zip entry holds never reaches minizip, which would write it with
    // a cut length field; the file need not even exist for the name to be refused.
    std::u16string deep = folder.Path().u16string() + u"/";
    while (deep.size() < 70000)
        deep += u"folder/";
    deep += u"file.txt";
    EXPECT_FALSE(zipper.AddFile(deep.c_str(), false));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILENAME_EXCED_RANGE);
    // The archive is whole: the entry added after the refusals is all it holds.
    const fs::path file = folder / "after.txt";
    WriteBytes(file, "after");
    ASSERT_TRUE(zipper.AddFile(file.u16string().c_str(), true));
    ASSERT_TRUE(zipper.Close());
    bool readable = false;
    const std::vector<ZipEntry> entries = ReadZip(archive, &readable);
    EXPECT_TRUE(readable);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "after.txt");
}

// Zip readers take a name as UTF-8 only when its entry says so (bit 11 of the general purpose
// flag); otherwise they show it in code page 437. Names in ASCII are the same either way and keep
// the flag clear, as before.
TEST(ZipperTest, NamesOutsideAsciiAreMarkedAsUtf8) {
    TempFolder folder("zipper");
    const fs::path accented = folder.Path() / std::u16string(u"caf\u00e9.log");
    const fs::path plain = folder / "plain.log";
    WriteBytes(accented, "accented");
    WriteBytes(plain, "plain");
    const fs::path archive = folder / "names.zip";
    Zipper zipper;
    ASSERT_TRUE(zipper.Open(archive.u16string().c_str(), false));
    ASSERT_TRUE(zipper.AddFile(accented.u16string().c_str(), true));
    ASSERT_TRUE(zipper.AddFile(plain.u16string().c_str(), true));
    ASSERT_TRUE(zipper.Close());
    const std::vector<ZipEntry> entries = ReadZip(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "caf\xC3\xA9.log");
    EXPECT_EQ(entries[0].flag & 0x800, 0x800u);
    EXPECT_EQ(entries[1].name, "plain.log");
    EXPECT_EQ(entries[1].flag & 0x800, 0u);
    // The first local header (at the start of the archive) says so too.
    const std::string bytes = ReadBytes(archive);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[7]) & 0x08, 0x08);
}

} // namespace
