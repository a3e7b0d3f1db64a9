// hlog on a disk that fills up: a line that does not fit is neither cut nor lost without a word.
#include "tests/logging/LogTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace logtest;

TEST(HlogFullDiskTest, ALineThatDoesNotFitEndsTheCommandAndNothingIsCut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of its own needs root";
    TempFolder folder{"hlog-full"};
    const fs::path disk = folder / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    // Room for two of the lines below (about 6 KB each), not for three.
    std::ofstream(disk / "filler", std::ios::binary) << std::string(50000, 'f');
    const std::string text(3000, 'x');
    const fs::path log = disk / "tool.log";
    const HlogResult result = RunHlog({"write", "--component", UniqueName("HLOGFULL"), "--file", log.string(),
                                       "1 " + text, "2 " + text, "3 " + text, "4 " + text});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot write to " + log.string() + ": "), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    const LogText written = ParseLog(ReadBytes(log));
    EXPECT_EQ(written.unterminated, "") << "a cut line";
    ASSERT_EQ(written.lines.size(), 2u);
    EXPECT_NE(written.lines[1].find(" - 2 " + text), std::string::npos);
}

} // namespace
