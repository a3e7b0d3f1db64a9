// Outputs that cannot be written as they are on unix: a full disk, a FIFO or a dangling link at an
// output's name, and symbolic links that another user planted there.
#include "tests/harvestor/HarvestorRun.h"

#include "tests/support/Process.h"
#include "tests/support/System.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;

namespace {

constexpr unsigned kNobody = 65534;

json Fixture(std::vector<json> printers) {
    return {{"printers", printers}};
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

long Lines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

// A small file system of its own over a folder (root only), filled to its last byte by Fill.
class FullDisk {
public:
    explicit FullDisk(fs::path folder) : m_folder(std::move(folder)) {
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FullDisk() {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    void Fill() {
        std::FILE* filler = std::fopen((m_folder / "filler").c_str(), "wb");
        const std::string block(512, 'x');
        while (filler && std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        if (filler)
            std::fclose(filler);
        // The last bytes of a page: one at a time.
        for (int fd = ::open((m_folder / "filler").c_str(), O_WRONLY | O_APPEND); fd >= 0;) {
            if (::write(fd, "x", 1) != 1) {
                ::close(fd);
                break;
            }
        }
    }

private:
    fs::path m_folder;
    bool m_mounted = false;
};

} // namespace

TEST(OutputFaultsTest, FullDiskKeepsEveryPreviousFileAndFailsTheRun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of its own needs root";
    HarvestorRun run;
    FullDisk disk(run.Folder());
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
    const json fixture = Fixture({BasicPrinter("P")});
    Write(run.Folder() / "printers.json", fixture.dump(2)); // its place is kept for the run to write it again
    Write(run.Inventory(), "previous inventory");
    Write(run.Folder() / "P.standardpapers", "previous standard");
    Write(run.Folder() / "P.custompapers", "previous custom");
    disk.Fill();
    const HarvestorResult result = run.Run(fixture);
    EXPECT_EQ(result.exitCode, testsupport::ExitCodeSeenByParent(-1));
    EXPECT_THAT(result.out, HasSubstr("Failed to write file \"P.standardpapers\" ("));
    EXPECT_THAT(result.err, HasSubstr("; nuvprintersdata.xml: cannot be written: "));
    EXPECT_EQ(Lines(result.err), 1) << result.err;
    EXPECT_EQ(Read(run.Inventory()), "previous inventory");
    EXPECT_EQ(Read(run.Folder() / "P.standardpapers"), "previous standard");
    EXPECT_EQ(Read(run.Folder() / "P.custompapers"), "previous custom");
    EXPECT_FALSE(HasTemporaryFile(run.Folder())) << testing::PrintToString(FolderEntries(run.Folder()));
}

// A folder the user may not write: no inventory can be made there, and the run fails.
TEST(OutputFaultsTest, AFolderTheUserCannotWriteFailsTheRun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running the program as another user needs root";
    HarvestorRun run;
    fs::permissions(run.Folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    const HarvestorResult result = run.Wait(*run.Start(Fixture({BasicPrinter("P")}), kNobody));
    EXPECT_EQ(result.exitCode, testsupport::ExitCodeSeenByParent(-1));
    EXPECT_THAT(result.err, HasSubstr("; nuvprintersdata.xml: cannot be created: "));
    EXPECT_EQ(Lines(result.err), 1) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Failed to create file \"P.standardpapers\" ("));
    EXPECT_FALSE(fs::exists(run.Inventory()));
}

// What stands at an output's name and is no regular file: refused with a line, at once.
TEST(OutputFaultsTest, FifosAndDanglingLinksAtOutputNamesAreRefusedWithoutWaiting) {
    {
        HarvestorRun run;
        ASSERT_EQ(::mkfifo(run.Inventory().c_str(), 0644), 0);
        const HarvestorResult result = run.Run(Fixture({BasicPrinter("P")}));
        EXPECT_EQ(result.exitCode, testsupport::ExitCodeSeenByParent(-1));
        EXPECT_THAT(result.err, HasSubstr("; nuvprintersdata.xml: cannot be created: The name is not a "
                                          "regular file."));
        EXPECT_EQ(Lines(result.err), 1) << result.err;
        EXPECT_TRUE(fs::is_fifo(run.Inventory()));
        EXPECT_FALSE(HasTemporaryFile(run.Folder()));
    }
    {
        HarvestorRun run;
        ASSERT_EQ(::mkfifo((run.Folder() / "P.standardpapers").c_str(), 0644), 0);
        const HarvestorResult result = run.Run(Fixture({BasicPrinter("P")}));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out,
                    HasSubstr("Failed to create file \"P.standardpapers\" (The name is not a regular "
                              "file."));
        EXPECT_TRUE(fs::is_fifo(run.Folder() / "P.standardpapers"));
        EXPECT_TRUE(fs::exists(run.Inventory()));
    }
    {
        HarvestorRun run;
        fs::create_symlink("no/such/folder/inventory.xml", run.Inventory());
        const HarvestorResult result = run.Run(Fixture({BasicPrinter("P")}));
        EXPECT_EQ(result.exitCode, testsupport::ExitCodeSeenByParent(-1));
        EXPECT_THAT(result.err, HasSubstr("; nuvprintersdata.xml: cannot be created: "));
        EXPECT_EQ(Lines(result.err), 1) << result.err;
        EXPECT_TRUE(fs::is_symlink(run.Inventory()));
    }
}

// A link at an output's name is followed only when this user or root made it: never one that
// another user planted in a shared folder to aim the run at a file of the run's user.
TEST(OutputFaultsTest, LinksOfAnotherUserAtOutputNamesAreNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to make";
    HarvestorRun run;
    const fs::path victim = run.Folder() / "victim";
    fs::create_directory(victim);
    Write(victim / "passwd", "precious");
    Write(victim / "shadow", "precious");
    fs::create_symlink(victim / "passwd", run.Inventory());
    fs::create_symlink(victim / "shadow", run.Folder() / "P.standardpapers");
    for (const char* name : {"nuvprintersdata.xml", "P.standardpapers"})
        ASSERT_EQ(::lchown((run.Folder() / name).c_str(), kNobody, kNobody), 0);
    const HarvestorResult result = run.Run(Fixture({BasicPrinter("P")}));
    EXPECT_EQ(result.exitCode, testsupport::ExitCodeSeenByParent(-1));
    EXPECT_THAT(result.err, HasSubstr("; nuvprintersdata.xml: cannot be created: The name is a symbolic "
                                      "link of another user."));
    EXPECT_THAT(result.out,
                HasSubstr("Failed to create file \"P.standardpapers\" (The name is a symbolic link "
                          "of another user."));
    EXPECT_EQ(Read(victim / "passwd"), "precious");
    EXPECT_EQ(Read(victim / "shadow"), "precious");
    EXPECT_EQ(FolderEntries(victim).size(), 2u);

    // Links of the user's own, and of root, are followed as before.
    HarvestorRun own;
    Write(own.Folder() / "target.xml", "previous");
    fs::create_symlink("target.xml", own.Inventory());
    ASSERT_EQ(own.Run(Fixture({BasicPrinter("P")})).exitCode, 0);
    EXPECT_NE(Read(own.Folder() / "target.xml"), "previous");
}
