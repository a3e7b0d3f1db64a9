/*
 * Exercises auto-reset events through Win32-style calls: how many waits one set lets through,
 * waking across threads and processes, how long a name lives, and what happens when another kind
 * of object has the name. The two child roles run in a separate process, started by role name;
 * they receive the event's name as UTF-8 and answer with a line to the parent, an exit code or
 * both. Named objects get their names from UniqueName, so tests do not meet each other's objects.
 */
#include "platform/kernel/Event.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Section.h"
#include "platform/kernel/Wait.h"
#include "platform/system/LastError.h"

#include "tests/platform_kernel/KernelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;
using kerneltest::UniqueName;

// Opens the event named args[0], tells the parent, and waits until the event is set.
const testsupport::ChildRole kEventWaiter("event-waiter", [](const std::vector<std::string>& args) {
    HANDLE other = OpenEventW(SYNCHRONIZE, FALSE, kerneltest::Wide(args.at(0)).c_str());
    // Sent even when the open failed, so the parent's ReadLine gets its line either way; the
    // failure shows up as exit code 1.
    testsupport::TellParent("opened");
    return other && WaitForSingleObject(other, INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
});

// Creates the event named args[0] and ends without closing it.
const testsupport::ChildRole kEventCreator("event-creator", [](const std::vector<std::string>& args) {
    return CreateEventW(nullptr, FALSE, FALSE, kerneltest::Wide(args.at(0)).c_str()) ? 0 : 1;
});

TEST(EventTest, EachSetLetsOneWaitThrough) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, UniqueName(u"event").c_str());
    ASSERT_NE(event, nullptr);
    // A timeout of 0 polls: it takes a pending set if there is one and returns at once otherwise.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_TRUE(SetEvent(event)); // already set: no second pass
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // The two sets above merged into one, and the wait before this one used it up.
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    // Takes back a set that no wait has consumed yet.
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);

    // The third argument creates the event already set, which is worth exactly one wait, the same
    // as a call to SetEvent.
    HANDLE initiallySet = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(initiallySet, nullptr);
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_TIMEOUT);
    CloseHandle(initiallySet);
}

TEST(EventTest, SetWakesWaitersInThisAndOtherProcesses) {
    const std::u16string name = UniqueName(u"wake");
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    DWORD result = WAIT_FAILED;
    // The set may come before or after this thread starts waiting. Both orders pass, because a set
    // stays pending until a wait consumes it. The result is read only after join, so the two
    // threads never touch it at once.
    std::thread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);

    testsupport::ChildProcess child;
    ASSERT_TRUE(testsupport::StartChildRole(child, "event-waiter", {kerneltest::Narrow(name)}));
    std::string line;
    ASSERT_TRUE(child.ReadLine(line));
    EXPECT_EQ(line, "opened");
    // The thread's wait consumed the first set, so the child can only be let through by this one.
    // Having read "opened", the parent knows the child's open attempt is over.
    SetEvent(event);
    EXPECT_EQ(kerneltest::WaitForChild(child), 0);
    CloseHandle(event);
}

// An event exists while a handle refers to it: a process that sets it only when it exists must
// stop finding it once its creator has closed it or has died.
TEST(EventTest, ExistsOnlyWhileSomeHandleRefersToIt) {
    const std::u16string name = UniqueName(u"lifetime");
    HANDLE created = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    HANDLE opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    ASSERT_TRUE(created && opened);
    // The creator's handle goes first, to show that the name lives as long as the last handle and
    // not as long as the first.
    CloseHandle(created);
    EXPECT_TRUE(kerneltest::ObjectExists(name)); // still referred to
    CloseHandle(opened);
    EXPECT_FALSE(kerneltest::ObjectExists(name));
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Exit code 0 proves that the child did create the event; without that, finding nothing
    // afterwards would mean little.
    ASSERT_EQ(testsupport::RunChildRole("event-creator", {kerneltest::Narrow(name)}), 0);
    // Must come before the ObjectExists check below, since it is this open that removes what the
    // dead process left behind.
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(kerneltest::ObjectExists(name)); // the opener cleared what was left
    HANDLE again = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS); // a new event, not the dead process's
    CloseHandle(again);
}

TEST(EventTest, ANameBelongsToOneKindOfObject) {
    const std::u16string name = UniqueName(u"kind");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str()),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The handle is valid but refers to a mutex, so the kind is checked as well as the handle.
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(mutex);
}

TEST(EventTest, EventsThatStaySetAreNotProvided) {
    // The second argument asks for manual reset. The call fails instead of quietly returning an
    // auto-reset event, which would let only one waiter through where the caller counts on all of
    // them.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, UniqueName(u"manual").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

} // namespace
