// The unix descriptor helper: owned descriptors, whole writes and reads, unnamed files.
#include "platform/system/unix/Descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace platform::unix_fd {
namespace {

// A forked child writes 200000 bytes into a small pipe while the parent reads to the end; the read
// end is then reused to provoke a failing write.
TEST(DescriptorTest, WholeWritesAndReadsThroughAPipeThatTakesLittleAtATime) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    // At 4096 bytes the pipe holds about a forty-ninth of the text, so the child's writing depends
    // on the parent draining it.
    ASSERT_GE(::fcntl(writeEnd.Get(), F_SETPIPE_SZ, 4096), 0);
    // More than the pipe holds: written by a child piece by piece while this end reads.
    const std::string text(200000, 'p');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        readEnd.Reset();
        std::size_t written = 0;
        ::_exit(WriteAll(writeEnd.Get(), text.data(), text.size(), &written) && written == text.size() ? 0
                                                                                                       : 1);
    }
    // The parent's copy of the write end must go before reading, or the pipe would never report
    // end of file and ReadAll would hang.
    writeEnd.Reset();
    std::string read;
    EXPECT_TRUE(ReadAll(readEnd.Get(), read));
    EXPECT_EQ(read, text);
    int status = 0;
    // Waiting comes after reading: a child blocked on a full pipe could not exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A write that fails tells how much went out before it, with errno.
    std::size_t written = 7;
    errno = 0;
    // The read end is not open for writing, hence EBADF; starting from 7 shows that the count is
    // really set to 0.
    EXPECT_FALSE(WriteAll(readEnd.Get(), "x", 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(errno, EBADF);
}

TEST(DescriptorTest, UnnamedFilesHaveNoNameAndOwnedDescriptorsClose) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    int fd = OpenUnnamedFile(folder, O_RDWR, 0600);
    if (fd < 0 && NoUnnamedFiles(errno))
        GTEST_SKIP() << "the file system of " << folder << " makes no unnamed files";
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // A link count of zero means that no directory entry leads to the file.
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    {
        UniqueFd owned(fd);
        UniqueFd moved(std::move(owned));
        EXPECT_FALSE(owned.Valid());
        EXPECT_EQ(moved.Get(), fd);
        // Set before the scope ends, so the closing destructor runs between this and the check
        // below.
        errno = ENOENT;
    }
    EXPECT_EQ(errno, ENOENT) << "closing keeps errno";
    // Checked after errno, because this failing call sets errno itself.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor was closed";
}

} // namespace
} // namespace platform::unix_fd
