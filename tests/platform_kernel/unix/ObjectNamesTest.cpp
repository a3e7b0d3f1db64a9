#include "platform/kernel/unix/ObjectNames.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Section.h"
#include "platform/system/LastError.h"

#include "tests/platform_kernel/KernelTestSupport.h"
#include "tests/platform_kernel/unix/ForkedChildren.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace {

using namespace platform;
using kerneltest::UniqueName;

std::string UserFolder() {
    return "/dev/shm/harvestor-" + std::to_string(::geteuid());
}

const std::string kGlobalFolder = "/dev/shm/harvestor-global";

TEST(ObjectNamesTest, NamesBecomeOneFileNameEach) {
    struct Case {
        std::u16string name;
        std::string path;
    };
    const std::string global = kGlobalFolder + "/";
    const std::string user = UserFolder() + "/";
    const Case cases[] = {
        {u"Global\\VexaLogging {3F9A}COMPtrigger", global + "VexaLogging%20{3F9A}COMPtrigger"},
        {u"global\\x", global + "x"}, // the prefix is not case-sensitive
        {u"Local\\x", user + "x"},
        {u"x", user + "x"},
        {u"Global\\../../etc/passwd", global + "..%2F..%2Fetc%2Fpasswd"},
        {u"a%2Fb", user + "a%252Fb"}, // escapes never meet a name that looks escaped
        {u"Global\\Local\\x", global + "Local%5Cx"},
        {u"caf\u00e9", user + "caf%C3%A9"},
        {u"~#", user + "%7E%23"}, // the marks of digests and of files being made
    };
    for (const Case& c : cases) {
        std::string path;
        ASSERT_TRUE(KernelObjectPath(c.name.c_str(), path));
        EXPECT_EQ(path, c.path);
    }
}

// A name whose file name would be too long keeps its head and ends in the SHA-256 of the whole
// name: it names one object, and names that differ only after the head name different ones.
TEST(ObjectNamesTest, TooLongNamesEndInTheDigestOfTheWholeName) {
    struct Case {
        std::u16string name;
        std::string head;
        std::string digest;
    };
    const std::u16string lock = u"VexaLogging {3F9A1C72-58E4-4B0D-A6C3-9E21D7B45F80}";
    std::string escapedE;
    for (int i = 0; i < 23; ++i)
        escapedE += "%C3%A9";
    const Case cases[] = {
        {std::u16string(300, u'n'), std::string(190, 'n'),
         "230B077491957FB486227D8D66CC84EB751BC5475CC5C41E99D9B1CAF847732F"},
        // A lock name of a component of forty accented letters: 292 bytes once escaped.
        {lock + std::u16string(40, u'\u00e9'),
         "VexaLogging%20{3F9A1C72-58E4-4B0D-A6C3-9E21D7B45F80}" + escapedE,
         "0808AD94A025F4A185937C8FE443C072185482CF6969354D7F9B96EAE8E9DD47"},
        // The head stops before an escape that would be cut.
        {u"ab" + std::u16string(100, u'\u00e9'), "ab" + std::string(escapedE + escapedE + escapedE, 0, 186),
         "5C469A8D55FFAD8E1B85FE57012EFFCB7CB518DAC4D997CA7C4C8DAA08D661C2"},
    };
    for (const Case& c : cases) {
        KernelObjectLocation location;
        ASSERT_TRUE(LocateKernelObject(c.name.c_str(), location));
        EXPECT_EQ(location.folder, UserFolder());
        EXPECT_EQ(location.fileName, c.head + "~" + c.digest);
        EXPECT_LE(location.fileName.size(), 255u);
    }

    const std::u16string stem = UniqueName(u"long") + std::u16string(300, u'n');
    HANDLE first = CreateMutexW(nullptr, FALSE, (stem + u"1").c_str());
    ASSERT_NE(first, nullptr);
    HANDLE again = CreateMutexW(nullptr, FALSE, (stem + u"1").c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE other = CreateMutexW(nullptr, FALSE, (stem + u"2").c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    ASSERT_TRUE(again && other);
    for (HANDLE handle : {first, again, other})
        CloseHandle(handle);
}

TEST(ObjectNamesTest, NamesThatCannotBeMappedAreRefused) {
    struct Case {
        std::u16string name;
        DWORD error;
    };
    const Case cases[] = {
        {u"Global\\", ERROR_INVALID_NAME},
        {u"", ERROR_INVALID_NAME},
        {std::u16string(u"x") + char16_t(0xD800), ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_FALSE(KernelObjectPath(c.name.c_str(), path));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(ObjectNamesTest, AUsersObjectsAreItsOwnOnly) {
    const std::u16string name = UniqueName(u"owner/only");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    std::string path;
    ASSERT_TRUE(KernelObjectPath(name.c_str(), path));
    struct stat st {};
    ASSERT_EQ(::lstat(UserFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    CloseHandle(mutex);
}

// Whatever sits at a name without being an object of it is refused at once: opening never waits
// (a FIFO would make a reading open wait for a writer for ever).
TEST(ObjectNamesTest, WhatIsNoObjectIsRefusedWithoutWaiting) {
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
    };
    const Case cases[] = {
        {"a file others may use",
         [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
             return fd >= 0 && ::fchmod(fd, 0644) == 0 && ::close(fd) == 0;
         }},
        {"a symbolic link", [](const std::string& path) { return ::symlink("/tmp", path.c_str()) == 0; }},
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }},
    };
    HANDLE anchor = CreateMutexW(nullptr, FALSE, UniqueName(u"anchor").c_str()); // makes the folder
    ASSERT_NE(anchor, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = UniqueName(u"not an object");
        std::string path;
        ASSERT_TRUE(KernelObjectPath(name.c_str(), path));
        ASSERT_TRUE(c.make(path));
        const pid_t child = kerneltest::StartChild([&] {
            const bool mutexRefused = CreateMutexW(nullptr, FALSE, name.c_str()) == nullptr &&
                                      GetLastError() == ERROR_ACCESS_DENIED;
            const bool readerRefused = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()) == nullptr &&
                                       GetLastError() == ERROR_ACCESS_DENIED;
            return mutexRefused && readerRefused ? 0 : 1;
        });
        EXPECT_EQ(kerneltest::WaitForChildWithin(child, 10), 0);
        std::filesystem::remove(path);
    }
    CloseHandle(anchor);
}

class ForeignAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kerneltest::FindOtherAccount(m_other))
            GTEST_SKIP() << "needs root and the account nobody: only root can act as another account";
    }
    kerneltest::OtherAccount m_other;
};

// Another account can neither make a file at a user's or the machine's names nor create names of
// the machine; it may read the machine's objects.
TEST_F(ForeignAccountTest, AnotherAccountCanTakeNoName) {
    const std::u16string own = UniqueName(u"planted");
    const std::u16string global = UniqueName(u"Global\\planted");
    const std::u16string published = UniqueName(u"Global\\published");
    // Both folders exist, as they do once anything has run.
    HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, published.c_str());
    HANDLE anchor = CreateMutexW(nullptr, FALSE, UniqueName(u"anchor").c_str());
    ASSERT_TRUE(section && anchor);
    auto* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 16));
    ASSERT_NE(view, nullptr);
    std::memcpy(view, "for all", 8);
    struct stat st {};
    ASSERT_EQ(::lstat(kGlobalFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(st.st_uid, 0u);
    std::string ownPath, globalPath, publishedPath;
    ASSERT_TRUE(KernelObjectPath(own.c_str(), ownPath) && KernelObjectPath(global.c_str(), globalPath) &&
                KernelObjectPath(published.c_str(), publishedPath));
    ASSERT_EQ(::stat(publishedPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The child's exit code has one bit for each thing it could do but should not: 1 and 16 make a
    // file at the user's and at a machine-wide name, 2 make a machine-wide object, 4 open one for
    // writing; 8 is a machine-wide object it could not read.
    const pid_t child = kerneltest::StartChildAs(m_other, [&] {
        int faults = 0;
        for (const auto& [path, fault] : {std::pair{ownPath, 1}, std::pair{globalPath, 16}}) {
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            faults |= fd >= 0 ? fault : 0;
        }
        faults |=
            CreateMutexW(nullptr, FALSE, global.c_str()) == nullptr && GetLastError() == ERROR_ACCESS_DENIED
                ? 0
                : 2;
        faults |= OpenFileMappingW(FILE_MAP_WRITE, FALSE, published.c_str()) == nullptr &&
                          GetLastError() == ERROR_ACCESS_DENIED
                      ? 0
                      : 4;
        HANDLE reader = OpenFileMappingW(FILE_MAP_READ, FALSE, published.c_str());
        const auto* seen =
            reader ? static_cast<const char*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 16)) : nullptr;
        faults |= seen && std::strcmp(seen, "for all") == 0 ? 0 : 8;
        return faults;
    });
    EXPECT_EQ(kerneltest::WaitForChild(child), 0);
    HANDLE mine = CreateMutexW(nullptr, FALSE, own.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    ASSERT_NE(mine, nullptr);
    CloseHandle(mine);
    UnmapViewOfFile(view);
    CloseHandle(section);
    CloseHandle(anchor);
}

// Other accounts may read a machine-wide object's file, and so lock it. One that keeps the lock of
// an object nobody refers to any more has its opening refused after a moment, not waited for.
TEST_F(ForeignAccountTest, AFileLockKeptByAnotherAccountIsNotWaitedFor) {
    const std::u16string name = UniqueName(u"Global\\left over");
    // A process that ends without closing its handle leaves the object's file behind.
    const pid_t maker = kerneltest::StartChild([&] {
        return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str()) ? 0 : 1;
    });
    ASSERT_EQ(kerneltest::WaitForChild(maker), 0);
    std::string path;
    ASSERT_TRUE(KernelObjectPath(name.c_str(), path));
    kerneltest::Signal locked;
    kerneltest::Signal release;
    const pid_t holder = kerneltest::StartChildAs(m_other, [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        locked.Notify();
        release.Await();
        return held ? 0 : 1;
    });
    ASSERT_TRUE(locked.Await());
    const pid_t opener = kerneltest::StartChild([&] {
        return OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()) == nullptr && GetLastError() == ERROR_BUSY
                   ? 0
                   : 1;
    });
    EXPECT_EQ(kerneltest::WaitForChildWithin(opener, 10), 0);
    release.Notify();
    EXPECT_EQ(kerneltest::WaitForChild(holder), 0);
    // Let go, the file is found to be left over and removed.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(kerneltest::ObjectExists(name));
}

// A user's folder that another account made first is not used: the user's objects are refused
// rather than made where that account can see or change them.
TEST_F(ForeignAccountTest, AFolderMadeByAnotherAccountIsRefused) {
    const std::string folder = "/dev/shm/harvestor-" + std::to_string(m_other.uid);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0); // root's, not the user's
    const std::u16string name = UniqueName(u"in a planted folder");
    auto childCreates = [&] {
        return kerneltest::StartChildAs(m_other, [&] {
            HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
            if (mutex)
                return 0;
            return GetLastError() == ERROR_ACCESS_DENIED ? 1 : 2;
        });
    };
    EXPECT_EQ(kerneltest::WaitForChild(childCreates()), 1);
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    EXPECT_EQ(kerneltest::WaitForChild(childCreates()), 0); // the user's own folder is made
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, m_other.uid);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(folder);
}

} // namespace
