/*
 * Checks the error object that a thread holds: SetErrorInfo or ReportErrorInfo puts one in, and
 * GetErrorInfo hands it over and leaves the thread without one. The fixture clears the main
 * thread's object before and after each test, since a left-over one would turn an expected S_FALSE
 * into S_OK. Tests about other threads run them to their end with join before going on.
 */
#include "platform/com/ErrorInfo.h"
#include "platform/com/Apartment.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

// Must differ from IID_NULL, which is what an object without a GUID reports.
constexpr GUID kSomeInterface{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

class ErrorInfoTest : public testing::Test {
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorInfoTest, SetThenGetGivesTheObjectOnceWithItsValues) {
    ErrorInfoPtr created;
    ASSERT_EQ(CreateErrorInfo(&created), S_OK);
    created->SetGUID(kSomeInterface);
    created->SetSource(u"Writer");
    created->SetDescription(u"The name is bad.");
    ASSERT_EQ(SetErrorInfo(0, created), S_OK);

    ErrorInfoPtr taken;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    // Compares pointers: the thread gives back the very object that was set, not a copy.
    ASSERT_EQ(taken, created);
    GUID guid;
    std::optional<std::u16string> source, description;
    ASSERT_EQ(taken->GetGUID(&guid), S_OK);
    ASSERT_EQ(taken->GetSource(&source), S_OK);
    ASSERT_EQ(taken->GetDescription(&description), S_OK);
    EXPECT_EQ(guid, kSomeInterface);
    EXPECT_EQ(source, u"Writer");
    EXPECT_EQ(description, u"The name is bad.");

    ErrorInfoPtr again;
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE) << "getting it takes it from the thread";
    EXPECT_EQ(again, nullptr);
}

TEST_F(ErrorInfoTest, AbsentSourceAndDescriptionAreReportedAsAbsent) {
    ErrorInfoPtr info;
    ASSERT_EQ(CreateErrorInfo(&info), S_OK);
    // The outputs start filled, so the checks below show that the getters overwrite them even when
    // the object has nothing to give.
    std::optional<std::u16string> source = u"x", description = u"y";
    GUID guid = kSomeInterface;
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetGUID(&guid);
    EXPECT_FALSE(source.has_value());
    EXPECT_FALSE(description.has_value());
    EXPECT_EQ(guid, IID_NULL);
    info->SetSource(u"");
    info->GetSource(&source);
    EXPECT_EQ(source, u"") << "an empty source is present, not absent";
}

TEST_F(ErrorInfoTest, SettingNullClearsAndReinstallingKeepsItForLaterReaders) {
    ReportErrorInfo(kSomeInterface, u"A", u"first");
    ErrorInfoPtr info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    // The get above emptied the thread, so a reader that wants later readers to see the error has
    // to put it back.
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    ErrorInfoPtr second;
    EXPECT_EQ(GetErrorInfo(0, &second), S_OK);
    EXPECT_EQ(second, info);

    ReportErrorInfo(kSomeInterface, u"A", u"again");
    // Drops the report without anyone having read it, so the next get finds nothing.
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(GetErrorInfo(0, &second), S_FALSE);
    ClearErrorInfo(); // nothing to clear: harmless
    EXPECT_EQ(GetErrorInfo(0, &second), S_FALSE);
}

TEST_F(ErrorInfoTest, ReservedArgumentsMustBeZero) {
    ErrorInfoPtr info;
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(1, &info), E_INVALIDARG);
    // The reserved argument is right here; the missing output is what fails, with a code of its
    // own.
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
}

TEST_F(ErrorInfoTest, EachThreadHasItsOwn) {
    ReportErrorInfo(kSomeInterface, u"main", u"main thread");
    // Starts as S_OK, so the S_FALSE expected below can only come from the other thread, which
    // must not see this thread's report. Its own report must then leave this one in place.
    HRESULT otherResult = S_OK;
    std::thread other([&otherResult] {
        ErrorInfoPtr info;
        otherResult = GetErrorInfo(0, &info);
        ReportErrorInfo(kSomeInterface, u"other", u"other thread");
    });
    other.join();
    EXPECT_EQ(otherResult, S_FALSE);
    ErrorInfoPtr mine;
    ASSERT_EQ(GetErrorInfo(0, &mine), S_OK);
    std::optional<std::u16string> source;
    mine->GetSource(&source);
    EXPECT_EQ(source, u"main");
}

TEST_F(ErrorInfoTest, EndingComOnTheThreadReleasesIt) {
    std::thread worker([] {
        ASSERT_EQ(CoInitialize(), S_OK);
        ReportErrorInfo(kSomeInterface, u"s", u"d");
        // Takes the count from 1 to 0, which releases the object. The get that follows runs
        // without COM and still answers S_FALSE rather than an error.
        CoUninitialize();
        ErrorInfoPtr info;
        EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    });
    worker.join();
}

} // namespace
} // namespace platform
