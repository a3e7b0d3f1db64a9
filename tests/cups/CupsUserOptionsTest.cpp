/*
 * Checks how lpoptions lines become per-queue option lists, first from a text in memory, then from
 * several files read in order. Both tests compare whole lists, so the order of the options counts
 * as well as their values.
 */
#include "platform/spooler/cups/CupsUserOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace platform;

namespace {

TEST(CupsUserOptions, DestAndDefaultLinesGiveEachQueueItsOptions) {
    CupsUserOptions options;
    // The last lab line differs in case in both the keyword and the queue name, yet joins the
    // first: copies goes from 2 to 4 in its old place, and print-quality is appended.
    AddLpoptionsText("# written by lpoptions\n"
                     "Default Office media=A4 sides=two-sided-long-edge\r\n"
                     "Dest lab copies=2 job-sheets=none,none\n"
                     "Dest lab/draft copies=9\n"
                     "Dest quiet\n"
                     "dest Lab print-quality=3 copies=4\n"
                     "Unknown lab copies=7\n",
                     options);
    const CupsOptionList office = {{"media", "A4"}, {"sides", "two-sided-long-edge"}};
    const CupsOptionList lab = {{"copies", "4"}, {"job-sheets", "none,none"}, {"print-quality", "3"}};
    EXPECT_EQ(options.at("office"), office);
    EXPECT_EQ(options.at("lab"), lab);
    EXPECT_EQ(options.count("quiet"), 0u);     // no options: no defaults of its own
    EXPECT_EQ(options.count("lab/draft"), 0u); // instances are no queues
    EXPECT_EQ(options.size(), 2u);
}

TEST(CupsUserOptions, TheUsersFileWinsOverTheSystemsAndMissingFilesAddNothing) {
    char folder[] = "/tmp/harvestor-lpoptions-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string system = std::string(folder) + "/system";
    const std::string user = std::string(folder) + "/user";
    // Each temporary stream closes at the end of its statement, so the text is on disk before the
    // files are read.
    std::ofstream(system) << "Dest lab copies=2 media=Letter\n";
    std::ofstream(user) << "Dest lab media=A4\n";
    const CupsUserOptions options = ReadLpoptionsFiles({system, std::string(folder) + "/missing", user});
    const CupsOptionList lab = {{"copies", "2"}, {"media", "A4"}};
    EXPECT_EQ(options.at("lab"), lab);
    // The files go first, as a folder must be empty to be removed.
    std::remove(system.c_str());
    std::remove(user.c_str());
    std::remove(folder);
}

} // namespace
