// Property sets written by several processes at once, and by a writer killed in the middle.
#include "general/propertysets/PropertySets.h"
#include "general/propertysets/Registry.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "tests/registry_persistence/PersistenceFixture.h"
#include "tests/registry_persistence/SetDescription.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace registry_persistence_test {
namespace {

using PropertySets::PropertySet;

constexpr DWORD kAllLevels = 0xFFFFFFFFu;

// Adds what round `round` of writer `writer` stores: values of every kind and a child set, with
// names of their own so that every round adds to the key.
void AddRound(PropertySet& set, int writer, int round) {
    const std::string tag = "r" + std::to_string(round);
    for (int i = 0; i < 8; ++i)
        set.Set((tag + "n" + std::to_string(i)).c_str(),
                static_cast<std::uint32_t>(writer * 100000 + round * 10 + i));
    set.Set((tag + "text").c_str(),
            AsciiToWide("writer " + std::to_string(writer) + " round " + tag).c_str());
    set.Set((tag + "wide").c_str(), static_cast<std::uint64_t>(round) << 40);
    const std::vector<BYTE> bytes(16 + round % 64, static_cast<BYTE>(writer + round));
    set.SetBinary((tag + "blob").c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    PropertySet child;
    child.Set("round", static_cast<std::uint32_t>(round));
    set.SetSet((tag + "child").c_str(), child);
}

PropertySet RoundSet(int writer, int round) {
    PropertySet set;
    AddRound(set, writer, round);
    return set;
}

// Everything that rounds [0, rounds) of one writer leave in its key.
PropertySet AllRounds(int writer, int rounds) {
    PropertySet all;
    for (int round = 0; round < rounds; ++round)
        AddRound(all, writer, round);
    return all;
}

// Writes the rounds into `path`; returns the number of writes that raised.
int WriteRounds(int writer, const char16_t* path, int rounds) {
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        try {
            WritePropertySetToRegistry(RoundSet(writer, round), HKEY_LOCAL_MACHINE, path, false, kAllLevels);
        } catch (CSException::PtrT<CSWin32Exception>) {
            ++failures;
        }
    }
    return failures;
}

pid_t WaitFor(pid_t pid, int& status) {
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return got;
}

TEST_F(RegistryPersistenceTest, TwoProcessesWritingSetsIntoOneHiveAtOnceLoseNothing) {
    constexpr int kRounds = 40;
    const char16_t* paths[] = {u"Writers\\First", u"Writers\\Second", u"Writers\\Parent"};
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Writers")); // the hive exists before anyone writes

    // The children start together when the parent closes the pipe.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(start[1]);
            char byte;
            while (read(start[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(std::min(WriteRounds(writer, paths[writer], kRounds), 99));
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    EXPECT_EQ(WriteRounds(2, paths[2], kRounds), 0);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(WaitFor(pid, status), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "writes that failed in a child";
    }

    RegCloseHiveConnections();
    for (int writer = 0; writer < 3; ++writer) {
        SCOPED_TRACE(writer);
        EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, paths[writer], kAllLevels)),
                  Describe(AllRounds(writer, kRounds)));
    }
    EXPECT_TRUE(TakeDiagnostics().empty());
}

TEST_F(RegistryPersistenceTest, AWriterKilledInTheMiddleOfItsWritesLeavesEveryWriteThatCompleted) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Crash"));
    RegCloseHiveConnections();

    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(reports[0]);
        for (std::int32_t round = 0;; ++round) {
            const std::u16string path = u"Crash\\Set" + AsciiToWide(std::to_string(round));
            try {
                WritePropertySetToRegistry(RoundSet(7, round), HKEY_LOCAL_MACHINE, path.c_str(), false,
                                           kAllLevels);
            } catch (CSException::PtrT<CSWin32Exception>) {
                _exit(2);
            }
            if (write(reports[1], &round, sizeof round) != sizeof round)
                _exit(3);
        }
    }
    close(reports[1]);
    std::vector<std::int32_t> completed;
    std::int32_t round = 0;
    while (completed.size() < 60 && read(reports[0], &round, sizeof round) == sizeof round)
        completed.push_back(round);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(WaitFor(pid, status), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with " << WEXITSTATUS(status);
    while (read(reports[0], &round, sizeof round) == sizeof round)
        completed.push_back(round);
    close(reports[0]);
    ASSERT_GE(completed.size(), 60u);

    RegCloseHiveConnections();
    const PropertySet crash = ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, u"Crash", kAllLevels);
    for (std::int32_t done : completed) {
        const std::string name = "Set" + std::to_string(done);
        PropertySet stored;
        ASSERT_TRUE(crash.GetSet(name.c_str(), stored)) << name;
        EXPECT_EQ(Describe(stored), Describe(RoundSet(7, done))) << name;
    }
    // At most the one set under way may have been started without being reported.
    EXPECT_GE(PropertySets::GetCount(crash.Get()), completed.size());
    EXPECT_LE(PropertySets::GetCount(crash.Get()), completed.size() + 1);

    // And the hive still takes sets.
    WritePropertySetToRegistry(RoundSet(8, 0), HKEY_LOCAL_MACHINE, u"Crash\\After", true, kAllLevels);
    EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, u"Crash\\After", kAllLevels)),
              Describe(RoundSet(8, 0)));
}

} // namespace
} // namespace registry_persistence_test
