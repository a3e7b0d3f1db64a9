// A report that does not fit on its disk: it is written a piece at a time, and the piece that finds
// the disk full fails the command with one line; the earlier report stays as it was, and nothing
// else is left there.
#include "tests/report/ReportTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace report_test {
namespace {

TEST(ReportFullDisk, AReportLargerThanItsDiskLeavesTheEarlierOne) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of its own needs root";
    TempFolder folder;
    const std::string disk = folder.Path("disk");
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
    std::vector<PropertySet> records;
    for (int i = 0; i < 400; ++i)
        records.push_back(SampleRecord(u"Printer " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                       std::u16string(1, static_cast<char16_t>(u'a' + i / 26))));
    WriteInventoryFile(Inventory(records), folder.Path("inventory.xml"));
    WriteBytes(disk + "/report.html", "earlier report");

    const Outcome run = RunPropset({"report", "inventory.xml", "disk/report.html"}, folder.Path());
    const std::string left = ReadBytes(disk + "/report.html");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
        names.push_back(entry.path().filename().string());
    ::umount2(disk.c_str(), MNT_DETACH);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("propset: disk/report.html: cannot be written: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(left, "earlier report");
    EXPECT_EQ(names, std::vector<std::string>{"report.html"});
    // The same inventory makes a report larger than the disk.
    ASSERT_EQ(RunPropset({"report", "inventory.xml", "whole.html"}, folder.Path()).status, 0);
    EXPECT_GT(std::filesystem::file_size(folder.Path("whole.html")), 1u << 20);
}

} // namespace
} // namespace report_test
