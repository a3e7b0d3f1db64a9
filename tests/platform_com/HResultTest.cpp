/*
 * Checks how a 32-bit result is put together and taken apart, and how Win32 codes are turned into
 * results. The top bit is the severity, the low 16 bits are the code and the facility lies between
 * them, so the sign alone tells failure from success.
 */
#include "platform/com/HResult.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A result beside its expected parts. The parts are also put together again with MAKE_HRESULT, so
// a row has to hold in both directions.
struct Decomposition {
    HRESULT result;
    bool succeeded;
    unsigned severity;
    unsigned facility;
    unsigned code;
};

TEST(HResult, MacrosTakeResultsApart) {
    // For example, E_INVALIDARG is 0x80070057: severity 1, facility 7 and code 0x57, which is 87.
    const Decomposition cases[] = {
        {S_OK, true, 0, FACILITY_NULL, 0},
        {S_FALSE, true, 0, FACILITY_NULL, 1},
        {E_FAIL, false, 1, FACILITY_NULL, 0x4005},
        {E_INVALIDARG, false, 1, FACILITY_WIN32, 87},
        {DISP_E_TYPEMISMATCH, false, 1, FACILITY_DISPATCH, 5},
        {CO_E_NOTINITIALIZED, false, 1, FACILITY_ITF, 0x01F0},
        {RPC_E_CHANGED_MODE, false, 1, FACILITY_RPC, 0x0106},
        {E_UNEXPECTED, false, 1, FACILITY_NULL, 0xFFFF},
        {XML_E_MALFORMED, false, 1, FACILITY_ITF, 0x0A01},
    };
    for (const Decomposition& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(c.result));
        EXPECT_EQ(SUCCEEDED(c.result), c.succeeded);
        EXPECT_EQ(FAILED(c.result), !c.succeeded);
        EXPECT_EQ(IS_ERROR(c.result), !c.succeeded);
        EXPECT_EQ(HRESULT_SEVERITY(c.result), c.severity);
        EXPECT_EQ(HRESULT_FACILITY(c.result), c.facility);
        EXPECT_EQ(HRESULT_CODE(c.result), c.code);
        EXPECT_EQ(MAKE_HRESULT(c.severity, c.facility, c.code), c.result);
    }
}

TEST(HResult, FailuresAreNegativeAndPositiveCodesSucceed) {
    EXPECT_LT(E_FAIL, 0);
    // The largest positive value still succeeds; the next bit pattern, 0x80000000, has the sign
    // bit set and fails.
    EXPECT_TRUE(SUCCEEDED(0x7FFFFFFF));
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(0x80000000u)));
}

TEST(HResult, FromWin32KeepsSuccessAndMapsCodesToFacilityWin32) {
    // Zero needs its own case: adding severity and facility to it would give 0x80070000, a
    // failure.
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_EQ(HRESULT_FROM_WIN32(5), E_ACCESSDENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(87), E_INVALIDARG);
    EXPECT_EQ(HRESULT_FROM_WIN32(14), E_OUTOFMEMORY);
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(2)), 0x80070002u);
    // Only the low 16 bits of the code survive.
    EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_WIN32(0x12345)), 0x2345u);
    // A value that already is a failure HRESULT passes unchanged.
    EXPECT_EQ(HRESULT_FROM_WIN32(0x80004005u), E_FAIL);
}

} // namespace
} // namespace platform
