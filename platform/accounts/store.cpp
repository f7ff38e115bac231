// The account database: one connection per thread (reopened after a fork
// or a change of root), WAL mode, schema creation, and transactions that
// wait out a busy database instead of failing.
#include "platform/accounts/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/accounts/accounts.h"
#include "platform/base/root.h"
#include "platform/base/sqlitesetup.h"

namespace accstore {
namespace {

constexpr int kSchemaVersion = 1;
// A writer holds the database for milliseconds; a minute of waiting means
// something is stuck, and the caller then gets ERROR_BUSY.
constexpr auto kBusyLimit = std::chrono::seconds(60);

const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS domains(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE,
  dc TEXT NOT NULL, dc_fold TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS accounts(
  rid INTEGER PRIMARY KEY AUTOINCREMENT,
  domain INTEGER NOT NULL, kind INTEGER NOT NULL,
  name TEXT NOT NULL, fold TEXT NOT NULL,
  full_name TEXT NOT NULL DEFAULT '', comment TEXT NOT NULL DEFAULT '',
  home TEXT NOT NULL DEFAULT '', script TEXT NOT NULL DEFAULT '',
  flags INTEGER NOT NULL DEFAULT 0, priv INTEGER NOT NULL DEFAULT 1,
  hash TEXT NOT NULL DEFAULT '', pw_set INTEGER NOT NULL DEFAULT 0,
  UNIQUE(domain, fold));
CREATE TABLE IF NOT EXISTS members(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  grp INTEGER NOT NULL REFERENCES accounts(rid) ON DELETE CASCADE,
  member INTEGER NOT NULL REFERENCES accounts(rid) ON DELETE CASCADE,
  UNIQUE(grp, member));
CREATE INDEX IF NOT EXISTS members_member ON members(member);
CREATE INDEX IF NOT EXISTS members_grp_seq ON members(grp, seq);
CREATE TABLE IF NOT EXISTS rights(
  account INTEGER NOT NULL REFERENCES accounts(rid) ON DELETE CASCADE,
  name TEXT NOT NULL, PRIMARY KEY(account, name));
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'accounts', 999 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'accounts');
)SQL";

struct Connection {
    sqlite3* db = nullptr;
    pid_t pid = 0;
    std::string path;
    bool writable = false;

    ~Connection() { Drop(); }
    void Drop()
    {
        // A connection inherited through fork belongs to the parent: closing
        // it here could release the parent's locks, so it is left alone.
        if (db && pid == getpid()) {
            sqlite3_close_v2(db);
        }
        db = nullptr;
    }
};

thread_local Connection t_conn;

int BusyHandler(void*, int count)
{
    // Short sleeps first, so counted waits stay responsive; then up to 20 ms.
    auto pause = std::chrono::milliseconds(count < 20 ? 1 : 20);
    static const int kMaxCount = 20 + static_cast<int>(kBusyLimit / std::chrono::milliseconds(20));
    if (count > kMaxCount) {
        return 0;
    }
    std::this_thread::sleep_for(pause);
    return 1;
}

bool Exec(sqlite3* db, const char* sql, int* rcOut = nullptr)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rcOut) {
        *rcOut = rc;
    }
    return rc == SQLITE_OK;
}

int UserVersion(sqlite3* db)
{
    Stmt s(db, "PRAGMA user_version");
    return s.Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : -1;
}

// Creates the tables once; other processes may race for it, so the check is
// repeated under the write lock.
int EnsureSchema(sqlite3* db)
{
    if (UserVersion(db) >= kSchemaVersion) {
        return SQLITE_OK;
    }
    int rc = SQLITE_OK;
    if (!Exec(db, "BEGIN IMMEDIATE", &rc)) {
        return rc;
    }
    if (UserVersion(db) < kSchemaVersion) {
        std::string sql = kSchema;
        sql += "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
        if (!Exec(db, sql.c_str(), &rc)) {
            Exec(db, "ROLLBACK");
            return rc;
        }
    }
    Exec(db, "COMMIT", &rc);
    return rc;
}

void Configure(sqlite3* db)
{
    sqlite3_busy_handler(db, BusyHandler, nullptr);
    sqlite3_extended_result_codes(db, 0);
    // Keep -wal and -shm, so that a process without write access to the
    // directory can still read the database.
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    Exec(db, "PRAGMA foreign_keys = ON");
    Exec(db, "PRAGMA synchronous = NORMAL");
}

int OpenConnection(Connection& c, const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Created up front so the hashes are never readable by everyone; -wal
    // and -shm take the mode of the database.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd >= 0) {
        ::close(fd);
    }
    SetUpSqliteOnce();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    bool writable = rc == SQLITE_OK && sqlite3_db_readonly(db, "main") == 0;
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            return rc;
        }
    }
    Configure(db);
    if (writable) {
        Exec(db, "PRAGMA journal_mode = WAL");
        rc = EnsureSchema(db);
        if (rc != SQLITE_OK && rc != SQLITE_READONLY) {
            sqlite3_close_v2(db);
            return rc;
        }
    }
    c.db = db;
    c.pid = getpid();
    c.path = path;
    c.writable = writable;
    return SQLITE_OK;
}

int ThisThreadDb(sqlite3** out)
{
    std::string path = ZovPath("var/lib/zov/accounts.db");
    Connection& c = t_conn;
    if (c.db && (c.pid != getpid() || c.path != path)) {
        c.Drop();
    }
    if (!c.db) {
        int rc = OpenConnection(c, path);
        if (rc != SQLITE_OK) {
            return rc;
        }
    }
    *out = c.db;
    return SQLITE_OK;
}

DWORD RunTxn(const char* begin, const std::function<DWORD(sqlite3*)>& body)
{
    auto deadline = std::chrono::steady_clock::now() + kBusyLimit;
    for (;;) {
        sqlite3* db = nullptr;
        int rc = ThisThreadDb(&db);
        if (rc != SQLITE_OK) {
            return StatusFromSqlite(rc);
        }
        if (!Exec(db, begin, &rc)) {
            if (rc == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            return StatusFromSqlite(rc);
        }
        DWORD status = body(db);
        if (status != 0) {
            Exec(db, "ROLLBACK");
            return status;
        }
        // The write lock is held from BEGIN IMMEDIATE on, so a commit in WAL
        // mode is not refused as busy; the body is never run twice.
        if (!Exec(db, "COMMIT", &rc)) {
            Exec(db, "ROLLBACK");
            return StatusFromSqlite(rc);
        }
        return 0;
    }
}

} // namespace

Stmt::Stmt(sqlite3* db, const char* sql)
{
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Stmt::~Stmt()
{
    sqlite3_finalize(stmt_);
}

Stmt& Stmt::Bind(int index, std::int64_t value)
{
    if (stmt_) {
        sqlite3_bind_int64(stmt_, index, value);
    }
    return *this;
}

Stmt& Stmt::Bind(int index, std::string_view text)
{
    if (stmt_) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    return *this;
}

int Stmt::Step()
{
    if (!stmt_) {
        return SQLITE_ERROR;
    }
    return sqlite3_step(stmt_);
}

void Stmt::Reset()
{
    if (stmt_) {
        sqlite3_reset(stmt_);
    }
}

std::int64_t Stmt::Int(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::string Stmt::Text(int column) const
{
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

DWORD StatusFromSqlite(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return 0;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    default:
        return ERROR_INTERNAL_DB_ERROR;
    }
}

DWORD ReadTxn(const std::function<DWORD(sqlite3*)>& body)
{
    return RunTxn("BEGIN", body);
}

DWORD WriteTxn(const std::function<DWORD(sqlite3*)>& body)
{
    return RunTxn("BEGIN IMMEDIATE", body);
}

std::string GetSetting(sqlite3* db, const char* name, const std::string& fallback)
{
    Stmt s(db, "SELECT value FROM settings WHERE name = ?1");
    s.Bind(1, name);
    return s.Step() == SQLITE_ROW ? s.Text(0) : fallback;
}

DWORD SetSetting(sqlite3* db, const char* name, const std::string& value)
{
    Stmt s(db, "INSERT INTO settings(name, value) VALUES(?1, ?2) "
               "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    s.Bind(1, name).Bind(2, value);
    return StatusFromSqlite(s.Step());
}

} // namespace accstore
