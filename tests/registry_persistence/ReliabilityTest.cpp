// Property sets written by several processes at once, and by a writer killed in the middle.
#include "general/propertysets/PropertySets.h"
#include "general/propertysets/Registry.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "tests/registry_persistence/PersistenceFixture.h"
#include "tests/registry_persistence/SetDescription.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <thread>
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

// Version `version` of one set: every name is in every version, so that a set written in part over
// another version reads as a mix of both.
PropertySet Version(std::uint32_t version) {
    PropertySet set;
    for (std::uint32_t i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "v%03u", i);
        set.Set(name, version * 1000 + i);
    }
    set.Set("label", AsciiToWide("version " + std::to_string(version)).c_str());
    for (int c = 0; c < 4; ++c) {
        PropertySet child;
        for (std::uint32_t i = 0; i < 25; ++i)
            child.Set(("c" + std::to_string(i)).c_str(), version);
        set.SetSet(("Child" + std::to_string(c)).c_str(), child);
    }
    return set;
}

// The version a set read back is wholly made of; none for a mix or anything else.
std::optional<std::uint32_t> WholeVersion(const PropertySet& set) {
    std::uint32_t first = 0;
    if (!set.Get("v000", first))
        return std::nullopt;
    const std::uint32_t version = first / 1000;
    if (Describe(set) != Describe(Version(version)))
        return std::nullopt;
    return version;
}

TEST_F(RegistryPersistenceTest, AWriterKilledAtAnyPointLeavesTheOldSetOrTheWholeNewOne) {
    const char16_t* path = u"Crash\\Versions";
    const auto start = std::chrono::steady_clock::now();
    WritePropertySetToRegistry(Version(0), HKEY_LOCAL_MACHINE, path, false, kAllLevels);
    // Kills fall anywhere in the first few writes of each writer.
    const auto span = (std::chrono::steady_clock::now() - start) * 4 + std::chrono::milliseconds(5);
    RegCloseHiveConnections();

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uint32_t stored = 0;
    int wholeWhileWriting = 0;
    for (std::uint32_t writer = 1; writer <= 16; ++writer) {
        SCOPED_TRACE("writer " + std::to_string(writer));
        const std::uint32_t firstVersion = writer * 1000;
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(reports[0]);
            for (std::uint32_t version = firstVersion;; ++version) {
                try {
                    WritePropertySetToRegistry(Version(version), HKEY_LOCAL_MACHINE, path, false, kAllLevels);
                } catch (CSException::PtrT<CSWin32Exception>) {
                    _exit(2);
                }
                if (write(reports[1], &version, sizeof version) != sizeof version)
                    _exit(3);
            }
        }
        close(reports[1]);
        // Readers see a whole version while the writer goes on.
        const auto killAt =
            std::chrono::steady_clock::now() +
            std::uniform_int_distribution<long long>(0, span.count())(random) * decltype(span)(1);
        do {
            const PropertySet now = ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, path, kAllLevels);
            EXPECT_TRUE(WholeVersion(now).has_value()) << "a reader saw a set written in part";
            ++wholeWhileWriting;
        } while (std::chrono::steady_clock::now() < killAt);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(WaitFor(pid, status), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with " << WEXITSTATUS(status);
        std::vector<std::uint32_t> completed;
        std::uint32_t version = 0;
        while (read(reports[0], &version, sizeof version) == sizeof version)
            completed.push_back(version);
        close(reports[0]);

        // The last write reported, or the one after it when the kill came between its commit and
        // its report; before any report, the previous writer's set or this writer's first one.
        RegCloseHiveConnections();
        const std::optional<std::uint32_t> found =
            WholeVersion(ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, path, kAllLevels));
        ASSERT_TRUE(found.has_value()) << "the key holds a set written in part";
        const std::uint32_t before = completed.empty() ? stored : completed.back();
        const std::uint32_t next = completed.empty() ? firstVersion : completed.back() + 1;
        EXPECT_TRUE(*found == before || *found == next)
            << *found << " after " << completed.size() << " writes";
        stored = *found;
    }
    EXPECT_GT(wholeWhileWriting, 0);
    // And the hive still takes sets.
    WritePropertySetToRegistry(Version(7), HKEY_LOCAL_MACHINE, path, true, kAllLevels);
    EXPECT_EQ(WholeVersion(ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, path, kAllLevels)), 7u);
    EXPECT_TRUE(TakeDiagnostics().empty());
}

} // namespace
} // namespace registry_persistence_test
