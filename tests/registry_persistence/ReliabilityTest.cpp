// Property sets written by several processes at once, and by a writer killed in the middle.
#include "general/propertysets/PropertySets.h"
#include "general/propertysets/Registry.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "tests/registry_persistence/PersistenceFixture.h"
#include "tests/registry_persistence/SetDescription.h"
#include "tests/support/ChildRole.h"

#include <algorithm>
#include <memory>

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

} // namespace
} // namespace registry_persistence_test
