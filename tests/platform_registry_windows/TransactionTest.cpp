// Registry transactions on Windows: where the system has them, changes made inside one are seen by
// nobody else until the commit and are gone after a rollback; where it has none, CreateTransaction
// says so and property sets are still written and read, without one.
#include "platform/registry/Transaction.h"
#include "general/propertysets/PropertySet.h"
#include "general/propertysets/Registry.h"
#include "platform/registry/Registry.h"
#include "platform/system/LastError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace platform;
using PropertySets::PropertySet;

namespace {

// Lies under HKEY_CURRENT_USER. Path builds its key names below this one, so a single tree delete
// clears what a test wrote.
constexpr const char16_t* kRoot = u"Software\\HarvestorTests\\Transactions";

class WindowsTransactionTest : public ::testing::Test {
protected:
    // Deleting before the test as well as after it clears what an interrupted run left behind. The
    // result goes unchecked because the tree is usually absent at this point.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kRoot); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kRoot); }

    static std::u16string Path(const char16_t* name) { return std::u16string(kRoot) + u"\\" + name; }

    // The DWORD `name` of the key as everyone outside a transaction sees it; 0 when absent.
    static DWORD Committed(const std::u16string& path, const char16_t* name) {
        // The key is opened without a transaction handle, which is what gives the outside view. A
        // missing key, a missing value and a failed read all come back as 0, so the tests write
        // the nonzero values 7, 8 and 9 to keep "written" apart from "absent".
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0;
        DWORD value = 0;
        DWORD size = sizeof value;
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            value = 0;
        RegCloseKey(key);
        return value;
    }

    // Creates the key inside the transaction and writes `value` there.
    static void WriteInside(HANDLE transaction, const std::u16string& path, DWORD value) {
        HKEY key = nullptr;
        // ASSERT_EQ leaves this function only. After a failure here the calling test still goes on
        // to its next line.
        ASSERT_EQ(RegCreateKeyTransactedW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr,
                                          transaction, nullptr),
                  ERROR_SUCCESS);
        // EXPECT_EQ instead of ASSERT_EQ, so that a failed write still reaches RegCloseKey below.
        EXPECT_EQ(
            RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
        // Closing the key does not settle the write: the value stays pending until the transaction
        // itself ends.
        RegCloseKey(key);
    }
};

TEST_F(WindowsTransactionTest, ChangesShowAtTheCommitOnlyOrNotAtAll) {
    HANDLE transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    // Failure is INVALID_HANDLE_VALUE, not null. The skip is accepted only together with the error
    // for a call the system does not have; another error fails the test.
    if (transaction == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), DWORD{ERROR_CALL_NOT_IMPLEMENTED});
        GTEST_SKIP() << "this system has no registry transactions";
    }
    // Leaves a trace in the log that the transacted steps really ran and were not skipped.
    std::printf("registry transactions: the system's own\n");
    WriteInside(transaction, Path(u"Committed"), 7);
    EXPECT_EQ(Committed(Path(u"Committed"), u"v"), 0u) << "seen before the commit";
    ASSERT_TRUE(CommitTransaction(transaction)) << GetLastError();
    EXPECT_EQ(Committed(Path(u"Committed"), u"v"), 7u);
    // The handle is still open after the commit, but the transaction behind it has ended, so a
    // second commit is refused and CloseHandle is still due.
    EXPECT_FALSE(CommitTransaction(transaction)) << "a transaction ends once";
    CloseHandle(transaction);

    transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    ASSERT_NE(transaction, INVALID_HANDLE_VALUE);
    // A key name of its own for each ending, so that the 7 committed above cannot be mistaken for
    // a leftover here.
    WriteInside(transaction, Path(u"RolledBack"), 8);
    ASSERT_TRUE(RollbackTransaction(transaction)) << GetLastError();
    EXPECT_EQ(Committed(Path(u"RolledBack"), u"v"), 0u);
    CloseHandle(transaction);

    // Closed without a commit: rolled back.
    transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
    ASSERT_NE(transaction, INVALID_HANDLE_VALUE);
    WriteInside(transaction, Path(u"Closed"), 9);
    CloseHandle(transaction);
    EXPECT_EQ(Committed(Path(u"Closed"), u"v"), 0u);
}

TEST_F(WindowsTransactionTest, HandlesThatAreNoTransactionAreRefused) {
    // Starts as a non-null dummy so that the null check after the call proves the refused call
    // cleared the output.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegCreateKeyTransactedW(HKEY_CURRENT_USER, Path(u"X").c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr,
                                      nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(key, nullptr);
    // SetUp has removed kRoot, so an invalid-handle error here, and not a missing key, shows that
    // the handle is judged before the path.
    EXPECT_EQ(
        RegOpenKeyTransactedW(HKEY_CURRENT_USER, kRoot, 0, KEY_READ, &key, INVALID_HANDLE_VALUE, nullptr),
        ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CommitTransaction(nullptr));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_FALSE(RollbackTransaction(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

// Asks for no transaction itself, so it runs on both kinds of system.
TEST_F(WindowsTransactionTest, SetsAreWrittenAndReadWithOrWithoutTransactions) {
    PropertySet set;
    set.Set("Count", std::uint32_t{3});
    set.Set("Name", u"Front desk");
    PropertySet child;
    child.Set("Inner", std::int32_t{-1});
    set.SetSet("Child", child);
    const std::u16string path = Path(u"Set");
    WritePropertySetToRegistry(set, HKEY_CURRENT_USER, path.c_str(), true, 0xFFFFFFFF);
    const PropertySet back = ReadPropertySetFromRegistry(HKEY_CURRENT_USER, path.c_str(), 0xFFFFFFFF);
    std::uint32_t count = 0;
    EXPECT_TRUE(back.Get("Count", count));
    EXPECT_EQ(count, 3u);
    const char16_t* name = nullptr;
    // ASSERT_TRUE because the next line builds a string from the pointer, which would still be
    // null after a failed Get.
    ASSERT_TRUE(back.Get("Name", name));
    EXPECT_EQ(std::u16string(name), u"Front desk");
    PropertySet inner;
    ASSERT_TRUE(back.GetSet("Child", inner));
    std::uint32_t value = 0;
    EXPECT_TRUE(inner.Get("Inner", value));
    // Stored as the signed -1 and fetched as unsigned: the same 32 bits, 0xFFFFFFFF.
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

} // namespace
