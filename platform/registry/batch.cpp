// RegBatch: one transaction for several changes within one hive. The batch
// holds the hive's lock for its life, so other threads of the process wait
// and see the old set or the new one, as other processes do.
#include "platform/registry/registry.h"

#include "platform/registry/regkey.h"

RegBatch::RegBatch(const char* keyPath) : hive_(nullptr), open_(false)
{
    std::vector<std::string> parts;
    if (SplitKeyPath(keyPath, &parts) != ERROR_SUCCESS) {
        return;
    }
    std::string upath;
    for (const std::string& part : parts) {
        upath += upath.empty() ? "" : "\\";
        upath += FoldUpper(part);
    }
    HiveKind kind;
    if (!HiveOfPath(upath, &kind)) {
        return;
    }
    LONG error = ERROR_SUCCESS;
    Hive* hive = AcquireHive(kind, &error);
    if (!hive || !hive->writable) {
        return;
    }
    hive->mu.lock();
    if (!sqlite3_get_autocommit(hive->db)) {
        // Already inside a batch of this thread: the outer one decides.
        ++hive->batchDepth;
        hive_ = hive;
        open_ = true;
        nested_ = true;
        return;
    }
    while (true) {
        try {
            HiveExec(hive, "BEGIN IMMEDIATE");
            break;
        } catch (const HiveBusy&) {
            HiveSleepBriefly();
        } catch (const HiveError&) {
            hive->mu.unlock();
            return;
        }
    }
    ++hive->batchDepth;
    hive_ = hive;
    open_ = true;
}

RegBatch::~RegBatch()
{
    if (!open_) {
        return;
    }
    Hive* hive = static_cast<Hive*>(hive_);
    --hive->batchDepth;
    if (!nested_) {
        HiveRollbackQuietly(hive, "ROLLBACK");
        ++hive->counter;
    }
    open_ = false;
    hive->mu.unlock();
}

LONG RegBatch::Commit()
{
    if (!open_) {
        return ERROR_ACCESS_DENIED;
    }
    Hive* hive = static_cast<Hive*>(hive_);
    LONG rc = ERROR_SUCCESS;
    if (!nested_) {
        while (true) {
            int result = sqlite3_exec(hive->db, "COMMIT", nullptr, nullptr, nullptr);
            if (result == SQLITE_BUSY) {
                HiveSleepBriefly();
                continue;
            }
            rc = CodeOfSqlite(result);
            if (result != SQLITE_OK) {
                HiveRollbackQuietly(hive, "ROLLBACK");
            }
            break;
        }
        ++hive->counter;
    }
    --hive->batchDepth;
    open_ = false;
    hive->mu.unlock();
    return rc;
}
