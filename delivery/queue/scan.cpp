// One scan of the queue directory: lists the waiting entries of the pass
// mode as a sorted snapshot, claims one entry at a time by a no-replace
// rename to ".$CP" under the claim lock, opens the claimed file and hands
// the entry to the dispatch. A scan tries every name once: an entry it
// loses, finds without its message file or puts back is not tried again,
// nor is one another scan of its round has claimed. An entry without its
// message file waits again, reported once, until it expires to dead/.
#include "delivery/queue/deliveryops.h"
#include "delivery/queue/dirfd.h"
#include "delivery/queue/engine.h"
#include "delivery/spool/agentevent.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/movefile.h"
#include "delivery/spool/settings.h"

#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

const char* PassPattern(DWORD mode) { return mode == kPassModeAll ? "*.rcp" : "B??????????.rcp"; }

unsigned CountQueueFiles(const std::string& queueDir, std::stop_token stop)
{
    QueueDirFd dir;
    std::vector<std::string> regular;
    std::vector<std::string> other;
    if (stop.stop_requested() || !dir.Open(queueDir) || !dir.List("*.RCP", &regular, &other)) {
        return 0;
    }
    return static_cast<unsigned>(regular.size() + other.size());
}

namespace {

// The waiting recipient files of the pattern not yet tried by this scan;
// anything but a regular file is skipped with a trace.
std::vector<std::string> UntriedNames(const QueueDirFd& dir, const char* pattern, std::set<std::string>* tried)
{
    std::vector<std::string> regular;
    std::vector<std::string> other;
    std::vector<std::string> names;
    if (!dir.List(pattern, &regular, &other)) {
        return names;
    }
    for (const std::string& name : other) {
        if (tried->insert(name).second) {
            ConsoleTrace("Skipped not a regular file = [%s]\n", name.c_str());
            SenderLogf("[           ] GetRCPFile:Skipped not a regular file = [%s]\n", name.c_str());
        }
    }
    for (std::string& name : regular) {
        if (!tried->count(name)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

enum class Claim { Claimed, Lost, GaveUp };

// Renames the waiting file to ".$CP" inside the claim lock.
Claim ClaimEntry(const QueueDirFd& dir, const std::string& found, const std::string& claimedName,
                 std::stop_token stop)
{
    if (!ScrambleRCP(stop)) {
        return Claim::GaveUp;
    }
    // The no-replace rename is the twin test: ERROR_ALREADY_EXISTS when
    // the entry is claimed already, ERROR_FILE_NOT_FOUND when another scan
    // took it; either way it is not ours.
    DWORD rc = dir.MoveNoReplace(found, claimedName, stop);
    ReleaseClaimLock();
    return rc == 0 ? Claim::Claimed : Claim::Lost;
}

// Opens the claimed file; only a shortage of descriptors or an interrupt
// is waited out, anything else leaves the entry to the recovery.
bool OpenClaimed(const QueueDirFd& dir, const std::string& claimedName, DeliveryContext* context,
                 std::stop_token stop)
{
    for (;;) {
        if (context->rcpFile.OpenAt(dir.Fd(), claimedName.c_str())) {
            return true;
        }
        int err = errno;
        if (err != EINTR && err != EMFILE && err != ENFILE) {
            ConsoleTrace("Open RCP File Failed. %s errno=%d\n", context->rcpPath.c_str(), err);
            SenderLogf("[           ] %s:GetRCPFile:RCP fopen() failed errno=%d\n", context->rcpPath.c_str(), err);
            return false;
        }
        if (stop.stop_requested()) {
            return false;
        }
        YieldBriefly();
    }
}

// The entries reported without their message file, so each is reported
// once while it waits for its expiry.
std::mutex g_noMessageLock;
std::set<std::string> g_noMessageNoted;

// A claimed entry whose message file is missing: reported at once (one
// warning event), then waiting again, as a message that turns up is still
// delivered; once its recipient file was last written more than
// SendOtherTime hours ago it goes to dead/ as other undeliverable entries
// do. A put-back that fails leaves the claim to the recovery.
void EntryWithoutMessage(const QueueDirFd& dir, const std::string& queueDir, const std::string& found,
                         const std::string& claimedName, std::stop_token stop)
{
    const std::string waitingPath = queueDir + found;
    const DWORD hours = AgentSettings().SendOtherTime;
    struct stat st {};
    const bool expired = ::fstatat(dir.Fd(), claimedName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         std::time(nullptr) - st.st_mtime > static_cast<std::time_t>(hours) * 3600;
    if (expired) {
        if (MoveToDead(queueDir, claimedName, "The queue entry has no message file")) {
            std::lock_guard lock(g_noMessageLock);
            g_noMessageNoted.erase(waitingPath);
        }
        return;
    }
    bool first = false;
    {
        std::lock_guard lock(g_noMessageLock);
        first = g_noMessageNoted.insert(waitingPath).second;
    }
    if (first) {
        AgentEvent(EVENTLOG_WARNING_TYPE, "The queue entry has no message file, moved to the dead letters after " +
                                              std::to_string(hours) + " hours: " + waitingPath);
    }
    DWORD rc = dir.MoveNoReplace(claimedName, found, stop);
    SenderLogf("[           ] GetRCPFile:No message file, back to waiting. %s (%lu)\n", waitingPath.c_str(),
               static_cast<unsigned long>(rc));
}

} // namespace

PassClaims::Shard& PassClaims::ShardOf(const std::string& name) const
{
    return shards_[std::hash<std::string>{}(name) % shards_.size()];
}

bool PassClaims::Taken(const std::string& name) const
{
    Shard& shard = ShardOf(name);
    std::lock_guard lock(shard.lock);
    return shard.names.count(name) != 0;
}

void PassClaims::Add(const std::string& name)
{
    Shard& shard = ShardOf(name);
    std::lock_guard lock(shard.lock);
    shard.names.insert(name);
}

void GetRCPFile(const std::string& nameServers, const std::string& queueDir, DWORD mode, DeliveryOps& ops,
                unsigned startSlot, unsigned slots, PassClaims* claims)
{
    std::stop_token stop = AgentStopToken();
    DeliveryContext context;
    InitDeliveryContext(&context);
    QueueDirFd dir;
    if (!dir.Open(queueDir)) {
        return;
    }

    const char* pattern = PassPattern(mode);
    std::set<std::string> tried;
    int loop = 0;
    for (;;) {
        std::vector<std::string> names = UntriedNames(dir, pattern, &tried);
        if (names.empty()) {
            return;
        }
        // Scans running side by side begin at different points of their
        // snapshots and wrap around, so they do not all race for the same
        // first names.
        std::size_t start = slots > 1 ? names.size() * (startSlot % slots) / slots : 0;
        startSlot = 0;
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::string& found = names[(start + k) % names.size()];
            if (stop.stop_requested()) {
                return;
            }
            ConsoleTrace("Looped GetRCPFile(%d) %s\n", loop++, found.c_str());
            ConsoleTrace("Find File Name (type(%d)) = [%s]\n", static_cast<int>(mode), found.c_str());
            tried.insert(found);

            // Taken by another scan since the snapshot: no need to queue
            // for the claim lock (the rename below stays the real test).
            if ((claims && claims->Taken(found)) || !dir.IsRegularFile(found)) {
                continue;
            }
            const std::string base = EntryBaseName(found);
            const EntryPaths paths = MakeEntryPaths(queueDir + base);
            Claim claim = ClaimEntry(dir, found, base + kClaimedSuffix, stop);
            if (claim == Claim::GaveUp) {
                return;
            }
            if (claim == Claim::Lost) {
                continue;
            }
            if (claims) {
                claims->Add(found);
            }

            std::string messageName = base + kMessageSuffix;
            if (!dir.IsRegularFile(messageName) && !EntryFileExists(queueDir, base, kMessageSuffix, &messageName)) {
                ConsoleTrace("Not found MSG File=[%s]\n", paths.message.c_str());
                SenderLogf("[           ] Not found MSG File=[%s]\n", paths.message.c_str());
                EntryWithoutMessage(dir, queueDir, found, base + kClaimedSuffix, stop);
                continue;
            }

            InitDeliveryContext(&context);
            context.messagePath = queueDir + messageName;
            context.rcpPath = paths.claimed;
            context.acceptedPath = paths.accepted;
            context.refusedPath = paths.refused;
            context.acceptedCount = context.refusedCount = 0;
            context.acceptedList.clear();
            context.replyText.clear();
            context.lastRead.reset();
            if (!OpenClaimed(dir, base + kClaimedSuffix, &context, stop)) {
                if (stop.stop_requested()) {
                    return;
                }
                continue;
            }
            EntryOutcome outcome = HandleEntry(nameServers, queueDir, base, messageName, dir, &context, ops, stop);
            context.rcpFile.Close();
            if (outcome == EntryOutcome::Stopped) {
                return;
            }
        }
    }
}
