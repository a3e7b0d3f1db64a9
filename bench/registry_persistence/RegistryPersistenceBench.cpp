// A property set of 100,000 values written into the registry and read back, each against plain
// SQLite work on the same rows in the same iteration: one transaction of inserts for the write, one
// SELECT of every row for the read. The counters give the SQLite time and the ratios registry/SQLite
// of the elapsed time (ratio) and of the time on the processor (cpu_ratio, which other programs
// running on the machine disturb less).
//
// BM_WriteValueByValue writes the same set without a transaction, each value a change of its own
// (what a system without registry transactions does), against the same inserts.
#include "general/propertysets/PropertySets.h"
#include "general/propertysets/Registry.h"
#include "platform/registry/unix/RegistryAdmin.h"
#include "platform/text/Utf.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform;
using PropertySets::PropertySet;

namespace {

constexpr int kValues = 100000;
constexpr DWORD kAllLevels = 0xFFFFFFFFu;
using Clock = std::chrono::steady_clock;

// One value as the registry stores it.
struct Row {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

// A third each of numbers, short texts and 16-byte blocks.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> built;
        built.reserve(kValues);
        for (int i = 0; i < kValues; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "v%06d", i);
            Row row{name, REG_DWORD, {}};
            if (i % 3 == 0) {
                const std::uint32_t number = static_cast<std::uint32_t>(i);
                row.data.resize(4);
                std::memcpy(row.data.data(), &number, 4);
            } else if (i % 3 == 1) {
                const std::u16string text = AsciiToWide("text number " + std::to_string(i));
                row.type = REG_SZ;
                const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
                row.data.assign(bytes, bytes + (text.size() + 1) * sizeof(char16_t));
            } else {
                row.type = REG_BINARY;
                row.data.assign(16, static_cast<BYTE>(i));
            }
            built.push_back(std::move(row));
        }
        return built;
    }();
    return rows;
}

PropertySet SetOfRows() {
    PropertySet set;
    for (const Row& row : Rows()) {
        if (row.type == REG_DWORD) {
            std::uint32_t number = 0;
            std::memcpy(&number, row.data.data(), 4);
            set.Set(row.name.c_str(), number);
        } else if (row.type == REG_SZ) {
            set.Set(row.name.c_str(), reinterpret_cast<const char16_t*>(row.data.data()));
        } else {
            set.SetBinary(row.name.c_str(), row.data.data(), static_cast<std::uint32_t>(row.data.size()));
        }
    }
    return set;
}

// A fresh folder, removed at the end; with `forRegistry`, the hives live in it meanwhile.
class ScratchFolder {
public:
    explicit ScratchFolder(bool forRegistry) : m_forRegistry(forRegistry) {
        char pattern[] = "/tmp/harvestor-regpersist-bench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        m_path = pattern;
        if (m_forRegistry) {
            RegCloseHiveConnections();
            setenv("HARVESTOR_REGISTRY_DIR", m_path.c_str(), 1);
        }
    }
    ~ScratchFolder() {
        if (m_forRegistry) {
            RegCloseHiveConnections();
            unsetenv("HARVESTOR_REGISTRY_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_forRegistry;
};

// Plain SQLite with the journal settings the hives use.
sqlite3* OpenPlain(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                     "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,"
                     " data BLOB NOT NULL, UNIQUE(key, name))",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    return db;
}

void InsertRows(sqlite3* db) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vals(key, name, type, data) VALUES(1, ?1, ?2, ?3)", -1, &insert,
                       nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Row& row : Rows()) {
        sqlite3_bind_text(insert, 1, row.name.c_str(), static_cast<int>(row.name.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, row.type);
        sqlite3_bind_blob(insert, 3, row.data.data(), static_cast<int>(row.data.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(insert);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_finalize(insert);
}

// Every row back into memory; returns the number read.
std::size_t SelectRows(sqlite3* db) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, type, data FROM vals WHERE key = 1 ORDER BY name", -1, &select,
                       nullptr);
    std::vector<Row> rows;
    rows.reserve(kValues);
    while (sqlite3_step(select) == SQLITE_ROW) {
        const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(select, 2));
        rows.push_back(Row{reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                           static_cast<DWORD>(sqlite3_column_int64(select, 1)),
                           std::vector<BYTE>(data, data + sqlite3_column_bytes(select, 2))});
    }
    sqlite3_finalize(select);
    return rows.size();
}

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The processor time of the process so far.
double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The elapsed and processor time of one side of the comparison.
struct Times {
    double elapsed = 0;
    double processor = 0;
};

// Adds the times that `work` takes to `times`; returns the elapsed seconds.
template <class Work> double Measure(Times& times, Work&& work) {
    const double processorStart = ProcessorSeconds();
    const Clock::time_point start = Clock::now();
    work();
    const double elapsed = Seconds(Clock::now() - start);
    times.processor += ProcessorSeconds() - processorStart;
    times.elapsed += elapsed;
    return elapsed;
}

void ReportAgainstSqlite(benchmark::State& state, const Times& registry, const Times& sqlite) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["sqlite_ms"] = benchmark::Counter(sqlite.elapsed * 1000 / iterations);
    state.counters["ratio"] = benchmark::Counter(registry.elapsed / sqlite.elapsed);
    state.counters["cpu_ratio"] = benchmark::Counter(registry.processor / sqlite.processor);
    state.SetItemsProcessed(state.iterations() * kValues);
}

// Writes the set into a fresh hive with `write`, and the same rows with plain SQLite, once per
// iteration.
template <class Write> void WriteAgainstInserts(benchmark::State& state, Write&& write) {
    const PropertySet set = SetOfRows();
    Times registry;
    Times sqlite;
    for (auto _ : state) {
        {
            const ScratchFolder hive(true);
            state.SetIterationTime(Measure(registry, [&] { write(set); }));
        }
        const ScratchFolder plain(false);
        sqlite3* db = OpenPlain(plain.Path() + "/plain.db");
        Measure(sqlite, [&] { InsertRows(db); });
        sqlite3_close(db);
    }
    ReportAgainstSqlite(state, registry, sqlite);
}

void BM_WritePropertySetToRegistry(benchmark::State& state) {
    WriteAgainstInserts(state, [](const PropertySet& set) {
        WritePropertySetToRegistry(set, HKEY_CURRENT_USER, u"Software\\Bench", false, kAllLevels);
    });
}

void BM_WriteValueByValue(benchmark::State& state) {
    WriteAgainstInserts(state, [](const PropertySet& set) {
        CRegistryWriter writer(HKEY_CURRENT_USER, u"Software\\Bench", kAllLevels);
        set.Accept(writer);
    });
}

void BM_ReadPropertySetFromRegistry(benchmark::State& state) {
    const ScratchFolder hive(true);
    WritePropertySetToRegistry(SetOfRows(), HKEY_CURRENT_USER, u"Software\\Bench", false, kAllLevels);
    const ScratchFolder plain(false);
    sqlite3* db = OpenPlain(plain.Path() + "/plain.db");
    InsertRows(db);

    Times registry;
    Times sqlite;
    for (auto _ : state) {
        PropertySet back;
        state.SetIterationTime(Measure(registry, [&] {
            back = ReadPropertySetFromRegistry(HKEY_CURRENT_USER, u"Software\\Bench", kAllLevels);
        }));
        if (PropertySets::GetCount(back.Get()) != static_cast<std::size_t>(kValues))
            state.SkipWithError("the set read back lacks values");
        std::size_t rows = 0;
        Measure(sqlite, [&] { rows = SelectRows(db); });
        if (rows != static_cast<std::size_t>(kValues))
            state.SkipWithError("SQLite gave back the wrong number of rows");
    }
    sqlite3_close(db);
    ReportAgainstSqlite(state, registry, sqlite);
}

} // namespace

BENCHMARK(BM_WritePropertySetToRegistry)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ReadPropertySetFromRegistry)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
// Tens of seconds for one write: one iteration tells enough.
BENCHMARK(BM_WriteValueByValue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
