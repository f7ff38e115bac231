// Internals of the queue pass engine shared by its source files and its
// tests: the claim lock, one scan of the queue, the handling of a claimed
// entry, the failure bounce of the refused list and the queue recovery.
#pragma once
#include "delivery/queue/queuepass.h"
#include "delivery/spool/deliverycontext.h"

#include <array>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_set>

class DeliveryOps;
class QueueDirFd;

// Try points of the retry schedule, in passes.
constexpr unsigned kTryPoints[16] = {0, 2, 4, 5, 7, 8, 10, 11, 15, 16, 29, 30, 59, 60, 119, 120};

// The claim lock: ScrambleRCP takes it (1) or gives up (0) after
// GetRCPWait tries of about a millisecond each (0: no limit) or on stop.
int ScrambleRCP(std::stop_token stop);
void ReleaseClaimLock();

// Number of "*.RCP" names in the queue directory.
unsigned CountQueueFiles(const std::string& queueDir, std::stop_token stop);

// The listing pattern of a pass mode: 258 every entry, else the
// receiver's "B" + ten characters.
const char* PassPattern(DWORD mode);

// The names the scans of one round of a pass (the pass thread and the
// workers started beside it) have claimed. A scan skips a name another
// scan of its round took without looking at the directory: the name is
// gone, and looking up a missing name takes the directory lock that every
// claim and delete of the other scans needs.
class PassClaims {
public:
    bool Taken(const std::string& name) const;
    void Add(const std::string& name);

private:
    struct Shard {
        mutable std::mutex lock;
        std::unordered_set<std::string> names;
    };
    Shard& ShardOf(const std::string& name) const;
    mutable std::array<Shard, 16> shards_;
};

// One scan of the queue. A scan that runs beside others (a worker) begins
// at slot `startSlot` of `slots` equal parts of its first snapshot and
// shares `claims` with them (null: a scan on its own).
void GetRCPFile(const std::string& nameServers, const std::string& queueDir, DWORD mode, DeliveryOps& ops,
                unsigned startSlot = 0, unsigned slots = 1, PassClaims* claims = nullptr);

// How the handling of one claimed entry ended.
enum class EntryOutcome {
    Done,      // every recipient handed off; the entry's files are deleted
    Returned,  // a hand-off was not taken; the entry waits again (.RCP)
    Dead,      // no recipients: moved to dead/
    Stopped,   // stop requested: left claimed for the next recovery
};

// Handles the entry whose claimed file is open in `context` (paths and
// stream filled by the scan); `entryName` is its base name, `messageName`
// the name of its message file in the queue directory `dir`.
EntryOutcome HandleEntry(const std::string& nameServers, const std::string& queueDir, const std::string& entryName,
                         const std::string& messageName, const QueueDirFd& dir, DeliveryContext* context,
                         DeliveryOps& ops, std::stop_token stop);

// ReturnMail for every address of the entry's .$NG list, from index
// `firstIndex` on; the list is deleted afterwards. False when a report was
// not taken (the list then stays).
bool BounceListedRecipients(const std::string& nameServers, DeliveryContext* context, int firstIndex,
                            DeliveryOps& ops, std::stop_token stop);

// Appends `address` as one line to the list file `path`.
bool AppendListLine(const std::string& path, const std::string& address);

// Recovery of one directory (the queue, or a retry or list directory):
// every claimed file becomes waiting again, merged with a waiting twin;
// one without its message file goes to <spool>dead/. Stale .$WR files of
// interrupted publishes are removed. Nothing happens on stop.
void RecoverClaimedFiles(const std::string& dir, std::stop_token stop);
// Deletes every "*.$OK" and "*.$NG" in `dir`.
void PurgeResultFiles(const std::string& dir, std::stop_token stop);

// Moves `dir`/`name` into <spool>dead/ without replacing (a free name with
// a number when taken) and writes an error event naming `why`.
bool MoveToDead(const std::string& dir, const std::string& name, const char* why);
