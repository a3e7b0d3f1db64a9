/*
 * Checks how object names turn into file paths, which names are refused, and which files are
 * accepted as objects. The first two tests mostly call KernelObjectPath directly; the last uses it
 * to find or plant the file behind a name and then sees how CreateMutexW treats it.
 */
#include "platform/kernel/unix/ObjectNames.h"
#include "platform/kernel/Mutex.h"
#include "platform/system/LastError.h"

#include "tests/platform_kernel/KernelTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using namespace platform;
using kerneltest::UniqueName;

// Names without the Global prefix are kept apart by effective user id: for id 1000 the file name
// starts with "harvestor.U1000.".
std::string UserPrefix() {
    return KernelObjectFolder() + "/harvestor.U" + std::to_string(::geteuid()) + ".";
}

TEST(ObjectNamesTest, NamesBecomeOneFileNameEach) {
    struct Case {
        std::u16string name;
        std::string path;
    };
    const std::string global = KernelObjectFolder() + "/harvestor.G.";
    const Case cases[] = {
        {u"Global\\VexaLogging {3F9A}COMPtrigger", global + "VexaLogging%20{3F9A}COMPtrigger"},
        {u"global\\x", global + "x"}, // the prefix is not case-sensitive
        {u"Local\\x", UserPrefix() + "x"},
        {u"x", UserPrefix() + "x"},
        {u"Global\\../../etc/passwd", global + "..%2F..%2Fetc%2Fpasswd"},
        {u"a%2Fb", UserPrefix() + "a%252Fb"}, // escapes never meet a name that looks escaped
        {u"Global\\Local\\x", global + "Local%5Cx"},
        {u"caf\u00e9", UserPrefix() + "caf%C3%A9"},
    };
    for (const Case& c : cases) {
        std::string path;
        ASSERT_TRUE(KernelObjectPath(c.name.c_str(), path));
        EXPECT_EQ(path, c.path);
    }
}

TEST(ObjectNamesTest, NamesThatCannotBeMappedAreRefused) {
    struct Case {
        std::u16string name;
        DWORD error;
    };
    // Nothing is left of the first name once its prefix is gone, and a lone surrogate has no UTF-8
    // form. The length limit applies to the escaped name: 100 slashes at three bytes each are too
    // long.
    const Case cases[] = {
        {u"Global\\", ERROR_INVALID_NAME},
        {u"", ERROR_INVALID_NAME},
        {std::u16string(u"x") + char16_t(0xD800), ERROR_INVALID_NAME},
        {std::u16string(300, u'n'), ERROR_FILENAME_EXCED_RANGE},
        {std::u16string(100, u'/'), ERROR_FILENAME_EXCED_RANGE}, // 300 bytes once escaped
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_FALSE(KernelObjectPath(c.name.c_str(), path));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, std::u16string(300, u'n').c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(ObjectNamesTest, ObjectsAreTheOwnersOnly) {
    // UniqueName appends its suffix, so the Global prefix stays in front where it is recognised.
    const std::u16string name = UniqueName(u"Global\\owner/only");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    std::string path;
    ASSERT_TRUE(KernelObjectPath(name.c_str(), path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    CloseHandle(mutex);

    // A file under an object's name that others may use, or a link, is nobody's object here.
    const std::u16string open = UniqueName(u"Global\\too open");
    ASSERT_TRUE(KernelObjectPath(open.c_str(), path));
    // The umask can remove bits from the mode given to open, so fchmod sets 0644 again to make
    // sure others can read the file.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);
    ::close(fd);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, open.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ::unlink(path.c_str());

    const std::u16string linked = UniqueName(u"Global\\linked");
    ASSERT_TRUE(KernelObjectPath(linked.c_str(), path));
    // The link's target exists, so the refusal is not due to a dangling link. The unlink below
    // removes the link itself, not the target.
    ASSERT_EQ(::symlink("/tmp", path.c_str()), 0);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, linked.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ::unlink(path.c_str());
}

} // namespace
