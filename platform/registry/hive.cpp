// Opening the hives for the current process, their schema and standard keys,
// and the statement helpers. A forked child never touches the connection it
// inherited: it opens its own and leaves the parent's alone (closing it
// would release locks the parent still relies on).
#include "platform/registry/hive.h"

#include "platform/base/root.h"
#include "platform/base/sqlitesetup.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {
pthread_mutex_t g_tableMutex = PTHREAD_MUTEX_INITIALIZER;
Hive* g_hives[kHiveCount] = {};

void LockTable() { pthread_mutex_lock(&g_tableMutex); }
void UnlockTable() { pthread_mutex_unlock(&g_tableMutex); }

// Around fork: no other thread may be inside a transaction of this
// process's connections, or the child's own connection would find the
// inherited lock state of SQLite taken for ever. The hive locks are taken
// all or none (no waiting while holding), so a thread that holds one batch
// and wants another hive cannot deadlock with the fork.
pid_t g_forkingPid = 0;

void BeforeFork()
{
    LockTable();
    pid_t pid = getpid();
    g_forkingPid = pid;
    while (true) {
        int taken = 0;
        for (; taken < kHiveCount; ++taken) {
            Hive* hive = g_hives[taken];
            if (hive && hive->pid == pid && !hive->mu.try_lock()) {
                break;
            }
        }
        if (taken == kHiveCount) {
            return;
        }
        for (int i = 0; i < taken; ++i) {
            if (g_hives[i] && g_hives[i]->pid == pid) {
                g_hives[i]->mu.unlock();
            }
        }
        UnlockTable();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        LockTable();
    }
}

void AfterFork(pid_t pid)
{
    for (Hive* hive : g_hives) {
        if (hive && hive->pid == pid) {
            hive->mu.unlock();
        }
    }
    UnlockTable();
}

// In the child the hives still carry the parent's pid; they stay unused.
void AfterForkBoth() { AfterFork(g_forkingPid); }

struct ForkGuard {
    ForkGuard() { pthread_atfork(BeforeFork, AfterForkBoth, AfterForkBoth); }
} g_forkGuard;

constexpr int kSchemaVersion = 1;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, uname TEXT NOT NULL, mtime INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, uname);"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name TEXT NOT NULL, uname TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS vals_name ON vals(key, uname);"
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key);";

} // namespace

std::int64_t NowFiletime()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100 + 116444736000000000LL;
}

namespace {
int ExecRetrying(sqlite3* db, const char* sql)
{
    while (true) {
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            return rc;
        }
        HiveSleepBriefly();
    }
}

int SchemaVersion(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int version = -1;
    while (true) {
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK) {
            return -1;
        }
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_BUSY) {
            return version;
        }
        HiveSleepBriefly();
    }
}

// Creates the tables, the hive's root key (id 1) and the keys every
// installation has.
int CreateSchema(sqlite3* db, HiveKind kind)
{
    int rc = ExecRetrying(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) {
        return rc;
    }
    if (SchemaVersion(db) == kSchemaVersion) {
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    std::string sql;
    std::string now = std::to_string(NowFiletime());
    auto addKey = [&](int id, int parent, const char* name, const char* upper) {
        sql += "INSERT OR IGNORE INTO keys(id, parent, name, uname, mtime) VALUES(" + std::to_string(id) + "," +
               std::to_string(parent) + ",'" + name + "','" + upper + "'," + now + ");";
    };
    addKey(1, 0, HiveMountName(kind), FoldUpper(HiveMountName(kind)).c_str());
    if (kind == HiveKind::System) {
        addKey(2, 1, "CurrentControlSet", "CURRENTCONTROLSET");
        addKey(3, 2, "Services", "SERVICES");
        addKey(4, 3, "Tcpip", "TCPIP");
        addKey(5, 4, "Parameters", "PARAMETERS");
    }
    sql += "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Hives hold every setting and the lists' passwords: no one outside the
// owner and its group reads them. A new file is made 0640 before SQLite
// opens it (SQLite gives -wal and -shm the mode of the main file); files
// left wider by an older version are narrowed by their owner.
constexpr mode_t kHiveMode = 0640;

void CreateHiveFile(const std::string& file)
{
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kHiveMode);
    if (fd >= 0) {
        close(fd);
    }
}

void NarrowHiveFiles(const std::string& file)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::string path = file + suffix;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & ~kHiveMode & 0777) != 0) {
            // Fails harmlessly for a process that does not own the file.
            chmod(path.c_str(), st.st_mode & kHiveMode);
        }
    }
}

Hive* OpenHive(HiveKind kind, LONG* error)
{
    std::string dir = ZovPath("var/lib/zov/registry");
    std::string file = dir + "/" + HiveFileName(kind);
    bool exists = access(file.c_str(), F_OK) == 0;
    if (!exists) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
    }
    bool writable = exists ? access(file.c_str(), W_OK) == 0 : access(dir.c_str(), W_OK) == 0;
    if (!exists && !writable) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (!exists) {
        CreateHiveFile(file);
    }
    NarrowHiveFiles(file);
    SetUpSqliteOnce();
    sqlite3* db = nullptr;
    int flags = (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        if (writable) {
            // Readers without write access need the -wal and -shm files to
            // stay when the last writer closes.
            int persist = 1;
            sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
            // Only a new file needs the write lock (another process may
            // hold it for a long batch).
            if (SchemaVersion(db) != kSchemaVersion) {
                rc = ExecRetrying(db, "PRAGMA journal_mode=WAL");
                if (rc == SQLITE_OK) {
                    rc = CreateSchema(db, kind);
                }
            }
            if (rc == SQLITE_OK) {
                rc = ExecRetrying(db, "PRAGMA synchronous=NORMAL");
            }
        } else if (SchemaVersion(db) != kSchemaVersion) {
            rc = SQLITE_NOTFOUND;
        }
    }
    if (rc != SQLITE_OK) {
        *error = rc == SQLITE_NOTFOUND ? ERROR_FILE_NOT_FOUND : CodeOfSqlite(rc);
        sqlite3_close_v2(db);
        return nullptr;
    }
    Hive* hive = new Hive();
    hive->kind = kind;
    hive->pid = getpid();
    hive->file = file;
    hive->db = db;
    hive->writable = writable;
    return hive;
}

// A hive of an older root (tests move the root) is closed when nothing uses
// it; one of the parent process is never touched.
void RetireHive(Hive* hive)
{
    if (hive->pid != getpid() || !hive->mu.try_lock()) {
        return;
    }
    for (auto& [sql, stmt] : hive->stmts) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(hive->db);
    hive->UnmapShm();
    hive->mu.unlock();
    delete hive;
}
} // namespace

void HiveSleepBriefly()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LONG CodeOfSqlite(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
        return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

Hive* AcquireHive(HiveKind kind, LONG* error)
{
    int index = static_cast<int>(kind);
    std::string file = ZovPath("var/lib/zov/registry/") + HiveFileName(kind);
    pid_t pid = getpid();
    LockTable();
    Hive* hive = g_hives[index];
    if (!hive || hive->pid != pid || hive->file != file) {
        if (hive) {
            RetireHive(hive);
            g_hives[index] = nullptr;
        }
        hive = OpenHive(kind, error);
        g_hives[index] = hive;
    }
    UnlockTable();
    return hive;
}

sqlite3_stmt* Hive::Prepare(const char* sql)
{
    auto it = stmts.find(sql);
    if (it != stmts.end()) {
        return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        throw HiveBusy{};
    }
    if (rc != SQLITE_OK) {
        throw HiveError{rc};
    }
    stmts.emplace(sql, stmt);
    return stmt;
}

namespace {
constexpr size_t kShmMapBytes = 4096;
constexpr int kHeaderWords = 24;  // both copies of the 48-byte header
} // namespace

void Hive::MapShm()
{
    if (shmHeader || shmFd >= 0) {
        return;
    }
    // Closing any descriptor of the file would drop every POSIX lock this
    // process holds on it, SQLite's included: once opened, the descriptor
    // lives as long as the connection. Only a file already grown past the
    // mapping is opened; nothing shrinks it while the connection is open.
    std::string shm = file + "-shm";
    struct stat st;
    if (stat(shm.c_str(), &st) != 0 || st.st_size < static_cast<off_t>(kShmMapBytes)) {
        return;
    }
    shmFd = open(shm.c_str(), O_RDONLY | O_CLOEXEC);
    if (shmFd < 0) {
        return;
    }
    void* p = mmap(nullptr, kShmMapBytes, PROT_READ, MAP_SHARED, shmFd, 0);
    if (p != MAP_FAILED) {
        shmHeader = static_cast<const volatile std::uint32_t*>(p);
    }
}

void Hive::UnmapShm()
{
    if (shmHeader) {
        munmap(const_cast<std::uint32_t*>(shmHeader), kShmMapBytes);
        shmHeader = nullptr;
    }
    if (shmFd >= 0) {
        close(shmFd);
        shmFd = -1;
    }
}

HiveStamp Hive::Stamp()
{
    MapShm();
    std::uint32_t header[kHeaderWords];
    if (shmHeader) {
        for (int i = 0; i < kHeaderWords; ++i) {
            header[i] = shmHeader[i];
        }
        if (seenValid && std::memcmp(header, seenHeader, sizeof(header)) == 0) {
            HiveStamp stamp = seenStamp;
            stamp.counter = counter;
            return stamp;
        }
    }
    HiveStamp stamp;
    stamp.counter = counter;
    while (true) {
        try {
            Query q(this, "PRAGMA data_version");
            if (q.Next()) {
                stamp.dataVersion = q.Int(0);
            }
            // The header was read before the query, so a commit between
            // the two only causes one more query later.
            if (shmHeader) {
                std::memcpy(seenHeader, header, sizeof(header));
                seenValid = true;
                seenStamp = stamp;
            }
            return stamp;
        } catch (const HiveBusy&) {
            HiveSleepBriefly();
        } catch (const HiveError&) {
            return stamp;
        }
    }
}

void HiveExec(Hive* hive, const char* sql)
{
    int rc;
    if (std::strchr(sql, ';')) {
        rc = sqlite3_exec(hive->db, sql, nullptr, nullptr, nullptr);
    } else {
        sqlite3_stmt* stmt = hive->Prepare(sql);
        rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
            rc = SQLITE_OK;
        }
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        throw HiveBusy{};
    }
    if (rc != SQLITE_OK) {
        throw HiveError{rc};
    }
}

void HiveRollbackQuietly(Hive* hive, const char* sql)
{
    if (!sqlite3_get_autocommit(hive->db) || std::string_view(sql).starts_with("ROLLBACK TO")) {
        sqlite3_exec(hive->db, sql, nullptr, nullptr, nullptr);
    }
}

Query::Query(Hive* hive, const char* sql) : hive_(hive), stmt_(hive->Prepare(sql)) {}

Query::~Query()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Query& Query::Bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Query& Query::Bind(int index, std::string_view text)
{
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Query& Query::BindBlob(int index, const void* data, size_t size)
{
    static const char empty = 0;
    sqlite3_bind_blob(stmt_, index, size ? data : &empty, static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
}

bool Query::Next()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        throw HiveBusy{};
    }
    throw HiveError{rc};
}

void Query::Run()
{
    while (Next()) {
    }
}

std::int64_t Query::Int(int col)
{
    return sqlite3_column_int64(stmt_, col);
}

std::string_view Query::Text(int col)
{
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
}

std::string_view Query::Blob(int col)
{
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string_view(static_cast<const char*>(p), n) : std::string_view();
}
