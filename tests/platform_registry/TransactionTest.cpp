// Registry transactions: changes that become visible together, or not at all.
#include "platform/registry/Transaction.h"
#include "platform/registry/unix/RegistryAdmin.h"
#include "tests/platform_registry/ChildProcess.h"
#include "tests/platform_registry/RegistryFixture.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <thread>

namespace registry_test {
namespace {

using namespace std::chrono_literals;

// A transaction for the length of a test, closed (and so rolled back unless committed) at the end.
ScopedHandle NewTransaction() {
    // Failure shows as INVALID_HANDLE_VALUE rather than null, so that is the value to test
    // against. The zero in sixth place is the timeout: a call that passes 5000 there is refused
    // with ERROR_NOT_SUPPORTED, as a later test checks.
    ScopedHandle transaction(CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr));
    EXPECT_NE(transaction.Get(), INVALID_HANDLE_VALUE);
    return transaction;
}

// For the length of a test, calls wait for the other writers of their hive as long as it takes: a
// call that must give up at once and waits instead never returns, and the test runner's timeout
// reports it.
class WaitsWithoutEnd {
public:
    // Setting a limit hands back the one it replaces, which the destructor puts in force again so
    // that the tests after this one wait as before.
    WaitsWithoutEnd() : m_previous(RegSetHiveWaitLimit(0xFFFFFFFF)) {}
    ~WaitsWithoutEnd() { RegSetHiveWaitLimit(m_previous); }
    // A copy would restore the old limit when it died, while the first object still counted on the
    // endless wait.
    WaitsWithoutEnd(const WaitsWithoutEnd&) = delete;
    WaitsWithoutEnd& operator=(const WaitsWithoutEnd&) = delete;

private:
    DWORD m_previous;
};

// The caller owns the returned key and closes it. EXPECT does not stop the test, so after a failed
// call the returned key is what the call left there, null at the start.
HKEY CreateIn(HANDLE transaction, HKEY parent, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyTransactedW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                      &key, nullptr, transaction, nullptr),
              ERROR_SUCCESS);
    return key;
}

HKEY OpenIn(HANDLE transaction, HKEY parent, const char16_t* path, REGSAM access) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyTransactedW(parent, path, 0, access, &key, transaction, nullptr), ERROR_SUCCESS);
    return key;
}

// Hands the error code back instead of checking it, because for Exists and CommittedDword a failed
// open is an answer and not a failure of the test. On success the caller closes `key`.
LONG OpenPlain(HKEY parent, const char16_t* path, HKEY& key) {
    return RegOpenKeyExW(parent, path, 0, KEY_READ, &key);
}

// Any failure to open counts as absence, so a denied or busy key gives false just as a missing one
// does. The handles passed as `parent` are plain ones, which keeps the lookup outside the
// transaction.
bool Exists(HKEY parent, const char16_t* path) {
    HKEY key = nullptr;
    if (OpenPlain(parent, path, key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The DWORD value `name` of `path` as everyone outside a transaction sees it; 0 when absent.
DWORD CommittedDword(HKEY parent, const char16_t* path, const char16_t* name) {
    HKEY key = nullptr;
    if (OpenPlain(parent, path, key) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type is not asked for, so a shorter value of another type would pass too. A failed read
    // is set back to 0, which makes 0 ambiguous: the tests store nonzero numbers where they tell
    // present from absent.
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        value = 0;
    RegCloseKey(key);
    return value;
}

// A null `path` opens `parent` itself. The two 32-bit halves are joined into one number so that
// times compare with a plain >: a high half of 1 and a low half of 5 give 4294967301.
std::uint64_t LastWrite(HKEY parent, const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(OpenPlain(parent, path, key), ERROR_SUCCESS);
    FILETIME written{};
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &written),
              ERROR_SUCCESS);
    RegCloseKey(key);
    return (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
}

TEST_F(RegistryTest, ChangesOfATransactionAppearTogetherAtItsCommit) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Before"));
    ScopedHandle transaction = NewTransaction();
    // One call creates both Tx and Top. The check below that Tx is absent from outside therefore
    // covers the parent made along the way as well.
    HKEY top = CreateIn(transaction.Get(), HKEY_LOCAL_MACHINE, u"Tx\\Top");
    ASSERT_EQ(SetDword(top, u"first", 1), ERROR_SUCCESS);
    HKEY child = CreateIn(transaction.Get(), top, u"Child");
    ASSERT_EQ(SetText(child, u"label", u"inside"), ERROR_SUCCESS);
    // A key created through a transacted key with the plain call belongs to the transaction too.
    HKEY plainChild = Create(top, u"Plain");
    ASSERT_EQ(SetDword(plainChild, u"second", 2), ERROR_SUCCESS);

    // The transaction sees its own changes; nobody else does.
    EXPECT_EQ(ReadDword(top, u"first"), 1u);
    EXPECT_EQ(SubkeyNames(top), (std::vector<std::u16string>{u"Child", u"Plain"}));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Tx"));
    EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE), (std::vector<std::u16string>{u"Before"}));

    // A plain write to another hive between the last change and the commit: the keys the
    // transaction changed were last written at the commit, after it.
    std::this_thread::sleep_for(2ms);
    // This has to go to the user hive: the transaction holds the system hive, and a plain write
    // there from this thread would come back with ERROR_BUSY.
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"between", 1), ERROR_SUCCESS);
    const std::uint64_t between = LastWrite(HKEY_CURRENT_USER, nullptr);
    // The pauses on both sides of the plain write keep the three times apart, so that the strict
    // comparisons below do not depend on a fine clock.
    std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(CommitTransaction(transaction.Get()));

    EXPECT_EQ(CommittedDword(HKEY_LOCAL_MACHINE, u"Tx\\Top", u"first"), 1u);
    EXPECT_EQ(CommittedDword(HKEY_LOCAL_MACHINE, u"Tx\\Top\\Plain", u"second"), 2u);
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Tx\\Top\\Child"));
    EXPECT_GT(LastWrite(HKEY_LOCAL_MACHINE, u"Tx\\Top"), between);
    EXPECT_GT(LastWrite(HKEY_LOCAL_MACHINE, u"Tx\\Top\\Plain"), between);

    // The transaction has ended: its keys only close, and it commits no more.
    EXPECT_EQ(SetDword(top, u"late", 3), static_cast<LONG>(ERROR_TRANSACTION_NOT_ACTIVE));
    HKEY reopened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(top, u"Child", 0, KEY_READ, &reopened), ERROR_TRANSACTION_NOT_ACTIVE);
    // Cleared first, so that the error read after the refused commit must have been set by that
    // commit.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CommitTransaction(transaction.Get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TRANSACTION_NOT_ACTIVE));
    EXPECT_FALSE(RollbackTransaction(transaction.Get()));
    // The end of the transaction does not close its keys; each handle still has to be closed by
    // its owner, once. The second close of `top` below finds a handle that is no longer valid.
    for (HKEY key : {top, child, plainChild})
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(top), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ATransactionThatDoesNotCommitLeavesTheRegistryAsItWas) {
    const struct {
        const char* how;
        // The ending gets the owner of the handle by reference, so that it can close the
        // transaction itself, and the key still open in it for the ending that uses the key
        // afterwards.
        std::function<void(ScopedHandle&, HKEY)> end;
    } endings[] = {
        {"rolled back", [](ScopedHandle& t, HKEY) { EXPECT_TRUE(RollbackTransaction(t.Get())); }},
        {"handle closed", [](ScopedHandle& t, HKEY) { t.Reset(); }},
        {"handle closed, key still open",
         [](ScopedHandle& t, HKEY key) {
             // An open key does not keep its transaction alive: closing the transaction handle
             // rolls back, and the key then refuses writes.
             t.Reset();
             EXPECT_EQ(SetDword(key, u"after", 1), static_cast<LONG>(ERROR_TRANSACTION_NOT_ACTIVE));
         }},
    };
    HKEY kept = Create(HKEY_CURRENT_USER, u"Kept");
    ASSERT_EQ(SetDword(kept, u"value", 7), ERROR_SUCCESS);
    RegCloseKey(kept);
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        ScopedHandle transaction = NewTransaction();
        HKEY key = CreateIn(transaction.Get(), HKEY_CURRENT_USER, u"Kept");
        // The value goes from 7 to 8 and is then deleted, so the rollback has to undo two changes
        // to one value. Coming back as 8, or not at all, would both fail the check for 7 below.
        ASSERT_EQ(SetDword(key, u"value", 8), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(key, u"value"), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(key, u"added", 9), ERROR_SUCCESS);
        RegCloseKey(CreateIn(transaction.Get(), key, u"New\\Deeper"));
        // The key is closed after the ending and not before, since one of the endings needs it
        // open.
        ending.end(transaction, key);
        RegCloseKey(key);

        EXPECT_EQ(CommittedDword(HKEY_CURRENT_USER, u"Kept", u"value"), 7u);
        EXPECT_EQ(CommittedDword(HKEY_CURRENT_USER, u"Kept", u"added"), 0u);
        EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Kept\\New"));
    }
    // And the hive takes writes again at once.
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"after", 1), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AFailedCallInsideATransactionChangesNothingAndTheTransactionGoesOn) {
    HKEY locked = Create(HKEY_LOCAL_MACHINE, u"Locked");
    ASSERT_EQ(SetDword(locked, u"value", 1), ERROR_SUCCESS);
    RegCloseKey(locked);
    RegKeyAccess access;
    ASSERT_EQ(RegGetKeyAccess(HKEY_LOCAL_MACHINE, u"Locked", &access), ERROR_SUCCESS);
    // The access was read first so that this changes the rights and hands the other fields back as
    // they were. It happens before the transaction begins, so the restriction is already committed
    // when the calls below meet it.
    access.rights = REG_RIGHTS_OWNER_READ;
    ASSERT_EQ(RegSetKeyAccess(HKEY_LOCAL_MACHINE, u"Locked", &access), ERROR_SUCCESS);

    ScopedHandle transaction = NewTransaction();
    HKEY key = CreateIn(transaction.Get(), HKEY_LOCAL_MACHINE, u"Work");
    const BYTE three[3] = {1, 2, 3};
    // A REG_DWORD takes exactly four bytes; three are refused before anything is stored, which the
    // list of value names after the commit confirms.
    EXPECT_EQ(RegSetValueExW(key, u"odd", 0, REG_DWORD, three, 3), ERROR_INVALID_DATA);
    EXPECT_EQ(RegDeleteValueW(key, u"missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(key, u"Missing"), ERROR_FILE_NOT_FOUND);
    HKEY denied = nullptr;
    EXPECT_EQ(RegCreateKeyTransactedW(HKEY_LOCAL_MACHINE, u"Locked\\Below", 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &denied, nullptr,
                                      transaction.Get(), nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyTransactedW(HKEY_LOCAL_MACHINE, u"Locked", 0, KEY_SET_VALUE, &denied,
                                    transaction.Get(), nullptr),
              ERROR_ACCESS_DENIED);
    // Reading the restricted key is still allowed, and the refused opens above have not ended the
    // transaction. The write fails because this handle was opened for reading.
    HKEY readOnly = OpenIn(transaction.Get(), HKEY_LOCAL_MACHINE, u"Locked", KEY_READ);
    EXPECT_EQ(SetDword(readOnly, u"value", 2), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadDword(readOnly, u"value"), 1u);
    RegCloseKey(readOnly);
    // A tree that cannot go as a whole does not go at all.
    RegCloseKey(CreateIn(transaction.Get(), key, u"Tree\\Inner"));
    // The restriction sits on the inner key, below a Tree that could be deleted by itself. A
    // delete that removed what it could before meeting the refusal would leave a part of the tree;
    // both keys must still be there after the commit.
    ASSERT_EQ(RegGetKeyAccess(key, u"Tree\\Inner", &access), ERROR_SUCCESS);
    access.rights = REG_RIGHTS_OWNER_READ;
    ASSERT_EQ(RegSetKeyAccess(key, u"Tree\\Inner", &access), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(key, u"Tree"), ERROR_ACCESS_DENIED);

    // A write that succeeds after the failures shows that the transaction is still active, and
    // gives the commit one value to keep: "good" must be the sole value name in Work.
    ASSERT_EQ(SetDword(key, u"good", 5), ERROR_SUCCESS);
    ASSERT_TRUE(CommitTransaction(transaction.Get()));
    RegCloseKey(key);

    HKEY work = nullptr;
    ASSERT_EQ(OpenPlain(HKEY_LOCAL_MACHINE, u"Work", work), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(work), (std::vector<std::u16string>{u"good"}));
    EXPECT_EQ(SubkeyNames(work), (std::vector<std::u16string>{u"Tree"}));
    RegCloseKey(work);
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Work\\Tree\\Inner"));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Locked\\Below"));
    EXPECT_EQ(CommittedDword(HKEY_LOCAL_MACHINE, u"Locked", u"value"), 1u);
}

TEST_F(RegistryTest, TransactionCallsRefuseWhatIsNotATransactionOrNotForIt) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateTransaction(nullptr, nullptr, 0, 0, 0, 5000, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // The second argument has to be null; the address of an ordinary int is enough to be refused.
    int unitOfWork = 0;
    EXPECT_EQ(CreateTransaction(nullptr, &unitOfWork, 0, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A live handle object of another kind. Checks for null and INVALID_HANDLE_VALUE would let it
    // through, so the calls must also look at what kind of object they were given.
    class NotATransaction : public HandleObject {};
    NotATransaction other;
    for (HANDLE handle : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, static_cast<HANDLE>(&other)}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CommitTransaction(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(RollbackTransaction(handle));
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyTransactedW(HKEY_CURRENT_USER, u"X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                          &key, nullptr, handle, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyTransactedW(HKEY_CURRENT_USER, u"X", 0, KEY_READ, &key, handle, nullptr),
                  ERROR_INVALID_HANDLE);
    }

    ScopedHandle transaction = NewTransaction();
    // The last argument must be null even when the transaction is good. This test creates no key
    // X, so getting ERROR_INVALID_PARAMETER instead of ERROR_FILE_NOT_FOUND shows that the
    // arguments are judged before the key is looked up.
    int extended = 0;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyTransactedW(HKEY_CURRENT_USER, u"X", 0, KEY_READ, &key, transaction.Get(), &extended),
              ERROR_INVALID_PARAMETER);
    // One hive per transaction: HKEY_CLASSES_ROOT shares the system hive, the user hive is another.
    HKEY machine = CreateIn(transaction.Get(), HKEY_LOCAL_MACHINE, u"SOFTWARE\\One");
    // This key lands in SOFTWARE\Classes of the system hive, where it is looked for after the
    // commit, so it fits in the same transaction as the key before it.
    HKEY classes = CreateIn(transaction.Get(), HKEY_CLASSES_ROOT, u"Two");
    EXPECT_EQ(RegCreateKeyTransactedW(HKEY_CURRENT_USER, u"Three", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr, transaction.Get(), nullptr),
              ERROR_NOT_SUPPORTED);
    // Nothing of the transaction is durable before its commit; the flush says so by doing nothing.
    EXPECT_EQ(RegFlushKey(machine), ERROR_SUCCESS);
    // The refused key in the second hive did not end the transaction: the two keys created before
    // it are still committed.
    ASSERT_TRUE(CommitTransaction(transaction.Get()));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\Two"));
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Three"));
    RegCloseKey(machine);
    RegCloseKey(classes);
}

TEST_F(RegistryTest, WalksInsideATransactionFollowItsOwnChanges) {
    ScopedHandle transaction = NewTransaction();
    HKEY key = CreateIn(transaction.Get(), HKEY_CURRENT_USER, u"Walk");
    for (const char16_t* name : {u"b", u"a", u"c"})
        ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
    for (const char16_t* name : {u"Z", u"Y"})
        RegCloseKey(CreateIn(transaction.Get(), key, name));
    // Values come in the order they were written, subkeys in the order of their names: Z was
    // created before Y but is listed after it.
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"b", u"a", u"c"}));
    EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"Y", u"Z"}));

    // Sizes first, then a walk that asks again with a buffer that fits, as callers do.
    DWORD values = 0;
    DWORD longestName = 0;
    DWORD largestData = 0;
    DWORD subkeys = 0;
    ASSERT_EQ(SetText(key, u"longer name", u"some text"), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                               &longestName, &largestData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 4u);
    EXPECT_EQ(subkeys, 2u);
    // "longer name" has 11 units, counted without the terminator. The data counts it: "some text"
    // is 9 units and a terminator, 10 units of 2 bytes, which makes 20.
    EXPECT_EQ(longestName, 11u);
    EXPECT_EQ(largestData, 20u);
    char16_t name[4];
    DWORD nameLength = 4;
    BYTE data[4];
    DWORD dataSize = 4;
    // Index 3 is the fourth value, "longer name", and neither buffer holds it. The call reports
    // the room needed, and here the name's 12 units include the terminator, unlike the 11 from
    // RegQueryInfoKeyW.
    EXPECT_EQ(RegEnumValueW(key, 3, name, &nameLength, nullptr, nullptr, data, &dataSize), ERROR_MORE_DATA);
    EXPECT_EQ(nameLength, 12u);
    EXPECT_EQ(dataSize, 20u);

    // Deleting at index 0 until nothing is left ends, as it must for the usual clearing loop.
    int deleted = 0;
    for (;;) {
        char16_t first[32];
        DWORD length = 32;
        const LONG rc = RegEnumValueW(key, 0, first, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
            break;
        }
        ASSERT_EQ(RegDeleteValueW(key, first), ERROR_SUCCESS);
        // A bound for the loop: if a deleted value kept showing up at index 0, the test would stop
        // here instead of running on without end.
        ASSERT_LT(++deleted, 10);
    }
    EXPECT_EQ(deleted, 4);
    ASSERT_EQ(RegDeleteKeyW(key, u"Y"), ERROR_SUCCESS);
    // Written after an enumeration has run to its end, to show that the next walk starts afresh
    // and does not keep the earlier end or the deleted names.
    ASSERT_EQ(SetDword(key, u"fresh", 1), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"fresh"}));
    EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"Z"}));
    RegCloseKey(key);
}

TEST_F(RegistryTest, AReadingTransactionSeesTheHiveAsItStoodAtItsFirstRead) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Snap");
    ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
    ScopedHandle transaction = NewTransaction();
    HKEY inside = OpenIn(transaction.Get(), HKEY_LOCAL_MACHINE, u"Snap", KEY_READ);
    EXPECT_EQ(ReadDword(inside, u"v"), 1u);

    // Writers do not wait for readers, and the reader does not see what they commit.
    ASSERT_EQ(SetDword(key, u"v", 2), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"w", 3), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(inside, u"v"), 1u);
    EXPECT_EQ(ValueNames(inside), (std::vector<std::u16string>{u"v"}));
    // Writing on that old picture would lose the newer changes: refused.
    HKEY writable = OpenIn(transaction.Get(), HKEY_LOCAL_MACHINE, u"Snap", KEY_ALL_ACCESS);
    // Opening the key for writing succeeds; the refusal comes with the first write, because the
    // value has moved on to 2 since the transaction read it as 1.
    EXPECT_EQ(SetDword(writable, u"v", 4), static_cast<LONG>(ERROR_BUSY));
    RegCloseKey(writable);
    RegCloseKey(inside);
    transaction.Reset();
    // 2 is what the plain writer committed: the refused 4 left no trace, and the end of the
    // transaction did not bring the older 1 back.
    EXPECT_EQ(ReadDword(key, u"v"), 2u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, WritersOfThisProcessWaitForATransactionThatHoldsTheHive) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Held"));
    // Declared before the transaction and so destroyed after it: the endless wait stays in force
    // until the transaction has let go of the hive.
    const WaitsWithoutEnd waits;
    ScopedHandle transaction = NewTransaction();
    HKEY inside = CreateIn(transaction.Get(), HKEY_LOCAL_MACHINE, u"Held");
    ASSERT_EQ(SetDword(inside, u"mine", 1), ERROR_SUCCESS);

    // The thread that uses the transaction would wait for itself: it is told so at once.
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"plain", 1), static_cast<LONG>(ERROR_BUSY));
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_BUSY);
    // Readers go on.
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"Held"));

    // Atomic because this thread reads it while the writer may be running. The result beside it
    // can be a plain LONG, as it is read after the join.
    std::atomic<bool> done{false};
    LONG threadResult = -1;
    std::thread writer([&] {
        threadResult = SetDword(HKEY_LOCAL_MACHINE, u"other", 2);
        done = true;
    });
    // Time for the writer to reach its wait. On a slow machine the check below may pass without
    // proving much, but it cannot fail wrongly.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(done) << "wrote into a hive that a transaction holds";
    ASSERT_TRUE(CommitTransaction(transaction.Get()));
    // The join has to follow the commit: the writer waits without a limit for the hive, so joining
    // it earlier would block both threads for good.
    writer.join();
    EXPECT_EQ(threadResult, ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"other"), 2u);
    EXPECT_EQ(CommittedDword(HKEY_LOCAL_MACHINE, u"Held", u"mine"), 1u);
    RegCloseKey(inside);
}

TEST_F(RegistryTest, AnotherProcessWritesOnceTheTransactionHasCommitted) {
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Shared"));
    // The other process is started before the transaction: it shares nothing of it.
    int go[2];
    int done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each side closes the pipe ends it does not use. Should the parent end early, the read
        // below then sees the end of the pipe and the child exits with 2 instead of staying
        // behind.
        close(go[1]);
        close(done[0]);
        char byte = 0;
        if (read(go[0], &byte, 1) != 1)
            _exit(2);
        // This call blocks until the parent commits. The child waits under the limit it had at the
        // fork, which must outlast the 300 ms that the parent spends watching the pipe.
        const std::int32_t result = SetDword(HKEY_LOCAL_MACHINE, u"child", 2);
        if (write(done[1], &result, sizeof result) != sizeof result)
            _exit(3);
        // _exit leaves at once, without running the exit handlers and static destructors that the
        // child copied from the test program.
        _exit(0);
    }
    close(go[0]);
    close(done[1]);

    ScopedHandle transaction = NewTransaction();
    HKEY inside = CreateIn(transaction.Get(), HKEY_LOCAL_MACHINE, u"Shared");
    ASSERT_EQ(SetDword(inside, u"parent", 1), ERROR_SUCCESS);
    // The byte is sent once the transaction has written to the hive; sent earlier, the child could
    // get its write in first and the poll would report it.
    ASSERT_EQ(write(go[1], "x", 1), 1);
    pollfd ready{done[0], POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 300), 0) << "the other process wrote while the transaction held the hive";
    ASSERT_TRUE(CommitTransaction(transaction.Get()));

    std::int32_t result = -1;
    // Blocks until the child has written its result. If the child dies first, the closed pipe
    // makes this read come back short, and the check fails instead of hanging.
    ASSERT_EQ(read(done[0], &result, sizeof result), static_cast<ssize_t>(sizeof result));
    close(go[1]);
    close(done[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(CommittedDword(HKEY_LOCAL_MACHINE, u"Shared", u"parent"), 1u);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"child"), 2u);
    RegCloseKey(inside);
}

TEST_F(RegistryTest, AChildForkedDuringATransactionHasNoShareInIt) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Elsewhere"));
    const WaitsWithoutEnd waits; // in the child too
    ScopedHandle transaction = NewTransaction();
    HKEY inside = CreateIn(transaction.Get(), HKEY_LOCAL_MACHINE, u"Forked");
    ASSERT_EQ(SetDword(inside, u"parent", 1), ERROR_SUCCESS);

    // The child works on a copy of the parent's memory, so `inside` and the transaction handle
    // have the same values there as in the parent. The order of the reports matters: they are
    // compared as one list below.
    const ChildResult child = RunInChild([&](const std::function<void(std::int32_t)>& report) {
        report(SetDword(inside, u"child", 1));
        report(CommitTransaction(transaction.Get()) ? 0 : static_cast<std::int32_t>(GetLastError()));
        // The transaction's hive is out of the child's reach, at once rather than after a wait.
        report(SetDword(HKEY_LOCAL_MACHINE, u"plain", 1));
        HKEY key = nullptr;
        // Even an open for reading is refused here, whereas in the process that owns the
        // transaction plain readers go on.
        report(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Forked", 0, KEY_READ, &key));
        report(RegCloseKey(inside));
        // Another hive is as usual.
        report(SetDword(HKEY_CURRENT_USER, u"child", 1));
        return 0;
    });
    ASSERT_TRUE(child.exitedNormally);
    // In order: the write through the transacted key, the commit, the plain write and the open in
    // the held hive, then the close and the write to the user hive, which succeed.
    EXPECT_EQ(child.reports,
              (std::vector<std::int32_t>{ERROR_TRANSACTION_NOT_ACTIVE, ERROR_TRANSACTION_NOT_ACTIVE,
                                         ERROR_BUSY, ERROR_BUSY, ERROR_SUCCESS, ERROR_SUCCESS}));

    // Neither the child's attempt to commit, nor its closing of the key, nor its exit has ended
    // the transaction of the parent.
    ASSERT_TRUE(CommitTransaction(transaction.Get()));
    EXPECT_EQ(CommittedDword(HKEY_LOCAL_MACHINE, u"Forked", u"parent"), 1u);
    EXPECT_EQ(CommittedDword(HKEY_LOCAL_MACHINE, u"Forked", u"child"), 0u);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"child"), 1u);
    RegCloseKey(inside);
}

} // namespace
} // namespace registry_test
