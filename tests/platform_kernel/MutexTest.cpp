/*
 * Checks mutexes for recursion, ownership by thread, sharing by name, recovery from a dead holder
 * and refusal of bad arguments. Because the owner may lock again, a test cannot see from its own
 * thread whether the lock is held; it probes through WaitFromOtherThread or a child process
 * instead. The holder child and its parent move in step: the child reports "holding", the parent
 * probes, then tells it to end.
 */
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Wait.h"
#include "platform/system/LastError.h"

#include "tests/platform_kernel/KernelTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;
using kerneltest::UniqueName;

// Waits on a short-lived thread and returns that wait's result. By default a lock it wins is given
// back, so a probe leaves the mutex as it found it. The join before the return keeps the captured
// locals alive for as long as the thread uses them.
DWORD WaitFromOtherThread(HANDLE handle, DWORD milliseconds, bool release = true) {
    DWORD result = WAIT_FAILED;
    std::thread([&] {
        result = WaitForSingleObject(handle, milliseconds);
        // Only the owning thread can release, so this has to happen here and not in the caller.
        // WAIT_ABANDONED grants ownership just as WAIT_OBJECT_0 does.
        if (release && (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED))
            ReleaseMutex(handle);
    }).join();
    return result;
}

// Opens the mutex named args[0] and finds it held by someone else.
const testsupport::ChildRole kMutexProber("mutex-prober", [](const std::vector<std::string>& args) {
    HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, kerneltest::Wide(args.at(0)).c_str());
    // A failed open gives 1 as well, so exit code 0 means both that the name was found and that
    // the lock was held.
    return other && WaitForSingleObject(other, 0) == WAIT_TIMEOUT ? 0 : 1;
});

// Takes the mutex named args[0] twice, tells the parent, and on the parent's word ends without
// releasing it, or (args[1] "killed") waits to be killed.
const testsupport::ChildRole kMutexHolder("mutex-holder", [](const std::vector<std::string>& args) {
    HANDLE own = OpenMutexW(SYNCHRONIZE, FALSE, kerneltest::Wide(args.at(0)).c_str());
    if (!own || WaitForSingleObject(own, INFINITE) != WAIT_OBJECT_0)
        return 1;
    // The second hold lets the parent check that a new owner does not inherit the dead holder's
    // count.
    WaitForSingleObject(own, INFINITE); // held twice
    testsupport::TellParent("holding");
    // Keeps the lock held until the parent has finished probing it.
    testsupport::AwaitParent();
    // The sleep keeps the process alive until the kill arrives, so it cannot end by returning
    // first.
    if (args.at(1) == "killed")
        std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
});

TEST(MutexTest, IsRecursiveForItsOwnerAndExcludesOtherThreads) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, UniqueName(u"mutex").c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // The hold count goes 1, 2 with these waits, then 1, 0 with the releases below; a third
    // release finds no owner and fails.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromOtherThread(mutex, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitFromOtherThread(mutex, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitFromOtherThread(mutex, 0), WAIT_TIMEOUT); // still held once
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_EQ(WaitFromOtherThread(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(MutexTest, ReleaseByAThreadThatDoesNotOwnItFails) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr); // unnamed, owned at once
    ASSERT_NE(mutex, nullptr);
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread([&] {
        released = ReleaseMutex(mutex);
        // Read on the thread that made the failing call, since the last error is kept per thread.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    // The other thread's failed attempt did not disturb this thread's ownership.
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(MutexTest, OneNameIsOneLock) {
    const std::u16string name = UniqueName(u"shared mutex");
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str()); // exists: not taken
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE third = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    ASSERT_TRUE(first && second && third);
    // Succeeds only because the TRUE passed for the second handle was ignored; had it taken the
    // lock, this poll would time out.
    EXPECT_EQ(WaitFromOtherThread(second, 0), WAIT_OBJECT_0);
    // Locked through one handle and probed through the other two, which shows that all three reach
    // the same lock.
    ASSERT_EQ(WaitForSingleObject(first, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromOtherThread(second, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitFromOtherThread(third, 0), WAIT_TIMEOUT);
    // Another process opening the name meets the same lock.
    EXPECT_EQ(testsupport::RunChildRole("mutex-prober", {kerneltest::Narrow(name)}), 0);
    ReleaseMutex(first);
    for (HANDLE handle : {first, second, third})
        CloseHandle(handle);
}

// A holder that ends without releasing the lock, by returning from main or by being killed, must
// not leave it locked for ever: the next waiter gets it with WAIT_ABANDONED.
TEST(MutexTest, LockOfADeadHolderIsAbandonedNotLost) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "exited");
        const std::u16string name = UniqueName(u"abandoned");
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        ASSERT_NE(mutex, nullptr);
        testsupport::ChildProcess child;
        ASSERT_TRUE(testsupport::StartChildRole(child, "mutex-holder",
                                                {kerneltest::Narrow(name), killed ? "killed" : "exited"}));
        std::string line;
        ASSERT_TRUE(child.ReadLine(line));
        ASSERT_EQ(line, "holding");
        // Confirms that the child really holds the lock; otherwise the abandoned result below
        // would prove nothing.
        EXPECT_EQ(WaitFromOtherThread(mutex, 0, false), WAIT_TIMEOUT);
        child.WriteLine("end");
        if (killed)
            child.Kill();
        // The holder must be gone before the next wait. The exit code is ignored because a killed
        // child gives -1 here.
        kerneltest::WaitForChild(child);
        EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
        EXPECT_TRUE(ReleaseMutex(mutex)); // held once by the new owner, whatever the dead one held
        EXPECT_FALSE(ReleaseMutex(mutex));
        // Abandonment is reported once: after the new owner's release, the next wait is an
        // ordinary success.
        EXPECT_EQ(WaitFromOtherThread(mutex, 0), WAIT_OBJECT_0);
        CloseHandle(mutex);
    }
}

TEST(MutexTest, BadHandlesAndParametersAreRefused) {
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
    EXPECT_FALSE(ReleaseMutex(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Any non-null pointer will do as the security argument, which is expected to be refused.
    int securityDescriptor = 0;
    EXPECT_EQ(CreateMutexW(&securityDescriptor, FALSE, u"any"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A null name is fine when creating, where it makes an unnamed mutex, but opening needs a name
    // to look up.
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, nullptr), nullptr);
}

} // namespace
