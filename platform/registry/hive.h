// One SQLite hive file of the registry, as the current process uses it: the
// connection (never shared with a forked child), its lock, its statements,
// and the transaction runners that keep SQLITE_BUSY away from callers.
#pragma once
#include "platform/base/wintypes.h"
#include "platform/registry/keyname.h"

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// What a handle compares to know whether its cached subkey list is current:
// the connection's data version (changes by other connections) and the
// process's own change counter.
struct HiveStamp {
    std::int64_t dataVersion = -1;
    std::uint64_t counter = 0;
    bool operator==(const HiveStamp&) const = default;
};

// Thrown inside the layer only, never across a Reg* call.
struct HiveBusy {};
struct HiveError {
    int rc;
};

class Hive {
public:
    HiveKind kind;
    pid_t pid = 0;
    std::string file;
    sqlite3* db = nullptr;
    bool writable = false;
    std::recursive_mutex mu;
    std::uint64_t counter = 0;  // bumped for every change made by this process
    int batchDepth = 0;         // > 0 while a RegBatch holds the transaction
    std::unordered_map<const char*, sqlite3_stmt*> stmts;

    // Key ids by upper-case path, valid while `pathStamp` matches.
    std::unordered_map<std::string, std::int64_t> pathIds;
    HiveStamp pathStamp;

    sqlite3_stmt* Prepare(const char* sql);
    // Call with mu held.
    HiveStamp Stamp();

    // The WAL index header of the -shm file, mapped read-only: every commit
    // of any process changes it, so an unchanged header spares the read
    // transaction (file locks) of a data_version query.
    const volatile std::uint32_t* shmHeader = nullptr;
    int shmFd = -1;
    std::uint32_t seenHeader[24] = {};
    bool seenValid = false;
    HiveStamp seenStamp;
    void MapShm();
    void UnmapShm();
};

// The hive for this process and the current root, opened (and on first use
// created with its standard keys) when needed. nullptr with the error code
// when it cannot be opened at all.
Hive* AcquireHive(HiveKind kind, LONG* error);

// Now as a FILETIME value.
std::int64_t NowFiletime();

// The system error code of an SQLite result.
LONG CodeOfSqlite(int rc);

// A cached statement, reset when it goes out of scope.
class Query {
public:
    Query(Hive* hive, const char* sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query& Bind(int index, std::int64_t value);
    Query& Bind(int index, std::string_view text);
    Query& BindBlob(int index, const void* data, size_t size);
    // True while a row is available.
    bool Next();
    // Runs a statement that returns no rows.
    void Run();
    std::int64_t Int(int col);
    std::string_view Text(int col);
    std::string_view Blob(int col);

private:
    Hive* hive_;
    sqlite3_stmt* stmt_;
};

// Runs `fn` (returning a LONG) in a read transaction, again after a busy
// condition. Takes the hive's lock.
template <class F>
LONG RunRead(Hive* hive, F&& fn);
// The same in a write transaction (BEGIN IMMEDIATE, or a savepoint inside a
// batch). A result other than ERROR_SUCCESS undoes the changes of `fn`.
template <class F>
LONG RunWrite(Hive* hive, F&& fn);

// Building blocks of the runners.
void HiveExec(Hive* hive, const char* sql);
void HiveSleepBriefly();
void HiveRollbackQuietly(Hive* hive, const char* sql);

template <class F>
LONG RunRead(Hive* hive, F&& fn)
{
    std::lock_guard<std::recursive_mutex> lock(hive->mu);
    while (true) {
        bool own = hive->batchDepth == 0 && sqlite3_get_autocommit(hive->db);
        try {
            if (own) {
                HiveExec(hive, "BEGIN");
            }
            LONG rc = fn();
            if (own) {
                HiveExec(hive, "COMMIT");
            }
            return rc;
        } catch (const HiveBusy&) {
            if (!own) {
                return ERROR_BUSY;
            }
            HiveRollbackQuietly(hive, "ROLLBACK");
            HiveSleepBriefly();
        } catch (const HiveError& e) {
            if (own) {
                HiveRollbackQuietly(hive, "ROLLBACK");
            }
            return CodeOfSqlite(e.rc);
        }
    }
}

template <class F>
LONG RunWrite(Hive* hive, F&& fn)
{
    std::lock_guard<std::recursive_mutex> lock(hive->mu);
    if (!hive->writable) {
        return ERROR_ACCESS_DENIED;
    }
    while (true) {
        bool nested = hive->batchDepth > 0 || !sqlite3_get_autocommit(hive->db);
        try {
            HiveExec(hive, nested ? "SAVEPOINT regop" : "BEGIN IMMEDIATE");
            LONG rc = fn();
            if (rc != ERROR_SUCCESS) {
                HiveRollbackQuietly(hive, nested ? "ROLLBACK TO regop; RELEASE regop" : "ROLLBACK");
            } else {
                HiveExec(hive, nested ? "RELEASE regop" : "COMMIT");
            }
            ++hive->counter;
            return rc;
        } catch (const HiveBusy&) {
            HiveRollbackQuietly(hive, nested ? "ROLLBACK TO regop; RELEASE regop" : "ROLLBACK");
            ++hive->counter;
            if (nested) {
                return ERROR_BUSY;
            }
            HiveSleepBriefly();
        } catch (const HiveError& e) {
            HiveRollbackQuietly(hive, nested ? "ROLLBACK TO regop; RELEASE regop" : "ROLLBACK");
            ++hive->counter;
            return CodeOfSqlite(e.rc);
        }
    }
}
