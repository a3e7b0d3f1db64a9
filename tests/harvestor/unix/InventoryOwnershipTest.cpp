// What the program keeps of an inventory it replaces on unix: its mode bits, owner and inode, and a
// symbolic link that leads to it. These are unix file semantics (Windows keeps a replaced file's
// security through ReplaceFileW, and its symbolic links need rights a test has not).
#include "tests/harvestor/HarvestorRun.h"

#include "tests/support/Process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using nlohmann::json;
using PropertySets::PropertySet;
using testing::HasSubstr;
using testing::Not;

namespace {

json Fixture(std::vector<json> printers) {
    return {{"printers", printers}};
}

PropertySet Child(const PropertySet& set, const char* name) {
    PropertySet child;
    set.GetSet(name, child);
    return child;
}

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

constexpr unsigned kNobody = 65534;

TEST(CollectorRunTest, InventoryKeepsItsPermissionsOwnerAndPlaceBehindALink) {
    HarvestorRun run;
    std::ofstream(run.Inventory()) << "previous";
    fs::permissions(run.Inventory(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(run.Inventory().c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(run.Run(Fixture({BasicPrinter("P")})).exitCode, 0);
    EXPECT_TRUE(Child(run.ReadInventory(), "Printers").IsValid());
    EXPECT_EQ(StatOf(run.Inventory()).st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(StatOf(run.Inventory()).st_uid, kNobody);
        EXPECT_EQ(StatOf(run.Inventory()).st_gid, kNobody);
    }

    // A symbolic link in the run's folder that leads to the inventory elsewhere stays a link.
    HarvestorRun linked;
    fs::create_directories(linked.Folder() / "shared");
    std::ofstream(linked.Folder() / "shared" / "inventory.xml") << "previous";
    fs::create_symlink("shared/inventory.xml", linked.Inventory());
    ASSERT_EQ(linked.Run(Fixture({BasicPrinter("P")})).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(linked.Inventory()));
    EXPECT_TRUE(Child(linked.ReadInventory(), "Printers").IsValid());
    EXPECT_FALSE(HasTemporaryFile(linked.Folder())) << testing::PrintToString(FolderEntries(linked.Folder()));
}

TEST(CollectorRunTest, WritableInventoryInAFolderTheUserCannotChangeIsWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running the program as another user needs root";
    HarvestorRun run;
    std::ofstream(run.Inventory()) << "previous";
    fs::permissions(run.Inventory(), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                        fs::perms::others_exec));
    fs::permissions(run.Folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    const ino_t inode = StatOf(run.Inventory()).st_ino;
    const HarvestorResult result = run.Wait(*run.Start(Fixture({BasicPrinter("P")}), kNobody));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, Not(HasSubstr("Failed to create file \"nuvprintersdata.xml\"")));
    EXPECT_TRUE(Child(run.ReadInventory(), "Printers").IsValid());
    EXPECT_EQ(StatOf(run.Inventory()).st_ino, inode);
    EXPECT_EQ(StatOf(run.Inventory()).st_uid, 0u);
}

} // namespace
