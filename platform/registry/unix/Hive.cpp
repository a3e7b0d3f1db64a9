/*
 * Keeps one registry hive in an SQLite file: a table of keys linked by parent id and a table of
 * values linked to their key. Connect opens the file, checks its identity and builds the schema
 * when asked to; the other calls run prepared statements cached on that connection. Changes of
 * several statements go between BeginWrite and Commit or Rollback, which act on a real
 * transaction, or on a savepoint once EnterTransaction has begun a longer one. Reads are grouped
 * by BeginRead and EndRead. SQLite's result codes become registry errors in Fail, and rows are
 * checked before their sizes and names reach a caller.
 */
#include "platform/registry/unix/Hive.h"

#include "platform/files/File.h"

#include "platform/registry/unix/RegistryAdmin.h"
#include "platform/system/Debug.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {

// Each enumerator is the index of its statement in kSqlText and in m_statements, so a new one goes
// at the same position in both lists, before kSqlCount.
enum Hive::Sql : int {
    kBeginRead,
    kBegin,
    kCommit,
    kRollback,
    kDataVersion,
    kRootKey,
    kKeyById,
    kFindSubkey,
    kCreateSubkey,
    kHasSubkeys,
    kSubtree,
    kDeleteKey,
    kDeleteValuesOf,
    kDeleteSubkeysOf,
    kSetAccess,
    kTouch,
    kSetValue,
    kGetValue,
    kDeleteValue,
    kValueAtOffset,
    kValueAfter,
    kSubkeyAtOffset,
    kSubkeyAfter,
    kCountSubkeys,
    kCountValues,
    kSavepoint,
    kRelease,
    kRollbackTo,
    kAllValues,
    kAllSubkeys,
    kSqlCount
};

namespace {

// Marks our files ("HVST"), so that no other SQLite database is ever taken for a hive.
constexpr std::int64_t kApplicationId = 0x48565354;
// CheckIdentity accepts exactly this number. Raising it turns every existing hive into ERROR_BADDB
// unless an upgrade step comes with it.
constexpr std::int64_t kSchemaVersion = 1;

// The readers below fetch columns by position, so the column order is part of each statement's
// contract: ReadKeyRow takes id, owner, rights, last_write, ReadValueRow the six columns that
// begin with rowid, and ReadSubkeyRow the five that begin with id and name.
constexpr const char* kSqlText[] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "PRAGMA data_version",
    "SELECT id, owner, rights, last_write FROM keys WHERE parent IS NULL ORDER BY id LIMIT 1",
    "SELECT id, owner, rights, last_write FROM keys WHERE id = ?1",
    "SELECT id, owner, rights, last_write FROM keys WHERE parent = ?1 AND folded = ?2",
    "INSERT INTO keys(parent, name, folded, units, owner, rights, last_write) VALUES(?1, ?2, ?3, ?4, ?5, ?6, "
    "?7)",
    "SELECT EXISTS(SELECT 1 FROM keys WHERE parent = ?1)",
    "WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = "
    "below.id) SELECT keys.id, owner, rights, last_write FROM keys JOIN below ON keys.id = below.id",
    "DELETE FROM keys WHERE id = ?1",
    "DELETE FROM vals WHERE key = ?1",
    "DELETE FROM keys WHERE parent = ?1",
    "UPDATE keys SET owner = ?2, rights = ?3 WHERE id = ?1",
    "UPDATE keys SET last_write = ?2 WHERE id = ?1",
    "INSERT INTO vals(key, name, folded, units, type, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
    "SELECT rowid, name, type, data, units, folded FROM vals WHERE key = ?1 AND folded = ?2",
    "DELETE FROM vals WHERE key = ?1 AND folded = ?2",
    "SELECT rowid, name, type, data, units, folded FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
    "SELECT rowid, name, type, data, units, folded FROM vals WHERE key = ?1 AND rowid > ?2 ORDER BY rowid "
    "LIMIT 1",
    "SELECT id, name, folded, last_write, units FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET "
    "?2",
    "SELECT id, name, folded, last_write, units FROM keys WHERE parent = ?1 AND folded > ?2 ORDER BY folded "
    "LIMIT 1",
    "SELECT count(*), coalesce(max(units), 0) FROM keys WHERE parent = ?1",
    "SELECT count(*), coalesce(max(units), 0), coalesce(max(length(data)), 0) FROM vals WHERE key = ?1",
    "SAVEPOINT registry_call",
    "RELEASE registry_call",
    "ROLLBACK TO registry_call",
    "SELECT name, units, type, data, folded FROM vals WHERE key = ?1 ORDER BY rowid",
    "SELECT id, name, folded, last_write, units FROM keys WHERE parent = ?1 ORDER BY folded",
};
// This catches an entry added to one list and not to the other; two swapped entries pass it.
static_assert(sizeof(kSqlText) / sizeof(kSqlText[0]) == Hive::kSqlCount);

// Key ids are never reused (AUTOINCREMENT), so that a handle to a deleted key cannot reach a newer one.
constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    units INTEGER NOT NULL,
    owner INTEGER NOT NULL,
    rights INTEGER NOT NULL,
    last_write INTEGER NOT NULL,
    UNIQUE(parent, folded)
);
CREATE TABLE vals(
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    units INTEGER NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, folded)
);
CREATE INDEX vals_in_write_order ON vals(key);
)sql";

// Numbers the connections opened in this process, so that a HiveGeneration taken on an earlier
// connection differs from one taken after a reconnect even when the data versions agree. It is a
// plain integer and relies on the registry's lock.
std::uint64_t g_connectionSerial = 0;

// Resets a cached statement when the call is done with it.
class Use {
public:
    // A null statement is accepted and tested through operator bool; that test has to come before
    // the first binding.
    explicit Use(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Use() {
        if (m_stmt) {
            // A SELECT that is not reset would keep its read snapshot open. Clearing the bindings
            // afterwards drops pointers to the caller's strings and data, which may be gone before
            // the statement is used again.
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    // A copy would reset the shared statement a second time, perhaps while a later call is
    // stepping it.
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    Use& Int(int index, std::int64_t value) {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Use& Text(int index, const std::string& value) {
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the string must
        // outlive Step; a temporary that dies at the end of the binding line would leave it
        // dangling.
        sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        return *this;
    }
    Use& Blob(int index, const BYTE* data, DWORD size) {
        // A null pointer would bind NULL; an empty value is an empty blob.
        static const BYTE kNothing = 0;
        sqlite3_bind_blob64(m_stmt, index, data ? data : &kNothing, size, SQLITE_STATIC);
        return *this;
    }
    int Step() { return sqlite3_step(m_stmt); }

private:
    sqlite3_stmt* m_stmt;
};

// The text is fetched before its byte count because that call may convert the column, and the
// count then describes the UTF-8 form. Building the string by length keeps embedded zeros; a NULL
// column becomes an empty string.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// Fits the four statements whose columns are id, owner, rights and last_write, in this order.
void ReadKeyRow(sqlite3_stmt* stmt, KeyRow& out) {
    out.id = sqlite3_column_int64(stmt, 0);
    out.owner = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 1));
    out.rights = static_cast<DWORD>(sqlite3_column_int64(stmt, 2));
    out.lastWrite = sqlite3_column_int64(stmt, 3);
}

// Whether a name read from the hive is one that the registry could have stored: UTF-8 of `units`
// UTF-16 units within the registry's limit, folded as stored; a key's not empty and without '\'.
// A damaged hive may hold anything, and its units size the callers' buffers.
bool StoredNameFits(const std::string& name, const std::string& folded, std::int64_t units, bool isKey) {
    const DWORD limit = isKey ? kMaxKeyNameUnits : kMaxValueNameUnits;
    // One UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair takes four for two
    // units), so a key name of 255 units has at most 765 bytes. Longer text is turned down before
    // the conversion is paid for. An empty name is legal for a value, the default one, but not for
    // a key.
    if (units < (isKey ? 1 : 0) || units > limit || name.size() > 3 * std::size_t{limit})
        return false;
    std::u16string wide;
    if (!Utf8ToUtf16Exact(name, wide) || wide.size() != static_cast<std::size_t>(units))
        return false;
    if (isKey && wide.find(u'\\') != std::u16string::npos)
        return false;
    // Lookups go through the folded column, so a name whose folded form disagrees would show up in
    // enumerations and yet not be found by name.
    return folded == FoldAscii(name);
}

// Checks the range alone, so that the later cast to DWORD loses nothing; it does not ask whether
// the number is a known REG_ type.
bool IsValueType(std::int64_t type) {
    return type >= 0 && type <= 0xFFFFFFFF;
}

// The bytes of the hive's files: no value can be larger.
std::uint64_t HiveBytes(const std::string& path) {
    std::uint64_t bytes = 0;
    // Committed data can sit in the write-ahead log before a checkpoint moves it to the main file,
    // so both sizes count. A file that does not exist adds nothing.
    for (const std::string& file : {path, path + "-wal"}) {
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0 && info.st_size > 0)
            bytes += static_cast<std::uint64_t>(info.st_size);
    }
    return bytes;
}

// `systemErrno` refines the codes for which SQLite alone says too little, and `fallback` is what
// the caller's kind of operation reports otherwise, such as ERROR_CANTREAD or ERROR_CANTWRITE.
LONG ErrorFromSqlite(int rc, LONG fallback, int systemErrno) {
    // The low byte is the primary code. SQLITE_BUSY_SNAPSHOT, for example, is 517, and 517 & 0xFF
    // gives 5, SQLITE_BUSY, so a write from an outdated snapshot ends as ERROR_BUSY.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        // These codes are no failures, so passing one of them to Fail yields ERROR_SUCCESS;
        // callers have to sort them out first.
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN:
        // SQLite gives the same code for a forbidden file and for one that cannot be opened for
        // other reasons; the system's errno tells them apart.
        if (systemErrno == EACCES || systemErrno == EPERM || systemErrno == EROFS)
            return ERROR_ACCESS_DENIED;
        return ERROR_CANTOPEN;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return ERROR_BADDB;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_IOERR:
        // A write that found no room, or a file that may not grow, is no damage to the hive.
        if (systemErrno == ENOSPC || systemErrno == EDQUOT)
            return ERROR_DISK_FULL;
        if (systemErrno == EFBIG)
            return ERROR_FILE_TOO_LARGE;
        return fallback;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    default:
        return fallback;
    }
}

} // namespace

namespace {
// The default is 30 seconds. It is atomic so that it can be read and set without a lock.
std::atomic<int> g_busyTimeoutMs{30000};
} // namespace

int HiveBusyTimeoutMs() {
    return g_busyTimeoutMs.load();
}

// Open reads the timeout once for each connection, so a new value does not reach a hive that is
// already connected.
void SetHiveBusyTimeoutMs(int milliseconds) {
    g_busyTimeoutMs = milliseconds;
}

// Counts 100-nanosecond steps since 1601, as a FILETIME does. At the Unix epoch the seconds part
// is 0, which gives 11644473600 * 10000000 = 116444736000000000; 1500 ns on top add 15. This is
// wall-clock time and can step backwards when the clock is set.
std::int64_t NowAsFileTime() {
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::int64_t>(now.tv_sec) + kSecondsFrom1601To1970) * 10000000LL + now.tv_nsec / 100;
}

// Only remembers the path and kind; the file is first looked at in Connect.
Hive::Hive(std::string path, HiveKind kind) : m_path(std::move(path)), m_kind(kind) {}

Hive::~Hive() {
    Disconnect();
}

// Must run before any further SQLite call on the connection, because errno and message describe
// the latest one. That is why Commit calls it ahead of Rollback. In a return statement it also
// runs before the Use object resets its statement.
LONG Hive::Fail(int rc, const char* what, LONG fallback) {
    const int systemErrno = m_db ? sqlite3_system_errno(m_db) : 0;
    const LONG code = ErrorFromSqlite(rc, fallback, systemErrno);
    char line[512];
    std::snprintf(line, sizeof line, "registry: %s: %s: %s (%d)\n", m_path.c_str(), what,
                  m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc), rc);
    OutputDebugStringA(line);
    return code;
}

// For rows that SQLite reads without complaint but whose content breaks the registry's own rules,
// so there is no SQLite code to translate.
LONG Hive::Damaged(const char* what) {
    char line[512];
    std::snprintf(line, sizeof line, "registry: %s: the hive is damaged: %s\n", m_path.c_str(), what);
    OutputDebugStringA(line);
    return ERROR_BADDB;
}

// Prepares a statement on first use and keeps it until Disconnect. A failed preparation leaves the
// slot null, so the next call tries again, and the caller finds the reason in sqlite3_errcode.
// Each statement exists once per connection: two Use objects on the same one at the same time
// would reset each other.
sqlite3_stmt* Hive::Statement(Sql which) {
    if (!m_db)
        return nullptr;
    if (m_statements.empty())
        m_statements.assign(kSqlCount, nullptr);
    sqlite3_stmt*& stmt = m_statements[which];
    if (!stmt &&
        sqlite3_prepare_v3(m_db, kSqlText[which], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        stmt = nullptr;
    return stmt;
}

// Accepts several statements separated by semicolons and stops at the first that fails. The SQL
// itself serves as the label in the debug output. The connection must be open.
LONG Hive::Exec(const char* sql) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? LONG{ERROR_SUCCESS} : Fail(rc, sql, ERROR_CANTWRITE);
}

void Hive::Disconnect() {
    // Statements go before the connection, since sqlite3_close_v2 keeps a connection alive until
    // its last statement is finalized. Slots that were never prepared are null, which
    // sqlite3_finalize accepts.
    for (sqlite3_stmt* stmt : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
    if (m_db)
        sqlite3_close_v2(m_db); // rolls back a transaction still open
    m_db = nullptr;
    m_inTransaction = false;
    m_touched.clear();
}

// Forgets the connection without finalizing or closing anything, so its memory and descriptors
// stay behind. SQLite requires this of a connection inherited through fork, where even closing it
// in the child could disturb the parent.
void Hive::Abandon() {
    m_statements.clear();
    m_db = nullptr;
    m_inTransaction = false;
    m_touched.clear();
}

// Does nothing when already connected, so callers may use it ahead of every operation. Without
// `create`, a hive that does not exist gives ERROR_FILE_NOT_FOUND and nothing is made on disk.
LONG Hive::Connect(bool create) {
    if (m_db)
        return ERROR_SUCCESS;
    // A hive behind a symbolic link that another user made is not opened: in a folder shared with
    // others it would aim this process's writes at their choice of file.
    if (CheckOutputName(Utf8ToUtf16(m_path).c_str()) == ERROR_CANT_ACCESS_FILE)
        return ERROR_CANT_ACCESS_FILE;
    struct stat info {};
    if (stat(m_path.c_str(), &info) != 0) {
        // Both codes mean that there is no such file, the second because part of the path is not a
        // folder. Anything else, such as a denied search, must not pass for an absent hive.
        if (errno != ENOENT && errno != ENOTDIR)
            return ErrorFromErrno(errno);
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        // The system hive is readable by other users, 0755 for folders and 0644 for the file; a
        // user's hive is closed to them with 0700 and 0600.
        const bool system = m_kind == HiveKind::System;
        const std::size_t slash = m_path.rfind('/');
        // A bare name has no slash and "/name" has it at position 0; neither has a folder to
        // create.
        if (slash != std::string::npos && slash > 0) {
            if (const LONG rc = CreateFolders(m_path.substr(0, slash), system ? 0755 : 0700);
                rc != ERROR_SUCCESS)
                return rc;
        }
        // SQLite gives its journal files the mode of the database file, so this one mode rules all.
        const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, system ? 0644 : 0600);
        if (fd < 0)
            return ErrorFromErrno(errno);
        // The descriptor only served to create the file with the right mode. It is closed before
        // SQLite opens the file, because closing any descriptor of a file drops the POSIX locks
        // the process holds on it.
        close(fd);
    } else if (!S_ISREG(info.st_mode)) {
        return ERROR_BADDB;
    }
    const LONG rc = Open(create);
    // sqlite3_open_v2 usually hands out a connection even when it fails. Left in m_db, it would
    // make the next Connect return success at once.
    if (rc != ERROR_SUCCESS)
        Disconnect();
    return rc;
}

// The order matters: the identity is checked before the switch to WAL, which writes to the file,
// so that a foreign database is left unchanged. Initialise comes last because it needs the
// connection's settings. On failure the caller cleans up.
LONG Hive::Open(bool create) {
    // No SQLite mutex: the registry's own lock serialises every use of the connection.
    int rc = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return Fail(rc, "open", ERROR_CANTOPEN);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, HiveBusyTimeoutMs());
    ++g_connectionSerial;
    m_connection = g_connectionSerial;

    bool initialised = false;
    if (LONG code = CheckIdentity(initialised); code != ERROR_SUCCESS)
        return code;
    // An empty file can remain from a process that ended between creating it and committing the
    // schema. For a caller that does not create, it counts as no hive at all.
    if (!initialised && !create)
        return ERROR_FILE_NOT_FOUND;
    // WAL: readers never wait for the writer, and a commit is one append to the log. NORMAL
    // synchronisation keeps every commit safe from a crash of the process; RegFlushKey adds the
    // sync that makes it safe from a power failure too.
    if (LONG code = Exec("PRAGMA journal_mode = WAL"); code != ERROR_SUCCESS && !initialised)
        return code;
    if (LONG code = Exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL"); code != ERROR_SUCCESS)
        return code;
    return initialised ? LONG{ERROR_SUCCESS} : Initialise();
}

// Tells a new file, a hive of ours and anything else apart, in that order. Only the first two
// succeed, with `initialised` saying which one it was.
LONG Hive::CheckIdentity(bool& initialised) {
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;
    const struct {
        const char* sql;
        std::int64_t* out;
    } reads[] = {{"PRAGMA application_id", &applicationId},
                 {"PRAGMA user_version", &version},
                 {"SELECT count(*) FROM sqlite_schema", &objects}};
    for (const auto& read : reads) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_db, read.sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW)
                *read.out = sqlite3_column_int64(stmt, 0);
        }
        // Finalized inside the loop, so no statement keeps a read open when the caller goes on to
        // change the journal mode or to begin a write.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW)
            return Fail(rc, "read hive header", ERROR_BADDB);
    }
    // All three must be zero. Many SQLite databases leave both numbers at 0, and the count of
    // schema objects keeps one that has tables from being taken for an empty file.
    if (applicationId == 0 && version == 0 && objects == 0) {
        initialised = false; // a new, empty file
        return ERROR_SUCCESS;
    }
    if (applicationId != kApplicationId || version != kSchemaVersion) {
        char line[512];
        std::snprintf(line, sizeof line, "registry: %s is not a hive of this program's format\n",
                      m_path.c_str());
        OutputDebugStringA(line);
        return ERROR_BADDB;
    }
    initialised = true;
    return ERROR_SUCCESS;
}

// Builds schema, identity numbers and root key in one transaction, so a process that dies halfway
// leaves a file that still counts as empty.
LONG Hive::Initialise() {
    if (LONG code = BeginWrite(); code != ERROR_SUCCESS)
        return code;
    // Another process may have made the schema while this one waited for the write lock.
    bool initialised = false;
    // If the other process was first, `initialised` comes back true, the block below is skipped
    // and the commit ends a transaction without changes.
    LONG code = CheckIdentity(initialised);
    if (code == ERROR_SUCCESS && !initialised) {
        code = Exec(kSchema);
        if (code == ERROR_SUCCESS) {
            char pragmas[128];
            std::snprintf(pragmas, sizeof pragmas, "PRAGMA application_id = %lld; PRAGMA user_version = %lld",
                          static_cast<long long>(kApplicationId), static_cast<long long>(kSchemaVersion));
            code = Exec(pragmas);
        }
        if (code == ERROR_SUCCESS) {
            // The root's rights spread, since CreateSubkey copies the parent's: in the system hive
            // other users may read, in a user's hive they get nothing.
            const DWORD rights = REG_RIGHTS_OWNER_READ | REG_RIGHTS_OWNER_WRITE |
                                 (m_kind == HiveKind::System ? DWORD{REG_RIGHTS_OTHERS_READ} : DWORD{0});
            Use insert(Statement(kCreateSubkey));
            if (!insert)
                code = Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTWRITE);
            else {
                // A named object rather than a temporary, because Text binds without copying and
                // the string has to last until Step.
                const std::string noName;
                // The null parent marks the root, and kRootKey searches for it. UNIQUE(parent,
                // folded) does not stop a second such row, as SQLite treats nulls as distinct; the
                // write lock and the repeated identity check do.
                sqlite3_bind_null(insert.get(), 1);
                insert.Text(2, noName)
                    .Text(3, noName)
                    .Int(4, 0)
                    .Int(5, geteuid())
                    .Int(6, rights)
                    .Int(7, NowAsFileTime());
                if (const int rc = insert.Step(); rc != SQLITE_DONE)
                    code = Fail(rc, "create root key", ERROR_CANTWRITE);
            }
        }
    }
    if (code != ERROR_SUCCESS) {
        Rollback();
        return code;
    }
    return Commit();
}

// Gives a stamp that stays equal as long as nothing read earlier can have changed. The data
// version moves when another connection commits but not for this one's own commits, which
// m_localWrites counts. From {connection 1, version 7, writes 3}, a write here leads to {1, 7, 4}
// and then a commit elsewhere to {1, 8, 4}.
LONG Hive::Generation(HiveGeneration& out) {
    if (m_inTransaction) {
        // One snapshot throughout, or the write lock: only the transaction itself changes what it sees.
        out = HiveGeneration{m_connection, 0, m_localWrites};
        return ERROR_SUCCESS;
    }
    Use query(Statement(kDataVersion));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Step();
    if (rc != SQLITE_ROW)
        return Fail(rc, "data version", ERROR_CANTREAD);
    out.connection = m_connection;
    out.dataVersion = sqlite3_column_int64(query.get(), 0);
    out.localWrites = m_localWrites;
    return ERROR_SUCCESS;
}

// Starts a change that may take several statements; each success needs one Commit or Rollback.
// Outside a transaction, BEGIN IMMEDIATE takes the write lock now, waiting up to the busy timeout,
// so that the call does not read first and then fail to become a writer. Inside one, a savepoint
// lets a failed call be undone alone.
LONG Hive::BeginWrite() {
    if (m_inTransaction) {
        if (TransactionLost())
            return ERROR_TRANSACTION_NOT_ACTIVE;
        Use savepoint(Statement(kSavepoint));
        const int rc = savepoint ? savepoint.Step() : sqlite3_errcode(m_db);
        if (rc != SQLITE_DONE)
            return Fail(rc, "savepoint", ERROR_CANTWRITE);
        // Rollback cuts m_touched back to this length.
        m_touchedAtSavepoint = m_touched.size();
        return ERROR_SUCCESS;
    }
    Use begin(Statement(kBegin));
    if (!begin)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTWRITE);
    const int rc = begin.Step();
    if (rc != SQLITE_DONE)
        return Fail(rc, "begin", ERROR_CANTWRITE);
    return ERROR_SUCCESS;
}

// Ends what BeginWrite started. Inside a transaction it only merges the savepoint into it, and
// nothing is visible to others until LeaveTransaction. A failure has already been rolled back on
// return, so the caller must not do it again.
LONG Hive::Commit() {
    if (m_inTransaction) {
        Use release(Statement(kRelease));
        const int rc = release ? release.Step() : sqlite3_errcode(m_db);
        if (rc != SQLITE_DONE) {
            const LONG code = Fail(rc, "release savepoint", ERROR_CANTWRITE);
            Rollback();
            return code;
        }
        // Nothing is committed yet, but the transaction sees its own write, so Generation has to
        // change.
        ++m_localWrites;
        return ERROR_SUCCESS;
    }
    Use commit(Statement(kCommit));
    const int rc = commit ? commit.Step() : sqlite3_errcode(m_db);
    if (rc != SQLITE_DONE) {
        const LONG code = Fail(rc, "commit", ERROR_CANTWRITE);
        // A COMMIT that fails, for instance with a busy code, can leave the transaction open; the
        // next BEGIN would then be refused.
        Rollback();
        return code;
    }
    ++m_localWrites;
    return ERROR_SUCCESS;
}

// For a change made by a single SQL statement, which SQLite makes atomic by itself, so neither
// BEGIN nor savepoint is needed. The check matters because after a lost transaction that statement
// would commit on its own at once.
LONG Hive::BeginSingleWrite() {
    return TransactionLost() ? LONG{ERROR_TRANSACTION_NOT_ACTIVE} : LONG{ERROR_SUCCESS};
}

// Only counts the write for Generation; outside a transaction the statement has already committed
// itself.
LONG Hive::EndSingleWrite() {
    ++m_localWrites;
    return ERROR_SUCCESS;
}

// A plain BEGIN takes no snapshot until the first read; from there to EndRead every query sees the
// same state. Inside a transaction there is already one view, and nothing is begun.
LONG Hive::BeginRead() {
    if (m_inTransaction)
        return TransactionLost() ? LONG{ERROR_TRANSACTION_NOT_ACTIVE} : LONG{ERROR_SUCCESS};
    Use begin(Statement(kBeginRead));
    const int rc = begin ? begin.Step() : sqlite3_errcode(m_db);
    return rc == SQLITE_DONE ? LONG{ERROR_SUCCESS} : Fail(rc, "begin read", ERROR_CANTREAD);
}

void Hive::EndRead() {
    // Leaves a surrounding transaction open, which a COMMIT here would end early, and skips the
    // COMMIT when SQLite has no transaction open.
    if (m_db && !m_inTransaction && !sqlite3_get_autocommit(m_db)) {
        Use commit(Statement(kCommit));
        if (commit)
            commit.Step();
    }
}

// Does not report a failure: m_active is then false and End has nothing to do. Connect gets false,
// so a mere read does not create a hive.
ReadTransaction::ReadTransaction(Hive& hive) : m_hive(hive) {
    m_active = hive.Connect(false) == ERROR_SUCCESS && hive.BeginRead() == ERROR_SUCCESS;
}

// Clearing the flag makes a second call harmless, so the read can be ended early and End called
// again later.
void ReadTransaction::End() {
    if (m_active)
        m_hive.EndRead();
    m_active = false;
}

// Undoes what was done since BeginWrite: the whole transaction, or inside a longer one just the
// current call's part. It reports nothing, so a caller keeps the error that led here.
void Hive::Rollback() {
    if (!m_db)
        return;
    if (m_inTransaction) {
        if (TransactionLost())
            return;
        // Undoes the call's writes and leaves the transaction as it was before the call.
        for (Sql which : {kRollbackTo, kRelease}) {
            // ROLLBACK TO undoes the writes but keeps the savepoint on SQLite's stack; the RELEASE
            // that follows removes it, or savepoints would pile up with each failed call.
            Use step(Statement(which));
            if (step)
                step.Step();
        }
        // With 5 keys noted before the call and 2 during it, the list goes from 7 back to 5. The
        // minimum makes sure that resize can only shorten it.
        m_touched.resize(std::min(m_touched.size(), m_touchedAtSavepoint));
        ++m_localWrites; // statements may have run: what was read before is no longer trusted
        return;
    }
    // After some errors, such as a full disk, SQLite may have rolled back by itself, and a
    // ROLLBACK would then be an error of its own.
    if (!sqlite3_get_autocommit(m_db)) {
        Use rollback(Statement(kRollback));
        if (rollback)
            rollback.Step();
    }
}

// With `write` the write lock is taken at once. Without it the transaction keeps the snapshot of
// its first read, and a later write has to obtain the lock then, which can fail with ERROR_BUSY.
// The hive must be connected and in no other transaction, as SQLite does not nest BEGIN.
LONG Hive::EnterTransaction(bool write) {
    Use begin(Statement(write ? kBegin : kBeginRead));
    const int rc = begin ? begin.Step() : sqlite3_errcode(m_db);
    if (rc != SQLITE_DONE)
        return Fail(rc, "begin transaction", write ? ERROR_CANTWRITE : ERROR_CANTREAD);
    m_inTransaction = true;
    m_touched.clear();
    m_touchedAtSavepoint = 0;
    return ERROR_SUCCESS;
}

// Ends the transaction either way: whatever is returned, it is over and its changes are committed
// or dropped. Without a transaction it succeeds and does nothing.
LONG Hive::LeaveTransaction(bool commit) {
    if (!m_inTransaction)
        return ERROR_SUCCESS;
    LONG code = ERROR_SUCCESS;
    if (TransactionLost()) {
        code = ERROR_TRANSACTION_NOT_ACTIVE;
    } else if (commit) {
        // The keys changed in the transaction were all written now.
        const std::int64_t now = NowAsFileTime();
        // Touch skips only immediate repeats, so a list such as 3, 5, 3 is sorted to 3, 3, 5 and
        // cut to 3, 5, giving two updates instead of three.
        std::sort(m_touched.begin(), m_touched.end());
        m_touched.erase(std::unique(m_touched.begin(), m_touched.end()), m_touched.end());
        // With the flag still set, Touch would append to m_touched during the loop over it and
        // write no time at all.
        m_inTransaction = false; // Touch writes at once from here
        // A key deleted later in the transaction may still be listed; its UPDATE matches no row
        // and counts as success. A transaction that changed nothing has an empty list and so needs
        // no write lock here.
        for (std::int64_t key : m_touched)
            if (code == ERROR_SUCCESS)
                code = Touch(key, now);
        if (code == ERROR_SUCCESS) {
            Use finish(Statement(kCommit));
            const int rc = finish ? finish.Step() : sqlite3_errcode(m_db);
            if (rc != SQLITE_DONE)
                code = Fail(rc, "commit", ERROR_CANTWRITE);
        }
    }
    // Reached for a requested rollback and for any failure above, including a COMMIT that left the
    // transaction open.
    if (code != ERROR_SUCCESS || !commit) {
        if (m_db && !sqlite3_get_autocommit(m_db)) {
            Use rollback(Statement(kRollback));
            if (rollback)
                rollback.Step();
        }
    }
    m_inTransaction = false;
    m_touched.clear();
    // Counted after a rollback as well, since what was read inside the transaction no longer
    // holds.
    ++m_localWrites;
    return code;
}

// True when this object still believes in a transaction that SQLite has ended by itself, as it may
// after an I/O error or a full disk. Autocommit is on again then, and each further statement would
// take effect singly.
bool Hive::TransactionLost() const {
    return m_inTransaction && (!m_db || sqlite3_get_autocommit(m_db));
}

// A transaction begun for reading starts to hold the lock with its first successful write, so this
// asks SQLite instead of remembering how the transaction was begun.
bool Hive::HoldsWriteLock() const {
    return m_db && sqlite3_txn_state(m_db, "main") == SQLITE_TXN_WRITE;
}

LONG Hive::RootKey(KeyRow& out) {
    Use query(Statement(kRootKey));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Step();
    if (rc == SQLITE_ROW) {
        ReadKeyRow(query.get(), out);
        return ERROR_SUCCESS;
    }
    // Initialise creates the root together with the schema, so a hive without one is damaged
    // rather than empty.
    return rc == SQLITE_DONE ? LONG{ERROR_BADDB} : Fail(rc, "root key", ERROR_CANTREAD);
}

// ERROR_FILE_NOT_FOUND means that the key has been deleted, as ids are not given out twice.
LONG Hive::KeyById(std::int64_t id, KeyRow& out) {
    Use query(Statement(kKeyById));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Int(1, id).Step();
    if (rc == SQLITE_ROW) {
        ReadKeyRow(query.get(), out);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? LONG{ERROR_FILE_NOT_FOUND} : Fail(rc, "key", ERROR_CANTREAD);
}

// Compares the folded name, which makes the search blind to ASCII case; UNIQUE(parent, folded)
// allows one match at most.
LONG Hive::FindSubkey(std::int64_t parent, const StoredName& name, KeyRow& out) {
    Use query(Statement(kFindSubkey));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Int(1, parent).Text(2, name.folded).Step();
    if (rc == SQLITE_ROW) {
        ReadKeyRow(query.get(), out);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? LONG{ERROR_FILE_NOT_FOUND} : Fail(rc, "find key", ERROR_CANTREAD);
}

// The new key inherits owner and rights from `parent`. An existing name breaks the UNIQUE rule and
// gives ERROR_CANTWRITE, so look with FindSubkey first, inside the same BeginWrite; that also
// keeps the insert and the parent's new time together.
LONG Hive::CreateSubkey(const KeyRow& parent, const StoredName& name, std::int64_t now, KeyRow& out) {
    Use insert(Statement(kCreateSubkey));
    if (!insert)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTWRITE);
    insert.Int(1, parent.id).Text(2, name.name).Text(3, name.folded).Int(4, name.units);
    insert.Int(5, parent.owner).Int(6, parent.rights).Int(7, now);
    const int rc = insert.Step();
    if (rc != SQLITE_DONE)
        return Fail(rc, "create key", ERROR_CANTWRITE);
    // Read before another insert can replace it; `id` is the table's rowid because it is the
    // INTEGER PRIMARY KEY.
    out.id = sqlite3_last_insert_rowid(m_db);
    out.owner = parent.owner;
    out.rights = parent.rights;
    out.lastWrite = now;
    return Touch(parent.id, now);
}

LONG Hive::HasSubkeys(std::int64_t key, bool& has) {
    Use query(Statement(kHasSubkeys));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Int(1, key).Step();
    if (rc != SQLITE_ROW)
        return Fail(rc, "subkeys", ERROR_CANTREAD);
    has = sqlite3_column_int(query.get(), 0) != 0;
    return ERROR_SUCCESS;
}

// The recursion starts with `key` itself, so the list includes it along with everything below, in
// no promised order. After an error `out` may hold part of the rows.
LONG Hive::Subtree(std::int64_t key, std::vector<KeyRow>& out) {
    out.clear();
    Use query(Statement(kSubtree));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    query.Int(1, key);
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
        KeyRow row;
        ReadKeyRow(query.get(), row);
        out.push_back(row);
    }
    return rc == SQLITE_DONE ? LONG{ERROR_SUCCESS} : Fail(rc, "subtree", ERROR_CANTREAD);
}

// The cascades take the key's values and everything below it along, so a caller that must refuse
// keys with subkeys has to ask HasSubkeys first. An id that does not exist is no error, and the
// parent's time is left to the caller.
LONG Hive::DeleteKey(std::int64_t key) {
    Use del(Statement(kDeleteKey));
    if (!del)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTWRITE);
    const int rc = del.Int(1, key).Step();
    ++m_keyChanges;
    return rc == SQLITE_DONE ? LONG{ERROR_SUCCESS} : Fail(rc, "delete key", ERROR_CANTWRITE);
}

// Empties the key but keeps it. Only direct subkeys are named; deeper levels and their values go
// by cascade. Two statements run, so call it between BeginWrite and Commit to keep a failure from
// leaving half the work.
LONG Hive::DeleteContents(std::int64_t key) {
    ++m_keyChanges;
    for (Sql which : {kDeleteValuesOf, kDeleteSubkeysOf}) {
        Use del(Statement(which));
        if (!del)
            return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTWRITE);
        if (const int rc = del.Int(1, key).Step(); rc != SQLITE_DONE)
            return Fail(rc, "delete contents", ERROR_CANTWRITE);
    }
    return ERROR_SUCCESS;
}

// Changes this one key; subkeys keep the rights they copied when they were created.
LONG Hive::SetKeyAccess(std::int64_t key, std::uint32_t owner, DWORD rights) {
    Use update(Statement(kSetAccess));
    if (!update)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTWRITE);
    const int rc = update.Int(1, key).Int(2, owner).Int(3, rights).Step();
    ++m_keyChanges;
    return rc == SQLITE_DONE ? LONG{ERROR_SUCCESS} : Fail(rc, "set rights", ERROR_CANTWRITE);
}

// Inside a transaction the time is not used, because LeaveTransaction stamps the keys with the
// time of the commit; 0 merely saves reading the clock.
LONG Hive::TouchNow(std::int64_t key) {
    return Touch(key, m_inTransaction ? 0 : NowAsFileTime());
}

// Writes the time now, or inside a transaction only notes the key for LeaveTransaction.
LONG Hive::Touch(std::int64_t key, std::int64_t now) {
    if (m_inTransaction) {
        // A run of writes to the same key adds one entry this way; other repeats are removed at
        // the commit.
        if (m_touched.empty() || m_touched.back() != key)
            m_touched.push_back(key);
        return ERROR_SUCCESS;
    }
    Use update(Statement(kTouch));
    if (!update)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTWRITE);
    const int rc = update.Int(1, key).Int(2, now).Step();
    return rc == SQLITE_DONE ? LONG{ERROR_SUCCESS} : Fail(rc, "touch key", ERROR_CANTWRITE);
}

// Writing an existing name replaces type and data only. The row keeps its rowid, hence its place
// in the enumeration, and its first spelling: "PATH" written over "Path" is still listed as
// "Path". The key's time is not changed here.
LONG Hive::SetValue(std::int64_t key, const StoredName& name, DWORD type, const BYTE* data, DWORD size) {
    Use upsert(Statement(kSetValue));
    if (!upsert)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTWRITE);
    upsert.Int(1, key)
        .Text(2, name.name)
        .Text(3, name.folded)
        .Int(4, name.units)
        .Int(5, type)
        .Blob(6, data, size);
    const int rc = upsert.Step();
    return rc == SQLITE_DONE ? LONG{ERROR_SUCCESS} : Fail(rc, "set value", ERROR_CANTWRITE);
}

// Serves the statements that select rowid, name, type, data, units and folded in this order. On an
// error `out` may be partly filled.
LONG Hive::ReadValueRow(sqlite3_stmt* stmt, ValueRow& out) {
    out.rowid = sqlite3_column_int64(stmt, 0);
    out.name = ColumnText(stmt, 1);
    const std::int64_t type = sqlite3_column_int64(stmt, 2);
    if (!IsValueType(type) ||
        !StoredNameFits(out.name, ColumnText(stmt, 5), sqlite3_column_int64(stmt, 4), false))
        return Damaged("a value's name or type is none the registry stores");
    out.type = static_cast<DWORD>(type);
    // An empty blob comes back as a null pointer with size 0, which is a valid empty value. Null
    // with a positive size means that SQLite ran out of memory.
    const auto* bytes = static_cast<const BYTE*>(sqlite3_column_blob(stmt, 3));
    const int size = sqlite3_column_bytes(stmt, 3);
    if (size > 0 && !bytes)
        return Fail(sqlite3_errcode(m_db), "read value", ERROR_NOT_ENOUGH_MEMORY);
    out.data.assign(bytes, bytes + (size > 0 ? size : 0));
    return ERROR_SUCCESS;
}

LONG Hive::ReadSubkeyRow(sqlite3_stmt* stmt, SubkeyRow& out) {
    out.id = sqlite3_column_int64(stmt, 0);
    out.name = ColumnText(stmt, 1);
    out.folded = ColumnText(stmt, 2);
    out.lastWrite = sqlite3_column_int64(stmt, 3);
    const std::int64_t units = sqlite3_column_int64(stmt, 4);
    if (!StoredNameFits(out.name, out.folded, units, true))
        return Damaged("a key's name is none the registry stores");
    out.units = static_cast<DWORD>(units);
    return ERROR_SUCCESS;
}

LONG Hive::GetValue(std::int64_t key, const StoredName& name, ValueRow& out) {
    Use query(Statement(kGetValue));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Int(1, key).Text(2, name.folded).Step();
    if (rc == SQLITE_ROW)
        return ReadValueRow(query.get(), out);
    return rc == SQLITE_DONE ? LONG{ERROR_FILE_NOT_FOUND} : Fail(rc, "read value", ERROR_CANTREAD);
}

LONG Hive::DeleteValue(std::int64_t key, const StoredName& name) {
    Use del(Statement(kDeleteValue));
    if (!del)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTWRITE);
    const int rc = del.Int(1, key).Text(2, name.folded).Step();
    if (rc != SQLITE_DONE)
        return Fail(rc, "delete value", ERROR_CANTWRITE);
    // A DELETE that matches nothing also ends normally, so the number of changed rows is what
    // tells whether the value existed.
    return sqlite3_changes(m_db) > 0 ? LONG{ERROR_SUCCESS} : LONG{ERROR_FILE_NOT_FOUND};
}

// SQLite steps over `offset` rows to get here, so reading 1000 values this way passes over 0 + 1 +
// ... + 999 = 499500 rows. ValueAfter continues a walk without that.
LONG Hive::ValueAtOffset(std::int64_t key, DWORD offset, ValueRow& out) {
    Use query(Statement(kValueAtOffset));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Int(1, key).Int(2, offset).Step();
    if (rc == SQLITE_ROW)
        return ReadValueRow(query.get(), out);
    return rc == SQLITE_DONE ? LONG{ERROR_NO_MORE_ITEMS} : Fail(rc, "enumerate values", ERROR_CANTREAD);
}

// `rowid` is that of the value returned last. Because the search is for a greater number, it works
// even if that row has been deleted since.
LONG Hive::ValueAfter(std::int64_t key, std::int64_t rowid, ValueRow& out) {
    Use query(Statement(kValueAfter));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Int(1, key).Int(2, rowid).Step();
    if (rc == SQLITE_ROW)
        return ReadValueRow(query.get(), out);
    return rc == SQLITE_DONE ? LONG{ERROR_NO_MORE_ITEMS} : Fail(rc, "enumerate values", ERROR_CANTREAD);
}

// Reads every value in one pass, with the data of all of them packed into one buffer. For sizes 4,
// 0 and 10 the offsets are 0, 4 and 4. After an error the lists may hold only the first values and
// must not be used.
LONG Hive::AllValues(std::int64_t key, ValueList& out) {
    out.entries.clear();
    out.data.clear();
    Use query(Statement(kAllValues));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    query.Int(1, key);
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
        sqlite3_stmt* row = query.get();
        std::string name = ColumnText(row, 0);
        const std::int64_t units = sqlite3_column_int64(row, 1);
        const std::int64_t type = sqlite3_column_int64(row, 2);
        if (!IsValueType(type) || !StoredNameFits(name, ColumnText(row, 4), units, false))
            return Damaged("a value's name or type is none the registry stores");
        const auto* bytes = static_cast<const BYTE*>(sqlite3_column_blob(row, 3));
        const int size = sqlite3_column_bytes(row, 3);
        if (size > 0 && !bytes)
            return Fail(sqlite3_errcode(m_db), "read value", ERROR_NOT_ENOUGH_MEMORY);
        ValueList::Entry& entry = out.entries.emplace_back();
        entry.name = std::move(name);
        entry.units = static_cast<DWORD>(units);
        entry.type = static_cast<DWORD>(type);
        // Taken before the insert below, while the buffer's end is still the start of this value's
        // data.
        entry.offset = out.data.size();
        entry.size = static_cast<DWORD>(size > 0 ? size : 0);
        out.data.insert(out.data.end(), bytes, bytes + entry.size);
    }
    return rc == SQLITE_DONE ? LONG{ERROR_SUCCESS} : Fail(rc, "enumerate values", ERROR_CANTREAD);
}

LONG Hive::AllSubkeys(std::int64_t parent, std::vector<SubkeyRow>& out) {
    out.clear();
    Use query(Statement(kAllSubkeys));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    query.Int(1, parent);
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
        // The row is read in place, so after an error the last element may be incomplete.
        out.emplace_back();
        if (const LONG read = ReadSubkeyRow(query.get(), out.back()); read != ERROR_SUCCESS)
            return read;
    }
    return rc == SQLITE_DONE ? LONG{ERROR_SUCCESS} : Fail(rc, "enumerate keys", ERROR_CANTREAD);
}

LONG Hive::SubkeyAtOffset(std::int64_t parent, DWORD offset, SubkeyRow& out) {
    Use query(Statement(kSubkeyAtOffset));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Int(1, parent).Int(2, offset).Step();
    if (rc == SQLITE_ROW)
        return ReadSubkeyRow(query.get(), out);
    return rc == SQLITE_DONE ? LONG{ERROR_NO_MORE_ITEMS} : Fail(rc, "enumerate keys", ERROR_CANTREAD);
}

// Continues after a name and not an id, because the order is that of the folded names. The key
// named need not exist any more, and one added meanwhile appears if it sorts later.
LONG Hive::SubkeyAfter(std::int64_t parent, const std::string& folded, SubkeyRow& out) {
    Use query(Statement(kSubkeyAfter));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Int(1, parent).Text(2, folded).Step();
    if (rc == SQLITE_ROW)
        return ReadSubkeyRow(query.get(), out);
    return rc == SQLITE_DONE ? LONG{ERROR_NO_MORE_ITEMS} : Fail(rc, "enumerate keys", ERROR_CANTREAD);
}

// The two queries are separate statements; run them inside BeginRead or a transaction if the
// counts must describe the same state.
LONG Hive::Counts(std::int64_t key, KeyCounts& out) {
    {
        Use query(Statement(kCountSubkeys));
        if (!query)
            return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
        const int rc = query.Int(1, key).Step();
        if (rc != SQLITE_ROW)
            return Fail(rc, "count keys", ERROR_CANTREAD);
        const std::int64_t subkeys = sqlite3_column_int64(query.get(), 0);
        const std::int64_t maxUnits = sqlite3_column_int64(query.get(), 1);
        // Callers size buffers from these numbers, so a value out of range is refused instead of
        // being cut down by the cast.
        if (subkeys < 0 || subkeys > 0xFFFFFFFF || maxUnits < 0 || maxUnits > kMaxKeyNameUnits)
            return Damaged("a key's name is longer than the registry's 255 units");
        out.subkeys = static_cast<DWORD>(subkeys);
        out.maxSubkeyUnits = static_cast<DWORD>(maxUnits);
    }
    Use query(Statement(kCountValues));
    if (!query)
        return Fail(sqlite3_errcode(m_db), "prepare", ERROR_CANTREAD);
    const int rc = query.Int(1, key).Step();
    if (rc != SQLITE_ROW)
        return Fail(rc, "count values", ERROR_CANTREAD);
    const std::int64_t values = sqlite3_column_int64(query.get(), 0);
    const std::int64_t maxUnits = sqlite3_column_int64(query.get(), 1);
    const std::int64_t maxBytes = sqlite3_column_int64(query.get(), 2);
    if (values < 0 || values > 0xFFFFFFFF || maxUnits < 0 || maxUnits > kMaxValueNameUnits)
        return Damaged("a value's name is longer than the registry's 16383 units");
    // The length of a value is read from its row's header, which need not match what it holds.
    if (maxBytes < 0 ||
        static_cast<std::uint64_t>(maxBytes) > std::min<std::uint64_t>(HiveBytes(m_path), 0xFFFFFFFF))
        return Damaged("a value is larger than the hive's files");
    // The checks above have bounded all three to 32 bits, so the casts keep their values.
    out.values = static_cast<DWORD>(values);
    out.maxValueNameUnits = static_cast<DWORD>(maxUnits);
    out.maxValueBytes = static_cast<DWORD>(maxBytes);
    return ERROR_SUCCESS;
}

// Copies the log into the database file and syncs it. FULL waits, up to the busy timeout, for
// writers and for readers on older snapshots; if they do not finish, the result is ERROR_BUSY. The
// hive must be connected.
LONG Hive::Flush() {
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
    return rc == SQLITE_OK ? LONG{ERROR_SUCCESS} : Fail(rc, "flush", ERROR_CANTWRITE);
}

} // namespace platform::registry
