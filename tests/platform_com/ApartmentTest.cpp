/*
 * Exercises the count of COM initialisations that a thread holds. The test bodies run on fresh
 * threads, so none inherits a count from an earlier test or from the main thread. Calls that give
 * S_OK or S_FALSE each need one CoUninitialize, while refused calls need none.
 */
#include "platform/com/Apartment.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

// Runs `body` on a fresh thread, which starts without COM.
template <typename Body> void OnNewThread(Body body) {
    // Joining at once keeps locals that `body` captures by reference alive for as long as it runs.
    std::thread thread(body);
    thread.join();
}

TEST(Apartment, InitialisationsAreCountedPerThread) {
    OnNewThread([] {
        EXPECT_FALSE(IsComInitialized());
        EXPECT_EQ(CoInitialize(), S_OK);
        EXPECT_EQ(CoInitialize(), S_FALSE);
        // The count is now 3. CoInitialize asks for the apartment model too, so naming it here is
        // no change of model.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_TRUE(IsComInitialized());
        CoUninitialize();
        CoUninitialize();
        EXPECT_TRUE(IsComInitialized()) << "one initialisation is still open";
        CoUninitialize();
        EXPECT_FALSE(IsComInitialized());
        CoUninitialize(); // one too many: ignored
        EXPECT_FALSE(IsComInitialized());
        EXPECT_EQ(CoInitialize(), S_OK) << "a new first initialisation after the count reached 0";
        CoUninitialize();
    });
}

TEST(Apartment, OtherThreadsAreNotInitialisedByThisOne) {
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(), S_OK);
        // Starts as true, so that the check holds only if the other thread really wrote false.
        bool otherSawCom = true;
        OnNewThread([&otherSawCom] { otherSawCom = IsComInitialized(); });
        EXPECT_FALSE(otherSawCom);
        EXPECT_TRUE(IsComInitialized());
        CoUninitialize();
    });
}

TEST(Apartment, ChangingTheThreadingModelIsRefusedAndNotCounted) {
    OnNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitialize(), RPC_E_CHANGED_MODE);
        CoUninitialize();
        EXPECT_FALSE(IsComInitialized()) << "the refused call must not have been counted";
    });
}

TEST(Apartment, UnknownFlagsAreRefused) {
    OnNewThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
        EXPECT_FALSE(IsComInitialized());
    });
}

} // namespace
} // namespace platform
