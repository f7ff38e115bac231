// Shared by the benches that time whole queue passes (queue_pass,
// local_delivery): a private root with the spool tree and the agent's
// settings pointing at its queue, one pass over every entry timed, and the
// best rate of each measured run kept for the PASS/FAIL lines.
#pragma once
#include "delivery/queue/deliveryops.h"
#include "delivery/queue/queuepass.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"
#include "platform/base/root.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

namespace queuebench {

// Makes `root` ZOV_ROOT, creates the spool tree under it and points the
// run-time settings at it; the incoming queue directory.
inline std::string SetUpSpool(const std::string& root)
{
    setenv("ZOV_ROOT", root.c_str(), 1);
    ZovResetRootForTesting();
    std::string spool = DefaultMailSpoolPath();
    CreateSpoolTree(spool, SpoolTreeOptions{});
    std::string queue = spool + kIncomingDir;
    SpoolRuntime runtime;
    runtime.spoolDir = spool;
    SetSpoolRuntime(runtime);
    AgentSettings().SpoolDir = spool;
    AgentSettings().QueueDir = queue;
    AgentSettings().ThreadType = 1;
    return queue;
}

// Seconds one pass over every entry of `queueDir` takes with `ops`, at the
// MaxThread currently set.
inline double TimePass(const std::string& queueDir, DeliveryOps& ops)
{
    QueuePassArgs args;
    args.mode = kPassModeAll;
    args.queueDir = queueDir;
    auto start = std::chrono::steady_clock::now();
    StartPassThread(args, ops);
    WaitForNoRunThread(std::chrono::minutes(10));
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

// Keeps in `best[name]` the highest rate of `items` per second seen.
inline void Record(std::map<std::string, double>& best, const char* name, int items, double seconds)
{
    double rate = items / seconds;
    double& kept = best[name];
    if (rate > kept) {
        kept = rate;
    }
}

} // namespace queuebench
