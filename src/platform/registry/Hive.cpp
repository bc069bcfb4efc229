#include "platform/registry/Hive.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <new>

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"
#include "platform/registry/Registry.h"

namespace platform::registry_detail {
namespace {

constexpr const char* kHiveFileName = "registry.db";
constexpr int kBusyTimeoutMs = 10000;
constexpr int kBusyStepMinUs = 500;  // a busy wait step is 0.5 to 1 ms
constexpr mode_t kHiveFileMode = 0600;
// PRAGMA application_id of our hives ("QRV1"); a database with tables and
// another id is not a hive and reads as corrupt.
constexpr int kApplicationId = 0x51525631;
constexpr int kSchemaVersion = 1;

// Key id 1 is the root (HKEY_CURRENT_USER). AUTOINCREMENT keeps ids from being
// reused, so a handle to a deleted key never finds a newer key under its id.
// NOCASE folds exactly the ASCII letters.
constexpr const char* kSchema =
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE vals("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "INSERT INTO keys(id, parent, name) VALUES(1, NULL, '');";

// Enumeration walks a key's values and sub-keys in creation (id) order; these
// indexes let each step seek to the next one instead of sorting them all.
// Also added to hives made before they existed.
constexpr const char* kOrderIndexes =
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, id);"
    "CREATE INDEX IF NOT EXISTS keys_order ON keys(parent, id);";

// The same tables in the connection's temporary schema: an empty hive file
// that is read-only still reads as an empty hive.
constexpr const char* kTempSchema =
    "CREATE TEMP TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TEMP TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, name));"
    "INSERT INTO temp.keys(id, parent, name) VALUES(1, NULL, '');";

// Waits for another process's lock in short, slightly uneven steps up to
// kBusyTimeoutMs. SQLite's own busy timeout backs off to 100 ms sleeps, which
// lets a process that writes steadily keep the lock for good.
int WaitWhileBusy(void* start, int attempt) {
    auto& since = *static_cast<std::chrono::steady_clock::time_point*>(start);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) since = now;
    if (now - since >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(kBusyStepMinUs + (attempt * 7919) % kBusyStepMinUs));
    return 1;
}

}  // namespace

Hive& Hive::Instance() {
    // Never destroyed: threads may still use the registry while statics are torn down.
    static Hive* hive = [] {
        auto* made = new Hive();
        // A fork waits until no registry call is running, so the child neither
        // inherits a held lock nor a connection caught in the middle of a call.
        // The child's thread has another id and cannot unlock the parent's
        // lock, so it starts with a fresh one.
        pthread_atfork([] { Instance().m_mutex.lock(); }, [] { Instance().m_mutex.unlock(); },
                       [] { new (&Instance().m_mutex) std::recursive_mutex(); });
        return made;
    }();
    return *hive;
}

ErrorCode Hive::Fail(int rc, const char* what) {
    const int sysErr = m_db ? sqlite3_system_errno(m_db) : 0;
    DebugTracef("registry: %s failed on %s: %s (sqlite %d, errno %d)\n", what, m_file.c_str(),
                m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc), rc, sysErr);
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // a statement that does not fit the file: not our schema
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
        m_broken = true;  // closed and checked again from scratch before the next call
        return ERROR_REGISTRY_CORRUPT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN:
        return sysErr == EACCES || sysErr == EPERM ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_TIMEOUT;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return ERROR_INVALID_PARAMETER;
    case SQLITE_FULL:
        return ERROR_CANTWRITE;
    case SQLITE_IOERR:
        return rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ ? ERROR_CANTREAD : ERROR_CANTWRITE;
    default:
        return ERROR_BADDB;
    }
}

void Hive::Close() {
    for (auto& entry : m_cache) sqlite3_finalize(entry.second);
    m_cache.clear();
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_broken = false;
    m_readOnly = false;
}

ErrorCode Hive::Exec(const char* sql, const char* what) {
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK ? ERROR_SUCCESS : Fail(rc, what);
}

sqlite3_stmt* Hive::Statement(const char* sql, ErrorCode& err) {
    err = ERROR_SUCCESS;
    auto found = m_cache.find(sql);
    if (found != m_cache.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        err = Fail(rc, "prepare");
        return nullptr;
    }
    m_cache.emplace(sql, stmt);
    return stmt;
}

std::int64_t Hive::StatementSteps() {
    std::int64_t steps = 0;
    for (const auto& [sql, stmt] : m_cache) steps += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
    return steps;
}

ErrorCode Hive::Use(HiveUse use) {
    if (m_db && m_pid != getpid()) {
        // A forked child must not touch its parent's connection or its locks:
        // abandon it (leaked on purpose) and open a fresh one.
        m_db = nullptr;
        m_cache.clear();
        m_depth = 0;
    }
    if (m_depth > 0) return m_db ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    if (m_broken) Close();

    const std::string file = RegistryFilePath();
    if (file.empty()) {
        DebugTracef("registry: no configuration folder for the hive\n");
        return ERROR_CANTOPEN;
    }
    if (file != m_file && m_db) Close();
    m_file = file;

    struct stat info {};
    bool readOnly = false;
    if (stat(file.c_str(), &info) == 0) {
        if (!(info.st_mode & S_IRUSR)) {
            DebugTracef("registry: %s is not readable (mode %03o)\n", file.c_str(), info.st_mode & 0777);
            Close();
            return ERROR_ACCESS_DENIED;
        }
        readOnly = !(info.st_mode & S_IWUSR);
        if (m_db && (info.st_dev != m_dev || info.st_ino != m_ino)) Close();  // replaced
        if (m_db && m_readOnly && !readOnly) Close();  // writable again
    } else if (errno == ENOENT) {
        if (m_db) Close();  // removed: start a fresh hive
    } else {
        const int err = errno;
        DebugTracef("registry: stat %s failed: errno %d\n", file.c_str(), err);
        return err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
    }

    if (!m_db) {
        const ErrorCode err = Open(file, readOnly);
        if (err != ERROR_SUCCESS) return err;
    }
    if (use == HiveUse::Write && (readOnly || m_readOnly)) {
        DebugTracef("registry: %s is read-only; write refused\n", file.c_str());
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

ErrorCode Hive::Open(const std::string& file, bool readOnly) {
    const bool existed = access(file.c_str(), F_OK) == 0;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr);
    m_pid = getpid();
    ++m_opens;
    if (rc != SQLITE_OK) {
        const ErrorCode err = Fail(rc, "open");
        Close();
        return err;
    }
    sqlite3_busy_handler(m_db, WaitWhileBusy, &m_busySince);
    m_readOnly = readOnly || sqlite3_db_readonly(m_db, "main") == 1;
    if (!existed && !m_readOnly) chmod(file.c_str(), kHiveFileMode);

    ErrorCode err = Initialise();
    if (err != ERROR_SUCCESS) {
        Close();
        return err;
    }
    struct stat info {};
    if (stat(file.c_str(), &info) == 0) {
        m_dev = info.st_dev;
        m_ino = info.st_ino;
    }
    return ERROR_SUCCESS;
}

ErrorCode Hive::Initialise() {
    // A file in WAL mode (made by another tool) is switched back to the
    // rollback journal; this is also the first read, so garbage shows here.
    if (!m_readOnly) {
        const ErrorCode err = Exec("PRAGMA journal_mode=DELETE", "journal mode");
        if (err != ERROR_SUCCESS) return err;
    }

    // The full check, not quick_check: an index page that no longer matches
    // its table passes the quick one, and the next write through that index
    // would add a second value of the same name. The hive is small.
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA integrity_check(1)", -1, &check, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(check);
    const bool healthy = rc == SQLITE_ROW &&
                         std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
    sqlite3_finalize(check);
    if (!healthy) {
        if (rc != SQLITE_ROW) return Fail(rc, "integrity check");
        DebugTracef("registry: %s fails its integrity check\n", m_file.c_str());
        return ERROR_REGISTRY_CORRUPT;
    }

    // Reads the hive's marks; `tables` counts the tables in the file.
    auto readMarks = [this](int& appId, int& version, int& tables) {
        const char* sql =
            "SELECT (SELECT application_id FROM pragma_application_id),"
            " (SELECT user_version FROM pragma_user_version),"
            " (SELECT count(*) FROM sqlite_schema WHERE type = 'table')";
        sqlite3_stmt* stmt = nullptr;
        int step = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
        if (step == SQLITE_OK) step = sqlite3_step(stmt);
        if (step == SQLITE_ROW) {
            appId = sqlite3_column_int(stmt, 0);
            version = sqlite3_column_int(stmt, 1);
            tables = sqlite3_column_int(stmt, 2);
        }
        sqlite3_finalize(stmt);
        return step == SQLITE_ROW ? ERROR_SUCCESS : Fail(step, "read the hive's marks");
    };

    int appId = 0, version = 0, tables = 0;
    ErrorCode err = readMarks(appId, version, tables);
    if (err != ERROR_SUCCESS) return err;
    if (appId == kApplicationId && version == kSchemaVersion)
        return m_readOnly ? ERROR_SUCCESS : Exec(kOrderIndexes, "add the order indexes");
    if (appId != 0 || tables != 0) {
        DebugTracef("registry: %s is not a hive of this program (application id %d, version %d, %d tables)\n",
                    m_file.c_str(), appId, version, tables);
        return ERROR_REGISTRY_CORRUPT;
    }
    if (m_readOnly) return Exec(kTempSchema, "create the empty read-only hive");

    // A fresh file. Another process may be making it at this moment, so look
    // again inside the write transaction.
    err = Exec("BEGIN IMMEDIATE", "begin the hive's creation");
    if (err != ERROR_SUCCESS) return err;
    err = readMarks(appId, version, tables);
    if (err == ERROR_SUCCESS && appId == 0 && tables == 0) {
        err = Exec(kSchema, "create the hive");
        if (err == ERROR_SUCCESS) err = Exec(kOrderIndexes, "add the order indexes");
        if (err == ERROR_SUCCESS) {
            const std::string marks = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                      "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
            err = Exec(marks.c_str(), "mark the hive");
        }
    } else if (err == ERROR_SUCCESS && (appId != kApplicationId || version != kSchemaVersion)) {
        DebugTracef("registry: %s was made by someone else meanwhile (application id %d)\n", m_file.c_str(), appId);
        err = ERROR_REGISTRY_CORRUPT;
    }
    if (err == ERROR_SUCCESS) err = Exec("COMMIT", "commit the hive's creation");
    if (err != ERROR_SUCCESS && m_db) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return err;
}

Hive::ChangeStamp Hive::Changes() {
    ChangeStamp stamp;
    stamp.connection = m_opens;
    stamp.own = sqlite3_total_changes64(m_db);
    ErrorCode err;
    sqlite3_stmt* stmt = Statement("PRAGMA data_version", err);
    if (stmt) {
        StatementScope scope(stmt);
        if (sqlite3_step(stmt) == SQLITE_ROW) stamp.others = sqlite3_column_int64(stmt, 0);
    }
    return stamp;
}

ErrorCode Hive::Begin() {
    const ErrorCode err = Exec(m_depth == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT nested", "begin a write");
    if (err == ERROR_SUCCESS) ++m_depth;
    return err;
}

ErrorCode Hive::Commit() {
    if (m_depth <= 0) return ERROR_INVALID_HANDLE;
    if (m_depth > 1) {
        --m_depth;
        return Exec("RELEASE nested", "release a nested write");
    }
    ErrorCode err = Exec("COMMIT", "commit");
    if (err != ERROR_SUCCESS) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_depth = 0;
    return err;
}

void Hive::Rollback() {
    if (m_depth <= 0) return;
    if (m_depth > 1) {
        --m_depth;
        sqlite3_exec(m_db, "ROLLBACK TO nested; RELEASE nested", nullptr, nullptr, nullptr);
        return;
    }
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_depth = 0;
}

}  // namespace platform::registry_detail

namespace platform {

std::string RegistryFilePath() {
    const std::string folder = ConfigFolder();
    return folder.empty() ? std::string() : folder + "/" + registry_detail::kHiveFileName;
}

}  // namespace platform
