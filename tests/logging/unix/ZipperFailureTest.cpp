// An entry that cannot be finished leaves the archive as it was. The failures are provoked with unix
// means: a file whose reading fails part way (/proc/self/mem) and a file size limit (RLIMIT_FSIZE).
#include "general/logging/Zipper.h"
#include "platform/system/LastError.h"

#include "tests/logging/LogTestSupport.h"
#include "tests/logging/unix/ForkedChild.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

namespace {

using namespace logtest;

// When a file cannot be read to its end, or the archive cannot take all of the entry, the entry
// is not finished as if it were whole: the archive stays exactly as it was, and takes the next
// file normally.
TEST(ZipperTest, AFailedAddLeavesTheArchiveAsItWas) {
    TempFolder folder("zipper");
    const fs::path archive = folder / "kept.zip";
    const fs::path first = folder / "first.txt";
    WriteBytes(first, "the first entry");
    {
        Zipper zipper;
        ASSERT_TRUE(zipper.Open(archive.u16string().c_str(), true));
        ASSERT_TRUE(zipper.AddFile(first.u16string().c_str(), true));
    }
    const std::string before = ReadBytes(archive);
    // Bytes that deflate cannot shrink.
    const fs::path noise = folder / "noise.bin";
    std::string random(256 * 1024, '\0');
    std::uint32_t state = 2463534242u;
    for (char& c : random) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    WriteBytes(noise, random);
    struct Case {
        const char* what;
        fs::path file;
        bool limitArchive; // the archive may not grow by more than a few bytes
    };
    const Case cases[] = {
        {"a file whose reading fails (memory at address 0)", "/proc/self/mem", false},
        {"an archive that cannot grow", noise, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = RunInChildWithin(60, [&] {
            if (c.limitArchive) {
                std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails instead
                const rlimit limit{before.size() + 4096, before.size() + 4096};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 10;
            }
            Zipper zipper;
            if (!zipper.Open(archive.u16string().c_str(), true))
                return 11;
            return zipper.AddFile(c.file.u16string().c_str(), true) ? 12 : 0;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadBytes(archive), before);
    }
    Zipper zipper;
    ASSERT_TRUE(zipper.Open(archive.u16string().c_str(), true));
    ASSERT_TRUE(zipper.AddFile(noise.u16string().c_str(), true));
    bool readable = false;
    const std::vector<ZipEntry> entries = ReadZip(archive, &readable);
    EXPECT_TRUE(readable);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].bytes, "the first entry");
    EXPECT_EQ(entries[1].bytes, random);
}

// The archive is changed in place, so a symbolic link at its name that another user made is not
// followed (it could aim the change at any file); one of this user's own is.
TEST(ZipperTest, AnArchiveBehindALinkOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to make";
    TempFolder folder("zipper-link");
    const fs::path target = folder / "theirs.zip";
    WriteBytes(target, "precious");
    const fs::path archive = folder / "log.zip";
    fs::create_symlink(target, archive);
    ASSERT_EQ(::lchown(archive.c_str(), 65534, 65534), 0);
    for (const bool addToExisting : {true, false}) {
        Zipper zipper;
        EXPECT_FALSE(zipper.Open(archive.u16string().c_str(), addToExisting));
        EXPECT_EQ(platform::GetLastError(), platform::ERROR_CANT_ACCESS_FILE);
    }
    EXPECT_EQ(ReadBytes(target), "precious");

    ASSERT_EQ(::lchown(archive.c_str(), 0, 0), 0);
    Zipper zipper;
    EXPECT_TRUE(zipper.Open(archive.u16string().c_str(), false));
    zipper.Close();
    EXPECT_EQ(ReadBytes(target).rfind("PK", 0), 0u);
}

} // namespace
