// Property sets written by several processes at once, and by a writer killed in the middle.
#include "general/propertysets/PropertySets.h"
#include "general/propertysets/Registry.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/system/WritePoint.h"
#include "tests/registry_persistence/PersistenceFixture.h"
#include "tests/registry_persistence/SetDescription.h"
#include "tests/support/ChildRole.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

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

const char16_t* const kWriterPaths[] = {u"Writers\\First", u"Writers\\Second", u"Writers\\Parent"};

// Writer args[0] writes args[1] rounds into its key once the parent says so; its exit code is the
// number of writes that raised.
const testsupport::ChildRole kRoundWriter("round-writer", [](const std::vector<std::string>& args) {
    if (!testsupport::PrivateRegistry::JoinParent())
        return 100;
    const int writer = std::stoi(args.at(0));
    testsupport::AwaitParent();
    return std::min(WriteRounds(writer, kWriterPaths[writer], std::stoi(args.at(1))), 99);
});

// Writes one set after another below Crash, telling the parent the round of each that is complete,
// until it is killed.
const testsupport::ChildRole kEndlessWriter("endless-writer", [](const std::vector<std::string>&) {
    if (!testsupport::PrivateRegistry::JoinParent())
        return 100;
    for (std::int32_t round = 0;; ++round) {
        const std::u16string path = u"Crash\\Set" + AsciiToWide(std::to_string(round));
        try {
            WritePropertySetToRegistry(RoundSet(7, round), HKEY_LOCAL_MACHINE, path.c_str(), false,
                                       kAllLevels);
        } catch (CSException::PtrT<CSWin32Exception>) {
            return 2;
        }
        testsupport::TellParent(std::to_string(round));
    }
});

TEST_F(RegistryPersistenceTest, TwoProcessesWritingSetsIntoOneHiveAtOnceLoseNothing) {
    constexpr int kRounds = 40;
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Writers")); // the hive exists before anyone writes

    // The children start together when the parent closes their input.
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (int writer = 0; writer < 2; ++writer) {
        children.push_back(std::make_unique<testsupport::ChildProcess>());
        ASSERT_TRUE(testsupport::StartChildRole(*children.back(), "round-writer",
                                                {std::to_string(writer), std::to_string(kRounds)}));
    }
    for (auto& child : children)
        child->CloseInput();
    EXPECT_EQ(WriteRounds(2, kWriterPaths[2], kRounds), 0);
    for (auto& child : children) {
        const testsupport::ProcessResult result = child->Wait();
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0) << "writes that failed in a child";
    }

    Reconnect();
    for (int writer = 0; writer < 3; ++writer) {
        SCOPED_TRACE(writer);
        EXPECT_EQ(Describe(ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, kWriterPaths[writer], kAllLevels)),
                  Describe(AllRounds(writer, kRounds)));
    }
    EXPECT_TRUE(TakeDiagnostics().empty());
}

TEST_F(RegistryPersistenceTest, AWriterKilledInTheMiddleOfItsWritesLeavesEveryWriteThatCompleted) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Crash"));
    Reconnect();

    testsupport::ChildProcess writer;
    ASSERT_TRUE(testsupport::StartChildRole(writer, "endless-writer"));
    std::vector<std::int32_t> completed;
    std::string line;
    while (completed.size() < 60 && writer.ReadLine(line))
        completed.push_back(std::stoi(line));
    writer.Kill();
    while (writer.ReadLine(line, std::chrono::seconds(10)))
        completed.push_back(std::stoi(line));
    const testsupport::ProcessResult result = writer.Wait();
    ASSERT_FALSE(result.exited) << "the writer stopped on its own with " << result.exitCode << ": "
                                << result.err;
    ASSERT_GE(completed.size(), 60u);

    Reconnect();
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

// Writes versions args[0], args[0] + 1, ... of one set over each other, telling the parent each
// version that is complete, until it is killed.
const testsupport::ChildRole kVersionWriter("version-writer", [](const std::vector<std::string>& args) {
    if (!testsupport::PrivateRegistry::JoinParent())
        return 100;
    for (std::uint32_t version = static_cast<std::uint32_t>(std::stoul(args.at(0)));; ++version) {
        try {
            WritePropertySetToRegistry(Version(version), HKEY_LOCAL_MACHINE, u"Crash\\Versions", false,
                                       kAllLevels);
        } catch (CSException::PtrT<CSWin32Exception>) {
            return 2;
        }
        testsupport::TellParent(std::to_string(version));
    }
});

TEST_F(RegistryPersistenceTest, AWriterKilledAtAnyPointLeavesTheOldSetOrTheWholeNewOne) {
    if (!RegistryHasTransactions())
        GTEST_SKIP() << "without registry transactions a set is written one value at a time, and readers "
                        "see it in part";
    const char16_t* path = u"Crash\\Versions";
    // The write points of one whole write: the writers below stop themselves at points before, in
    // and after the first few writes of each, just before and just after a commit among them.
    const std::uint64_t passedBefore = platform::WritePointsPassed();
    WritePropertySetToRegistry(Version(0), HKEY_LOCAL_MACHINE, path, false, kAllLevels);
    const std::uint64_t whole = platform::WritePointsPassed() - passedBefore;
    ASSERT_GT(whole, 4u);
    Reconnect();
    const std::uint64_t stops[] = {1,
                                   2,
                                   whole / 2,
                                   whole - 1,
                                   whole,
                                   whole + 1,
                                   whole + 2,
                                   2 * whole - 1,
                                   2 * whole,
                                   2 * whole + 1,
                                   5 * whole / 2,
                                   3 * whole - 1,
                                   3 * whole,
                                   3 * whole + 1,
                                   4 * whole - 1,
                                   4 * whole};

    std::uint32_t stored = 0;
    int wholeWhileWriting = 0;
    for (std::uint32_t writer = 1; writer <= std::size(stops); ++writer) {
        const std::uint64_t stop = stops[writer - 1];
        SCOPED_TRACE("writer " + std::to_string(writer) + ", stopped at write point " + std::to_string(stop) +
                     " of " + std::to_string(whole) + " a set");
        const std::uint32_t firstVersion = writer * 1000;
        testsupport::ChildProcess child;
        testsupport::ProcessOptions options;
        options.environment = {testsupport::StopAtWrite(stop)};
        ASSERT_TRUE(
            testsupport::StartChildRole(child, "version-writer", {std::to_string(firstVersion)}, options));
        // Readers see a whole version while the writer goes on.
        do {
            const PropertySet now = ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, path, kAllLevels);
            EXPECT_TRUE(WholeVersion(now).has_value()) << "a reader saw a set written in part";
            ++wholeWhileWriting;
        } while (child.Running());
        std::vector<std::uint32_t> completed;
        for (std::string line; child.ReadLine(line, std::chrono::seconds(10));)
            completed.push_back(static_cast<std::uint32_t>(std::stoul(line)));
        const testsupport::ProcessResult result = child.Wait();
        ASSERT_TRUE(testsupport::KilledItself(result))
            << "the writer stopped on its own with " << result.exitCode << ": " << result.err;

        // The last write reported, or the one after it when the kill came between its commit and
        // its report; before any report, the previous writer's set or this writer's first one.
        Reconnect();
        const std::optional<std::uint32_t> found =
            WholeVersion(ReadPropertySetFromRegistry(HKEY_LOCAL_MACHINE, path, kAllLevels));
        ASSERT_TRUE(found.has_value()) << "the key holds a set written in part";
        const std::uint32_t before = completed.empty() ? stored : completed.back();
        const std::uint32_t next = completed.empty() ? firstVersion : completed.back() + 1;
        EXPECT_TRUE(*found == before || *found == next)
            << *found << " after " << completed.size() << " writes";
        // A write's last point comes after its commit: the writes committed are the whole ones
        // that the points before the stop held.
        const std::uint64_t committed = stop / whole;
        EXPECT_EQ(*found, committed == 0 ? stored : firstVersion + committed - 1);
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
