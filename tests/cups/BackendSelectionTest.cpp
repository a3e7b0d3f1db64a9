// Without HARVESTOR_FIXTURE the spooler is CUPS: the server the client rules name is asked, and
// one that cannot be reached fails the enumeration after one line on standard error.
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerBackend.h"
#include "platform/spooler/cups/CupsSpooler.h"
#include "platform/system/LastError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

using namespace platform;

namespace {

TEST(CupsBackendSelection, WithoutFixtureTheCupsServerOfTheClientRulesIsAsked) {
    const std::string server = "/tmp/harvestor-no-such-folder/cups.sock";
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    ::unsetenv(kFixtureVariable);
    std::shared_ptr<SpoolerBackend> previous = SetSpoolerBackend(nullptr);

    ::testing::internal::CaptureStderr();
    DWORD needed = 0;
    DWORD returned = 0;
    const BOOL sizing = EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0,
                                      &needed, &returned);
    BYTE buffer[64];
    const BOOL filling = EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, buffer,
                                       sizeof buffer, &needed, &returned);
    const DWORD error = GetLastError();
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(dynamic_cast<CupsSpooler*>(CurrentSpoolerBackend().get()), nullptr);
    EXPECT_FALSE(sizing);
    EXPECT_FALSE(filling);
    EXPECT_EQ(error, DWORD{RPC_S_SERVER_UNAVAILABLE});
    EXPECT_EQ(said.rfind("harvestor: cannot reach the CUPS server " + server + ": ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    SetSpoolerBackend(std::move(previous));
}

} // namespace
