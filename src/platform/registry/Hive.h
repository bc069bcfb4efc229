#pragma once
// The SQLite connection behind platform/registry (internal to this folder).
//
// One connection per process, opened on first use and reopened when the file
// was replaced or removed, when it became writable again, or after a fork.
// Before every call the file's own mode bits are consulted: owner read bit
// clear means unreadable (ERROR_ACCESS_DENIED), owner write bit clear means
// read-only (writes ERROR_ACCESS_DENIED). That keeps the user's intent also
// for root, whom permission bits do not stop.
//
// Journal mode: the rollback journal (DELETE). The database file alone holds
// the whole hive after every transaction (no -wal or -shm beside it), a
// read-only file can be read, and two processes serialise their writes through
// a busy wait (up to 10 s) and BEGIN IMMEDIATE, which takes the write lock before the
// first read so that no lock upgrade can deadlock.
//
// Thread rule: every member must be called with Mutex() held. The mutex is
// recursive so that a RegTransaction can hold it across registry calls.
#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/kernel/ErrorCodes.h"

namespace platform::registry_detail {

constexpr std::int64_t kRootKeyId = 1;

enum class HiveUse { Read, Write };

class Hive {
public:
    static Hive& Instance();
    std::recursive_mutex& Mutex() { return m_mutex; }

    // Makes the connection ready for a read or a write.
    ErrorCode Use(HiveUse use);

    // A cached prepared statement, reset and with cleared bindings; null with
    // `err` set when it cannot be prepared.
    sqlite3_stmt* Statement(const char* sql, ErrorCode& err);

    // Write transactions: the outermost is BEGIN IMMEDIATE, nested ones are
    // savepoints, so a RegTransaction can hold many single writes.
    ErrorCode Begin();
    ErrorCode Commit();
    void Rollback();
    bool InTransaction() const { return m_depth > 0; }

    // Tells whether the hive may have changed between two moments: rows this
    // connection changed, and commits of other connections (data_version).
    struct ChangeStamp {
        std::int64_t connection = -1;  // which connection: counts opens
        std::int64_t own = -1;
        std::int64_t others = -1;
        bool operator==(const ChangeStamp&) const = default;
    };
    ChangeStamp Changes();

    // The virtual-machine steps that the cached statements have run so far:
    // a measure of the work the hive did that does not depend on the
    // machine's speed (tests of the cost of enumeration read it).
    std::int64_t StatementSteps();

    // Closes the connection; the next Use opens it again.
    void Release() { Close(); }

    // Maps a SQLite result to the platform code and traces the failure.
    ErrorCode Fail(int rc, const char* what);

private:
    Hive() = default;
    ErrorCode Open(const std::string& file, bool readOnly);
    ErrorCode Initialise();
    ErrorCode Exec(const char* sql, const char* what);
    void Close();

    std::recursive_mutex m_mutex;
    sqlite3* m_db = nullptr;                                 // guarded by m_mutex
    std::unordered_map<const char*, sqlite3_stmt*> m_cache;  // guarded by m_mutex; keyed by the SQL literal
    std::string m_file;
    pid_t m_pid = 0;          // the process that opened m_db
    dev_t m_dev = 0;          // identity of the file m_db has open
    ino_t m_ino = 0;
    bool m_readOnly = false;  // m_db was opened read-only
    bool m_broken = false;    // a failure said the file is bad: reopen before the next call
    int m_depth = 0;          // nesting of write transactions
    std::int64_t m_opens = 0; // connections opened so far
    std::chrono::steady_clock::time_point m_busySince;  // start of the running busy wait
};

// Resets a cached statement when it goes out of scope.
class StatementScope {
public:
    explicit StatementScope(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementScope() {
        if (m_stmt) sqlite3_reset(m_stmt);
    }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    sqlite3_stmt* m_stmt;
};

// One write transaction (or savepoint) that rolls back unless committed.
class WriteScope {
public:
    explicit WriteScope(Hive& hive) : m_hive(hive) {}
    ~WriteScope() {
        if (m_open) m_hive.Rollback();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    ErrorCode Begin() {
        const ErrorCode err = m_hive.Begin();
        m_open = err == ERROR_SUCCESS;
        return err;
    }
    ErrorCode Commit() {
        m_open = false;
        return m_hive.Commit();
    }

private:
    Hive& m_hive;
    bool m_open = false;
};

}  // namespace platform::registry_detail
