// Files made to go when their handle closes, putting one file in the place of another, and writing a
// whole file so that it stays the file it was.
#include "platform/files/File.h"
#include "platform/files/WholeFile.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Serves as user id and as group id, without looking the account up. Taking it on, or giving files
// to it, needs root.
constexpr uid_t kNobody = 65534;

// Gives each test an empty folder of its own and two ways to its files: the platform calls under
// test, which take the UTF-16 paths from Wide, and plain library and system calls, which check the
// outcome without relying on the code under test. Listing the folder with Entries is how the tests
// notice a temporary file that was left behind.
class FileIdentityTest : public ::testing::Test {
protected:
    // mkdtemp makes the folder with mode 0700. Widening that to 0755 lets a child running as
    // nobody reach the files in it, though not add or rename any; tests that want this set 0777
    // themselves.
    void SetUp() override {
        // Must be a writable array, because mkdtemp puts the final name in place of the six X.
        char pattern[] = "/tmp/harvestor-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        ::chmod(m_folder.c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ignored;
        // Gives the owner full access back first, in case a test took it away, since removing the
        // entries needs it. Errors are dropped so that cleaning up cannot throw.
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_folder, ignored);
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    std::u16string Wide(const std::string& name) const { return Utf8ToUtf16(Path(name)); }

    // Lists the names directly in the folder, hidden ones included, without going into subfolders.
    // They are sorted because the order of a directory listing is unspecified.
    std::vector<std::string> Entries(const std::string& folder = "") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.empty() ? m_folder : folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A file that is missing or cannot be opened reads as an empty string and not as an error, so
    // the tests compare with contents that are not empty.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The stream is a temporary and closes at the end of its statement, so the bytes are written
    // before the mode is set. Setting the mode by chmod keeps the umask out of it: with umask 022,
    // a file created with 0666 would end up as 0644.
    static void Write(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        ::chmod(path.c_str(), mode);
    }

    // Follows symbolic links. When the call fails the result stays all zero, which reads as owner
    // 0, so the tests use it on files they expect to exist.
    static struct stat Stat(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st;
    }

    // Asks for write access, no sharing and removal on close. By default a left-over file of that
    // name is taken over; with CREATE_NEW an existing name is an error.
    HANDLE Temporary(const std::string& name, DWORD disposition = CREATE_ALWAYS) {
        return CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }

    // Takes back the removal on close. It has to be called while the handle is open, and the file
    // has its name in the folder from then on, even if the process dies before closing.
    static bool Keep(HANDLE file) {
        FILE_DISPOSITION_INFO keep{};
        keep.DeleteFile = FALSE;
        return SetFileInformationByHandle(file, FileDispositionInfo, &keep, sizeof keep) != FALSE;
    }

    static bool WriteText(HANDLE file, const std::string& text) {
        DWORD written = 0;
        // A short write counts as a failure too.
        return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    }

    // Runs `body` in a child process and returns its exit status; a child killed by a signal
    // gives 128 + the signal.
    template <typename Body> static int InChild(Body body) {
        // The child leaves through _exit, so neither TearDown nor the rest of the test run happens
        // in it. Failed expectations inside the child would not reach the parent's results, which
        // is why the bodies report through their exit status.
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by SIGKILL, signal 9, gives 137; a normal exit gives the low 8 bits of
        // what `body` returned.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // In a child that has given up root for the user nobody.
    template <typename Body> static int AsNobody(Body body) {
        return InChild([&body] {
            // The group has to change first: once setuid has given up root, setgid to another
            // group is refused. The 99 marks a failed switch.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                return 99;
            return body();
        });
    }

    // Gives the file the pieces' content through a WholeFileWriter.
    WholeFileResult WritePieces(const std::string& name, const std::vector<std::string>& pieces) const {
        WholeFileWriter writer;
        // Commit is called even after a failed Open, because its result says what went wrong.
        if (!writer.Open(Wide(name).c_str()))
            return writer.Commit();
        for (const std::string& piece : pieces)
            writer.Write(piece.data(), piece.size());
        return writer.Commit();
    }

    // Absolute and without a trailing slash; Path adds the separator. Tests that work as nobody
    // also change this folder's mode.
    std::string m_folder;
};

TEST_F(FileIdentityTest, DeleteOnCloseFileLeavesNothingUnlessKept) {
    HANDLE file = Temporary("a.tmp");
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(WriteText(file, "content"));
    // The file was not kept, so closing removes it although its content was written completely.
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Entries(), std::vector<std::string>{});

    file = Temporary("b.tmp");
    ASSERT_TRUE(WriteText(file, "kept"));
    // Has to come before CloseHandle, which acts on whatever was set last.
    ASSERT_TRUE(Keep(file));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Read(Path("b.tmp")), "kept");

    // Kept, then asked to go after all.
    file = Temporary("c.tmp");
    ASSERT_TRUE(Keep(file));
    // The choice can be reversed as long as the handle is open. Only b.tmp is left at the end, so
    // the later TRUE won over the earlier Keep.
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    ASSERT_TRUE(SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Entries(), std::vector<std::string>{"b.tmp"});
}

TEST_F(FileIdentityTest, AKilledMakerLeavesNothingOrANameTheNextMakerTakesOver) {
    // Killed while writing: nothing is left.
    EXPECT_EQ(InChild([this] {
                  // SIGKILL cannot be caught, so no code in the child gets to tidy up. That the
                  // folder is empty afterwards means the unfinished file had no name in it.
                  HANDLE file = Temporary("inventory.tmp");
                  WriteText(file, std::string(1 << 20, 'x'));
                  ::raise(SIGKILL);
                  return 0;
              }),
              128 + SIGKILL);
    EXPECT_EQ(Entries(), std::vector<std::string>{});

    // Killed between keeping the file and putting it in place: its name is left, and the next
    // maker of that name takes it over.
    EXPECT_EQ(InChild([this] {
                  HANDLE file = Temporary("inventory.tmp");
                  WriteText(file, "stale");
                  // The name appears here and not at the close, which the child never reaches.
                  Keep(file);
                  ::raise(SIGKILL);
                  return 0;
              }),
              128 + SIGKILL);
    EXPECT_EQ(Entries(), std::vector<std::string>{"inventory.tmp"});
    // The dead maker's hold on the file ended with its process, so CREATE_ALWAYS may take the
    // name. This file is not kept, so closing it clears the stale name away as well.
    HANDLE file = Temporary("inventory.tmp");
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(FileIdentityTest, ANameHeldByALiveMakerIsNotTaken) {
    // Two pipes put the steps in order: through `ready` the child says that it holds the name, and
    // through `finish` the parent lets it go on to close the file. Without them the parent might
    // try the name too early or too late.
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        HANDLE held = Temporary("shared.tmp");
        // Puts the name into the folder while the handle stays open, which is the state that the
        // parent has to run into.
        Keep(held);
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(finish[0], &byte, 1);
        CloseHandle(held);
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has kept its file.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // CREATE_ALWAYS would take the name over from a dead maker, so the live one shows as a sharing
    // violation. CREATE_NEW already fails because the name exists, hence the different error
    // below.
    EXPECT_EQ(Temporary("shared.tmp"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Temporary("shared.tmp", CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // One that is not yet named waits for the name.
    HANDLE mine = Temporary("other.tmp");
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    // Never kept, so other.tmp does not appear in the final listing.
    CloseHandle(mine);
    // Any byte will do: its arrival ends the child's read. The child's file was kept, so closing
    // it leaves shared.tmp in the folder.
    ASSERT_EQ(::write(finish[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (const int fd : {ready[0], ready[1], finish[0], finish[1]})
        ::close(fd);
    EXPECT_EQ(Entries(), std::vector<std::string>{"shared.tmp"});
}

TEST_F(FileIdentityTest, BadUsesOfTheFlagAndTheDispositionAreRefused) {
    // Removal on close is refused for a handle without write access, even though the disposition
    // is one that the flag allows.
    EXPECT_EQ(CreateFileW(Wide("x").c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                          FILE_FLAG_DELETE_ON_CLOSE, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Here the access is right and the disposition is not: OPEN_ALWAYS may open a file that was
    // there before, which the flag would then remove.
    EXPECT_EQ(CreateFileW(Wide("x").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_FLAG_DELETE_ON_CLOSE, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(Temporary("no/such/folder/x.tmp"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Zeroed, so DeleteFile is FALSE and the structure asks to keep the file. If one of the
    // refused calls on y.tmp took effect all the same, the file would still be there at the end.
    FILE_DISPOSITION_INFO keep{};
    EXPECT_FALSE(SetFileInformationByHandle(nullptr, FileDispositionInfo, &keep, sizeof keep));
    HANDLE file = Temporary("y.tmp");
    EXPECT_FALSE(SetFileInformationByHandle(file, FileDispositionInfo, nullptr, sizeof keep));
    // Class 1 is not the one that the structure belongs to, so the call must fail although handle,
    // pointer and size are good.
    EXPECT_FALSE(
        SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(1), &keep, sizeof keep));
    CloseHandle(file);
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(FileIdentityTest, ReplacedFileKeepsPermissionsOwnerAndItsPlaceBehindALink) {
    // The two files differ in mode as well as in content, so the result shows what came from
    // which: the content from new.xml, the mode 0640 from old.xml.
    Write(Path("old.xml"), "old", 0640);
    Write(Path("new.xml"), "new", 0600);
    if (::geteuid() == 0) {
        // Makes the old file's owner differ from the process's own, so that keeping the owner
        // takes a real change. Without root both files belong to the same user and the owner
        // checks hold by themselves.
        ASSERT_EQ(::chown(Path("old.xml").c_str(), kNobody, kNobody), 0);
    }
    const struct stat before = Stat(Path("old.xml"));
    // The file to be replaced comes first and the one that takes its place second; the second name
    // is gone afterwards.
    ASSERT_TRUE(ReplaceFileW(Wide("old.xml").c_str(), Wide("new.xml").c_str(), nullptr, 0, nullptr, nullptr))
        << GetLastError();
    const struct stat after = Stat(Path("old.xml"));
    EXPECT_EQ(Read(Path("old.xml")), "new");
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_FALSE(fs::exists(Path("new.xml")));

    // Through a symbolic link: the file it leads to is replaced, the link stays.
    ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0755), 0);
    // 0604 differs from the 0644 that Write gives new.xml, so a mode taken from the wrong file
    // would show.
    Write(Path("elsewhere/target.xml"), "old", 0604);
    // A relative link target counts from the folder of the link and not from the working
    // directory.
    fs::create_symlink("elsewhere/target.xml", Path("link.xml"));
    Write(Path("elsewhere/new.xml"), "new");
    ASSERT_TRUE(ReplaceFileW(Wide("link.xml").c_str(), Wide("elsewhere/new.xml").c_str(), nullptr, 0, nullptr,
                             nullptr));
    EXPECT_TRUE(fs::is_symlink(Path("link.xml")));
    EXPECT_EQ(Read(Path("elsewhere/target.xml")), "new");
    EXPECT_EQ(Stat(Path("elsewhere/target.xml")).st_mode & 07777, 0604u);
}

TEST_F(FileIdentityTest, ReplaceFailsWithoutChangingEither) {
    Write(Path("new.xml"), "new");
    // The file to be replaced must exist already; the call does not act as a plain rename when it
    // is missing.
    EXPECT_FALSE(
        ReplaceFileW(Wide("missing.xml").c_str(), Wide("new.xml").c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Read(Path("new.xml")), "new");
    Write(Path("old.xml"), "old");
    // Both files exist here, so the name for a backup is what gets the call refused.
    EXPECT_FALSE(ReplaceFileW(Wide("old.xml").c_str(), Wide("new.xml").c_str(), Wide("backup.xml").c_str(), 0,
                              nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(
        ReplaceFileW(Wide("old.xml").c_str(), Wide("gone.xml").c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(Read(Path("old.xml")), "old");
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    // An owner the process may not give the new file: refused, unless merge errors are ignored.
    ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0);
    // With the folder at 0777 nobody could rename files in it, so what stands in the way is the
    // owner: old.xml belongs to root, and nobody cannot give mine.xml to root. Exit status 1 means
    // that the file was replaced, 2 that the error or the old content was not as expected.
    EXPECT_EQ(
        AsNobody([this] {
            // Written inside the child, so that the file belongs to nobody.
            Write(Path("mine.xml"), "mine");
            if (ReplaceFileW(Wide("old.xml").c_str(), Wide("mine.xml").c_str(), nullptr, 0, nullptr, nullptr))
                return 1;
            if (GetLastError() != ERROR_ACCESS_DENIED || Read(Path("old.xml")) != "old")
                return 2;
            return 0;
        }),
        0);
}

TEST_F(FileIdentityTest, FinalPathResolvesLinks) {
    Write(Path("real.xml"), "x");
    fs::create_symlink(Path("real.xml"), Path("link.xml"));
    // Access 0 asks for neither reading nor writing; a handle like this is enough to ask for the
    // path.
    HANDLE probe = CreateFileW(Wide("link.xml").c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    char16_t small[4];
    // The buffer is too small on purpose. The call then returns the size it needs with the
    // terminator, but on success the length without it: a path of 30 characters gives 31 first and
    // 30 afterwards.
    const DWORD needed = GetFinalPathNameByHandleW(probe, small, 4, 0);
    // Resolves the whole path, because a folder above the file, /tmp for one, may itself be a link
    // on some systems.
    const std::u16string expected = Utf8ToUtf16(fs::canonical(Path("real.xml")).string());
    EXPECT_EQ(needed, expected.size() + 1);
    std::u16string buffer(needed, u'\0');
    EXPECT_EQ(GetFinalPathNameByHandleW(probe, buffer.data(), needed, 0), expected.size());
    // The buffer is one longer than the path, so c_str is used to compare only up to the
    // terminator.
    EXPECT_EQ(buffer.c_str(), expected);
    CloseHandle(probe);
}

TEST_F(FileIdentityTest, WholeFileIsReplacedKeepingWhatTheFileIs) {
    const std::string content = "new content";
    // A new file, a file with its own permissions, a symbolic link to a file elsewhere.
    ASSERT_EQ(WriteWholeFile(Wide("fresh.xml").c_str(), content.data(), content.size()),
              WholeFileResult::Written);
    EXPECT_EQ(Read(Path("fresh.xml")), content);
    // A mode that a newly made file would hardly get by default, so finding it afterwards shows
    // that it was carried over.
    Write(Path("own.xml"), "old", 0604);
    ASSERT_EQ(WriteWholeFile(Wide("own.xml").c_str(), content.data(), content.size()),
              WholeFileResult::Written);
    EXPECT_EQ(Stat(Path("own.xml")).st_mode & 07777, 0604u);
    ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0755), 0);
    Write(Path("elsewhere/target.xml"), "old");
    fs::create_symlink("elsewhere/target.xml", Path("link.xml"));
    ASSERT_EQ(WriteWholeFile(Wide("link.xml").c_str(), content.data(), content.size()),
              WholeFileResult::Written);
    EXPECT_TRUE(fs::is_symlink(Path("link.xml")));
    EXPECT_EQ(Read(Path("elsewhere/target.xml")), content);
    // A link that leads nowhere yet: the file is made where it leads.
    fs::create_symlink("elsewhere/later.xml", Path("dangling.xml"));
    // The writer has to follow the link itself here: writing to the link's own name by a rename
    // would put a plain file in place of the link.
    ASSERT_EQ(WriteWholeFile(Wide("dangling.xml").c_str(), content.data(), content.size()),
              WholeFileResult::Written);
    EXPECT_TRUE(fs::is_symlink(Path("dangling.xml")));
    EXPECT_EQ(Read(Path("elsewhere/later.xml")), content);
    // Both folders are listed, because a temporary file could be left beside the link or beside
    // the file it leads to.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"dangling.xml", "elsewhere", "fresh.xml", "link.xml", "own.xml"}));
    EXPECT_EQ(Entries(Path("elsewhere")), (std::vector<std::string>{"later.xml", "target.xml"}));

    // Read-only files and folders are refused and left as they are.
    Write(Path("locked.xml"), "old", 0444);
    // A rename does not look at the mode of the file it replaces, and root may open a 0444 file
    // for writing. The refusal therefore has to come from a look at the mode, and it holds for
    // root as well.
    EXPECT_EQ(WriteWholeFile(Wide("locked.xml").c_str(), content.data(), content.size()),
              WholeFileResult::CreateFailed);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(Path("locked.xml")), "old");
    EXPECT_EQ(WriteWholeFile(Wide("elsewhere").c_str(), content.data(), content.size()),
              WholeFileResult::CreateFailed);
    // Missing folders on the way are not created.
    EXPECT_EQ(WriteWholeFile(Wide("no/such/folder.xml").c_str(), content.data(), content.size()),
              WholeFileResult::CreateFailed);
}

TEST_F(FileIdentityTest, WholeFileWrittenInPiecesShowsOnlyWhenComplete) {
    Write(Path("pieces.xml"), "old", 0640);
    {
        WholeFileWriter writer;
        ASSERT_TRUE(writer.Open(Wide("pieces.xml").c_str())) << GetLastError();
        // False means that the pieces are gathered apart from the file, so readers see the old
        // content until Commit.
        EXPECT_FALSE(writer.WritesInPlace());
        // The empty piece must be accepted and add nothing: 4 + 0 + 7 gives the 11 bytes checked
        // below.
        for (const char* piece : {"new ", "", "content"})
            ASSERT_TRUE(writer.Write(piece, std::strlen(piece)));
        EXPECT_EQ(writer.Size(), 11u);
        EXPECT_EQ(Read(Path("pieces.xml")), "old");
        // All pieces are written by now, yet the folder shows just the old file: the new content
        // has no name there before Commit.
        EXPECT_EQ(Entries(), std::vector<std::string>{"pieces.xml"});
        ASSERT_EQ(writer.Commit(), WholeFileResult::Written);
    }
    EXPECT_EQ(Read(Path("pieces.xml")), "new content");
    EXPECT_EQ(Stat(Path("pieces.xml")).st_mode & 07777, 0640u);

    // Not committed: the file stays as it was and nothing else is left.
    {
        // Goes out of scope without Commit, and its destructor has to drop what was written.
        WholeFileWriter writer;
        ASSERT_TRUE(writer.Open(Wide("pieces.xml").c_str()));
        ASSERT_TRUE(writer.Write("lost", 4));
    }
    EXPECT_EQ(Read(Path("pieces.xml")), "new content");
    EXPECT_EQ(Entries(), std::vector<std::string>{"pieces.xml"});

    // A writer that could not open takes no pieces and says why at the end.
    Write(Path("locked.xml"), "old", 0444);
    WholeFileWriter refused;
    EXPECT_FALSE(refused.Open(Wide("locked.xml").c_str()));
    EXPECT_FALSE(refused.Write("x", 1));
    EXPECT_EQ(refused.Commit(), WholeFileResult::CreateFailed);
    // The reason for the failed Open must still be readable after the refused Write and the
    // Commit.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(Path("locked.xml")), "old");
}

TEST_F(FileIdentityTest, WholeFileKeepsItsOwnerOrIsWrittenInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another owner need root";
    const std::string content = "new content";
    // Root gives the new file the old one's owner and group.
    Write(Path("theirs.xml"), "old", 0640);
    ASSERT_EQ(::chown(Path("theirs.xml").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(WriteWholeFile(Wide("theirs.xml").c_str(), content.data(), content.size()),
              WholeFileResult::Written);
    EXPECT_EQ(Stat(Path("theirs.xml")).st_uid, kNobody);
    EXPECT_EQ(Stat(Path("theirs.xml")).st_gid, kNobody);
    EXPECT_EQ(Stat(Path("theirs.xml")).st_mode & 07777, 0640u);

    // Another user may write a file in a folder it may not change, and a file it does not own in
    // a folder it may change: both are written in place, the same file with the same owner.
    Write(Path("shared.xml"), "old", 0666);
    // The inode number tells whether this is still the same file: writing in place keeps it, while
    // putting a new file at the name would change it.
    const ino_t inode = Stat(Path("shared.xml")).st_ino;
    // The folder is at 0755 and belongs to root, so nobody cannot make a temporary file in it, but
    // mode 0666 lets it write the file itself. On failure the child returns the error code, so
    // that the test output shows it.
    EXPECT_EQ(AsNobody([&] {
                  return WriteWholeFile(Wide("shared.xml").c_str(), content.data(), content.size()) ==
                                 WholeFileResult::Written
                             ? 0
                             : static_cast<int>(GetLastError());
              }),
              0);
    EXPECT_EQ(Read(Path("shared.xml")), content);
    EXPECT_EQ(Stat(Path("shared.xml")).st_ino, inode);
    // From here nobody could make and rename files in the folder. Such a file would belong to
    // nobody instead of root, so the existing one has to be written in place all the same.
    ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0);
    Write(Path("rootfile.xml"), "old", 0666);
    EXPECT_EQ(AsNobody([&] {
                  return WriteWholeFile(Wide("rootfile.xml").c_str(), content.data(), content.size()) ==
                                 WholeFileResult::Written
                             ? 0
                             : static_cast<int>(GetLastError());
              }),
              0);
    EXPECT_EQ(Read(Path("rootfile.xml")), content);
    // Owner 0 shows that the file was not exchanged for one that the child made.
    EXPECT_EQ(Stat(Path("rootfile.xml")).st_uid, 0u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"rootfile.xml", "shared.xml", "theirs.xml"}));

    // The same written in pieces: kept until the end where the folder takes no new file, copied
    // from the complete temporary file where the owner cannot be kept.
    const std::vector<std::string> pieces = {"pieces ", "of ", "content"};
    // The folder is still at 0777, so this is the case where a temporary file can be made but
    // cannot take over the owner.
    Write(Path("rootpieces.xml"), "old", 0666);
    EXPECT_EQ(
        AsNobody([&] { return WritePieces("rootpieces.xml", pieces) == WholeFileResult::Written ? 0 : 1; }),
        0);
    EXPECT_EQ(Read(Path("rootpieces.xml")), "pieces of content");
    EXPECT_EQ(Stat(Path("rootpieces.xml")).st_uid, 0u);
    // Closes the folder to nobody again, which makes the next write the case where no temporary
    // file can be made and the pieces have to wait for Commit.
    ASSERT_EQ(::chmod(m_folder.c_str(), 0755), 0);
    const ino_t sharedInode = Stat(Path("shared.xml")).st_ino;
    EXPECT_EQ(AsNobody([&] { return WritePieces("shared.xml", pieces) == WholeFileResult::Written ? 0 : 1; }),
              0);
    EXPECT_EQ(Read(Path("shared.xml")), "pieces of content");
    EXPECT_EQ(Stat(Path("shared.xml")).st_ino, sharedInode);
    // None of the ways of writing may leave a temporary file behind, including those that ended by
    // copying.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"rootfile.xml", "rootpieces.xml", "shared.xml", "theirs.xml"}));
}

// What may be written at a name is decided before anything is opened there: a FIFO would hold the
// writer, and a link that another user planted would aim the write at a file of their choice.
TEST_F(FileIdentityTest, OutputNamesAreCheckedBeforeAnythingIsOpened) {
    Write(Path("file.xml"), "old");
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
    fs::create_symlink("file.xml", Path("own-link"));
    fs::create_symlink("own-link", Path("chain"));
    fs::create_symlink("fifo", Path("link-to-fifo"));
    fs::create_symlink("missing/file.xml", Path("dangling"));
    struct Case {
        const char* name;
        DWORD expected;
    };
    const Case cases[] = {
        {"file.xml", ERROR_SUCCESS},        {"missing.xml", ERROR_SUCCESS},
        {"own-link", ERROR_SUCCESS},        {"chain", ERROR_SUCCESS},
        {"dangling", ERROR_SUCCESS},        {"folder", ERROR_ACCESS_DENIED},
        {"fifo", ERROR_BAD_FILE_TYPE},      {"link-to-fifo", ERROR_BAD_FILE_TYPE},
        {"/dev/null", ERROR_BAD_FILE_TYPE},
    };
    for (const Case& c : cases) {
        const std::u16string name = c.name[0] == '/' ? Utf8ToUtf16(c.name) : Wide(c.name);
        EXPECT_EQ(CheckOutputName(name.c_str()), c.expected) << c.name;
    }
    // Refused whole: nothing is waited for, nothing is left.
    const std::string content = "new";
    EXPECT_EQ(WriteWholeFile(Wide("fifo").c_str(), content.data(), content.size()),
              WholeFileResult::CreateFailed);
    EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
    EXPECT_EQ(WriteWholeFile(Wide("folder").c_str(), content.data(), content.size()),
              WholeFileResult::CreateFailed);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    if (::geteuid() != 0)
        return; // a link of another user needs root to make
    // Another user's link, at the name or on the way, is not followed; root's is.
    fs::create_symlink("file.xml", Path("planted"));
    fs::create_symlink("planted", Path("own-to-planted"));
    fs::create_symlink("file.xml", Path("roots"));
    ASSERT_EQ(::lchown(Path("planted").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(CheckOutputName(Wide("planted").c_str()), ERROR_CANT_ACCESS_FILE);
    EXPECT_EQ(CheckOutputName(Wide("own-to-planted").c_str()), ERROR_CANT_ACCESS_FILE);
    EXPECT_EQ(CheckOutputName(Wide("roots").c_str()), ERROR_SUCCESS);
    EXPECT_EQ(WriteWholeFile(Wide("planted").c_str(), content.data(), content.size()),
              WholeFileResult::CreateFailed);
    EXPECT_EQ(Read(Path("file.xml")), "old");
}

// The temporary file beside the file has a name no one else has: files of others that look like
// one are never replaced or removed, and two writers never meet on one.
TEST_F(FileIdentityTest, TemporaryNamesAreTheWritersOwn) {
    Write(Path("out.xml"), "old");
    Write(Path("out.xml.tmp"), "theirs");
    ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0755), 0);
    Write(Path("elsewhere/thesis"), "old");
    Write(Path("elsewhere/thesis.tmp"), "theirs");
    fs::create_symlink("elsewhere/thesis", Path("thesis-link"));
    WholeFileWriter first;
    WholeFileWriter second;
    ASSERT_TRUE(first.Open(Wide("out.xml").c_str()));
    ASSERT_TRUE(second.Open(Wide("out.xml").c_str()));
    ASSERT_TRUE(first.Write("first", 5));
    ASSERT_TRUE(second.Write("second", 6));
    EXPECT_EQ(first.Commit(), WholeFileResult::Written);
    EXPECT_EQ(Read(Path("out.xml")), "first");
    EXPECT_EQ(second.Commit(), WholeFileResult::Written);
    EXPECT_EQ(Read(Path("out.xml")), "second");
    const std::string content = "new";
    ASSERT_EQ(WriteWholeFile(Wide("thesis-link").c_str(), content.data(), content.size()),
              WholeFileResult::Written);
    EXPECT_EQ(Read(Path("elsewhere/thesis")), "new");
    EXPECT_EQ(Read(Path("out.xml.tmp")), "theirs");
    EXPECT_EQ(Read(Path("elsewhere/thesis.tmp")), "theirs");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"elsewhere", "out.xml", "out.xml.tmp", "thesis-link"}));
    EXPECT_EQ(Entries(Path("elsewhere")), (std::vector<std::string>{"thesis", "thesis.tmp"}));
}

// Whole files read: any size, an empty one, and failures by their codes.
TEST_F(FileIdentityTest, WholeFilesAreReadWithTheirFailuresNamed) {
    const std::string big(3 * 1024 * 1024 + 17, 'b');
    Write(Path("big"), big);
    Write(Path("empty"), "");
    std::string bytes = "stale";
    EXPECT_EQ(ReadWholeFile(Wide("big").c_str(), bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, big);
    EXPECT_EQ(ReadWholeFile(Wide("empty").c_str(), bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "");
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0;
    EXPECT_EQ(ReadWholeFile(Wide("big").c_str(), buffer, size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buffer.get(), size), big);
    EXPECT_EQ(ReadWholeFile(Wide("missing").c_str(), bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadWholeFile(Utf8ToUtf16(m_folder).c_str(), bytes), ERROR_DIRECTORY);
    // A file that grows past the size it had when opened is read to its end.
    EXPECT_EQ(ReadWholeFile(u"/proc/self/status", bytes), ERROR_SUCCESS);
    EXPECT_NE(bytes.find("Name:"), std::string::npos);
}

// A file that does not fit (a file size limit stands in for a full disk) leaves the old file as it
// was, and nothing beside it; an append that does not fit leaves nothing cut at the end.
TEST_F(FileIdentityTest, WritesThatDoNotFitLeaveTheOldFileAndNothingCut) {
    Write(Path("kept.xml"), "old content");
    Write(Path("log.txt"), "first line\n");
    const std::string big(64 * 1024, 'n');
    EXPECT_EQ(InChild([&] {
                  std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails with EFBIG instead
                  const rlimit limit{16 * 1024, 16 * 1024};
                  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                      return 98;
                  if (WriteWholeFile(Wide("kept.xml").c_str(), big.data(), big.size()) !=
                      WholeFileResult::WriteFailed)
                      return 1;
                  HANDLE log = CreateFileW(Wide("log.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                  DWORD written = 7;
                  const BOOL appended =
                      WriteFile(log, big.data(), static_cast<DWORD>(big.size()), &written, nullptr);
                  CloseHandle(log);
                  return !appended && written == 0 ? 0 : 2;
              }),
              0);
    EXPECT_EQ(Read(Path("kept.xml")), "old content");
    EXPECT_EQ(Read(Path("log.txt")), "first line\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"kept.xml", "log.txt"}));
}

} // namespace
} // namespace platform
