/*
 * Tests named sections of memory that have no file of their own: CreateFileMappingW makes one,
 * MapViewOfFile gives a view of it, and another handle of the same name reaches the same bytes.
 * The first test passes bytes between two handles and a child process, the second checks which
 * calls are refused and with what error, and the third keeps a section alive through its view
 * alone. Names come from UniqueName, and the child is told the name as its argument.
 */
#include "platform/kernel/Section.h"
#include "platform/kernel/Wait.h"
#include "platform/system/LastError.h"

#include "tests/platform_kernel/KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform;
using kerneltest::UniqueName;

// Reaches past 1024 so that the flag, bytes 1024 to 1027, fits with four bytes to spare.
constexpr DWORD kBytes = 1032;

// Opens the section named args[0], checks the flag the parent left in it and writes "child".
const testsupport::ChildRole kSectionWriter("section-writer", [](const std::vector<std::string>& args) {
    HANDLE other = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kerneltest::Wide(args.at(0)).c_str());
    auto* bytes = other ? static_cast<char*>(MapViewOfFile(other, FILE_MAP_WRITE, 0, 0, kBytes)) : nullptr;
    // A section that did not open, a view that was not mapped and a missing flag all end as exit
    // code 1, which fails the parent's check for 0.
    if (!bytes || std::memcmp(bytes + 1024, "flag", 4) != 0)
        return 1;
    std::memcpy(bytes, "child", 5);
    return 0;
});

TEST(SectionTest, IsZeroFilledAndSharedByName) {
    const std::u16string name = UniqueName(u"block");
    HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBytes, name.c_str());
    ASSERT_NE(section, nullptr);
    // Success here means that the section is new; an existing one would also give a handle, but
    // with ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, kBytes));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(std::all_of(view, view + kBytes, [](unsigned char b) { return b == 0; }));
    std::memcpy(view + 1024, "flag", 4);

    // Opened again (with another size, which an existing section ignores) and from another process.
    HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A size of 0 maps the section to its end. The flag at 1024 lies far beyond the 16 bytes asked
    // for above, so finding it shows that the first size stands.
    auto* whole = static_cast<unsigned char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::memcmp(whole + 1024, "flag", 4), 0);
    ASSERT_EQ(testsupport::RunChildRole("section-writer", {kerneltest::Narrow(name)}), 0);
    // The parent reads the child's bytes through the view it mapped before the child ran.
    EXPECT_EQ(std::memcmp(view, "child", 5), 0);
    UnmapViewOfFile(whole);
    UnmapViewOfFile(view);
    CloseHandle(again);
    CloseHandle(section);
}

TEST(SectionTest, ViewsStayWithinTheSectionAndItsAccess) {
    const std::u16string name = UniqueName(u"limits");
    HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBytes, name.c_str());
    HANDLE reader = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_TRUE(section && reader);
    struct Case {
        HANDLE handle;
        DWORD access;
        // The low half of the offset; the loop passes 0 for the high half.
        DWORD offset;
        std::size_t bytes;
        DWORD error;
    };
    // Windows names a misaligned offset with its own code, ERROR_MAPPED_ALIGNMENT.
    const DWORD misaligned = testsupport::IsWindows() ? DWORD{1132} : DWORD{ERROR_INVALID_PARAMETER};
    std::vector<Case> cases = {
        {reader, FILE_MAP_WRITE, 0, kBytes, ERROR_ACCESS_DENIED}, // a reading handle cannot write
        {section, FILE_MAP_READ, 1, 16, misaligned},              // not on a page boundary
        {nullptr, FILE_MAP_READ, 0, 16, ERROR_INVALID_HANDLE},
    };
    // Beyond the end. Wine maps whole pages of the section, and so maps this too.
    if (!testsupport::RunningUnderWine())
        cases.push_back({section, FILE_MAP_READ, 0, kBytes + 1, ERROR_ACCESS_DENIED});
    for (const Case& c : cases) {
        // The error is read straight after the call, before another call can replace it.
        EXPECT_EQ(MapViewOfFile(c.handle, c.access, 0, c.offset, c.bytes), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The address of a local variable is no view's start.
    EXPECT_FALSE(UnmapViewOfFile(&cases));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(WaitForSingleObject(section, 0), WAIT_FAILED); // not something to wait for
    // With no file to take a size from, a section of 0 bytes cannot be made.
    EXPECT_EQ(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, UniqueName(u"empty").c_str()),
        nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(reader);
    CloseHandle(section);
}

// As on the original platform, a mapped view keeps its section after the handle is closed.
TEST(SectionTest, AViewKeepsItsSectionAlive) {
    if (testsupport::RunningUnderWine())
        GTEST_SKIP() << "under Wine a section's name goes with its last handle, even while a view is mapped";
    const std::u16string name = UniqueName(u"kept");
    HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBytes, name.c_str());
    auto* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, kBytes));
    ASSERT_NE(view, nullptr);
    std::memcpy(view, "kept", 4);
    // From here the view alone holds the section, so the open below depends on it.
    CloseHandle(section);
    HANDLE reopened = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(reopened, nullptr);
    auto* second = static_cast<const char*>(MapViewOfFile(reopened, FILE_MAP_READ, 0, 0, 4));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::memcmp(second, "kept", 4), 0);
    UnmapViewOfFile(second);
    // The second view and its handle go first, so that the next check again rests on the first
    // view alone.
    CloseHandle(reopened);
    EXPECT_TRUE(kerneltest::ObjectExists(name));
    UnmapViewOfFile(view);
    EXPECT_FALSE(kerneltest::ObjectExists(name));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
}

} // namespace
