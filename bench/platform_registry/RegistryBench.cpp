// 100,000 values into one key through the registry, each write its own transaction, read back by
// enumeration; against plain SQLite inserts and reads of the same rows in the same run.
#include "platform/registry/Registry.h"
#include "platform/registry/unix/RegistryAdmin.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Fills one registry key with values and enumerates them back, and does the same with a plain
// SQLite table. For the registry, UseRegistryIn points the hives at a temporary folder before
// CreateKey and WriteAll run; for SQLite, OpenPlain makes the table and InsertPlain fills it. The
// write benchmarks set up a new store in each iteration with the clock paused, while the read
// benchmarks fill one store beforehand and read it whole in each iteration. Both readers compare
// their count with kValues, so a short read is reported as an error and not as a fast result.
constexpr int kValues = 100000;

// A fresh, empty folder for one run; removed when the run is over.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // array, and the path is copied only afterwards.
        char pattern[] = "/tmp/harvestor-registry-bench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        m_path = pattern;
    }
    ~ScratchFolder() {
        // With an error code remove_all does not report a failure by throwing; an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::u16string ValueName(int i) {
    const std::string narrow = "value" + std::to_string(i);
    // Widening char by char is correct because the names are plain ASCII: 7 gives u"value7".
    return std::u16string(narrow.begin(), narrow.end());
}

void UseRegistryIn(const ScratchFolder& folder) {
    // Connections are closed before the variable changes, so that no hive opened under an earlier
    // folder stays in use.
    RegCloseHiveConnections();
    setenv("HARVESTOR_REGISTRY_DIR", folder.Path().c_str(), 1);
}

// The caller owns the returned handle and must close it with RegCloseKey.
HKEY CreateKey() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Bench", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        std::abort();
    return key;
}

void WriteAll(benchmark::State& state, HKEY key) {
    for (int i = 0; i < kValues; ++i) {
        const DWORD data = static_cast<DWORD>(i);
        if (RegSetValueExW(key, ValueName(i).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                           4) != ERROR_SUCCESS) {
            // SkipWithError only marks the run as failed and comes back, so the return is what
            // ends the loop.
            state.SkipWithError("RegSetValueExW failed");
            return;
        }
    }
}

void BM_RegSetValueExW(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ScratchFolder folder;
        UseRegistryIn(folder);
        HKEY key = CreateKey();
        state.ResumeTiming();
        WriteAll(state, key);
        state.PauseTiming();
        RegCloseKey(key);
        RegCloseHiveConnections();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_RegEnumValueW(benchmark::State& state) {
    ScratchFolder folder;
    UseRegistryIn(folder);
    HKEY key = CreateKey();
    WriteAll(state, key);
    for (auto _ : state) {
        int count = 0;
        // 64 bits are needed: the values 0 to 99999 add up to 4999950000, which is more than 32
        // bits hold.
        std::uint64_t sum = 0;
        for (DWORD index = 0;; ++index) {
            char16_t name[32];
            // On input this is the room in the buffer, on output the length of the name, so it
            // must be set again for each call, as must size. The longest name, "value99999", takes
            // 10 units plus the terminator.
            DWORD length = 32;
            DWORD type = 0;
            DWORD data = 0;
            DWORD size = sizeof data;
            const LONG rc = RegEnumValueW(key, index, name, &length, nullptr, &type,
                                          reinterpret_cast<BYTE*>(&data), &size);
            // This is the normal way out: the loop has no bound of its own and asks for one index
            // past the last value.
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            if (rc != ERROR_SUCCESS) {
                state.SkipWithError("RegEnumValueW failed");
                break;
            }
            ++count;
            sum += data;
        }
        if (count != kValues)
            state.SkipWithError("wrong number of values");
        benchmark::DoNotOptimize(sum);
    }
    // The key goes first, then the connections, and the folder's destructor deletes the files
    // last.
    RegCloseKey(key);
    RegCloseHiveConnections();
    state.SetItemsProcessed(state.iterations() * kValues);
}

// The same rows as plain SQLite, with the registry's journal settings.
sqlite3* OpenPlain(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        std::abort();
    // In WAL mode with synchronous NORMAL a commit does not wait for a sync of its own, which
    // matters most when each row is a transaction. The UNIQUE constraint adds an index that every
    // insert must also maintain.
    sqlite3_exec(
        db,
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
        "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,"
        " data BLOB NOT NULL, UNIQUE(key, name))",
        nullptr, nullptr, nullptr);
    return db;
}

// Without oneTransaction SQLite commits after each step, which makes 100,000 transactions; with
// it, BEGIN and COMMIT enclose all the rows.
void InsertPlain(sqlite3* db, bool oneTransaction) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vals(key, name, type, data) VALUES(1, ?1, 4, ?2)", -1, &insert,
                       nullptr);
    if (oneTransaction)
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kValues; ++i) {
        const std::string name = "value" + std::to_string(i);
        const DWORD data = static_cast<DWORD>(i);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because name and data end with each pass
        // while the bindings outlive it.
        sqlite3_bind_text(insert, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, &data, 4, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::abort();
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    if (oneTransaction)
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
}

void BM_SqliteInsert(benchmark::State& state) {
    const bool oneTransaction = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScratchFolder folder;
        sqlite3* db = OpenPlain(folder.Path() + "/plain.db");
        state.ResumeTiming();
        InsertPlain(db, oneTransaction);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_SqliteSelect(benchmark::State& state) {
    ScratchFolder folder;
    sqlite3* db = OpenPlain(folder.Path() + "/plain.db");
    InsertPlain(db, true);
    sqlite3_stmt* select = nullptr;
    // The statement is prepared once and reset after each pass, so preparing it is not timed.
    // Ordering by rowid gives the rows in the order of insertion.
    sqlite3_prepare_v2(db, "SELECT name, type, data FROM vals WHERE key = 1 ORDER BY rowid", -1, &select,
                       nullptr);
    for (auto _ : state) {
        int count = 0;
        std::uint64_t sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            DWORD data = 0;
            // The blob's pointer holds only until the next step and need not be aligned for a
            // DWORD, hence the copy.
            std::memcpy(&data, sqlite3_column_blob(select, 2), sizeof data);
            sum += data + static_cast<std::uint64_t>(sqlite3_column_bytes(select, 0));
            ++count;
        }
        sqlite3_reset(select);
        if (count != kValues)
            state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kValues);
}

} // namespace

BENCHMARK(BM_RegSetValueExW)->Unit(benchmark::kMillisecond)->Iterations(1);
// Argument 1 puts all rows into one transaction, argument 0 gives each row its own, as the
// registry writes do.
BENCHMARK(BM_SqliteInsert)
    ->ArgName("oneTransaction")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_RegEnumValueW)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteSelect)->Unit(benchmark::kMillisecond)->Iterations(3);
