// The pass thread and the worker threads of a queue pass. A pass scans the
// queue, runs the list and domain retry passes and then starts workers by
// the worker rule; every thread counted in nRunThread uncounts itself when
// it ends, also when its start fails.
#include "delivery/queue/queuepass.h"

#include "delivery/queue/deliveryops.h"
#include "delivery/queue/engine.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

namespace {

void RunWorker(const QueuePassArgs& args, DeliveryOps& ops, unsigned slot, unsigned slots,
               std::shared_ptr<PassClaims> claims);

template <typename Body>
bool StartCountedThread(Body body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error& e) {
        RunThreadEnded();
        ConsoleTrace("Thread start failed (%s) nRunThread=%d\n", e.what(), nRunThread.load());
        SenderLogf("[           ] Thread start failed (%s) nRunThread=%d\n", e.what(), nRunThread.load());
        return false;
    }
}

// Starts workers while the count stays below min(MaxThread, n + the count
// when spawning began); each is counted before it starts. At most n
// workers, and no more than the free places at the start, so workers that
// end as fast as they start cannot keep the loop spawning.
void StartWorkers(const QueuePassArgs& args, DeliveryOps& ops, unsigned n, const std::shared_ptr<PassClaims>& claims)
{
    const DeliveryAgentSettings& settings = AgentSettings();
    const long long base = nRunThread.load();
    const long long limit = std::min<long long>(settings.MaxThread, static_cast<long long>(n) + base);
    const long long most = std::min<long long>(n, limit - base);
    const unsigned slots = std::max<unsigned>(settings.MaxThread, 1);
    std::stop_token stop = AgentStopToken();
    int current = nRunThread.load();
    for (long long started = 0; started < most && current < limit && !stop.stop_requested();) {
        if (!nRunThread.compare_exchange_weak(current, current + 1)) {
            continue;
        }
        const unsigned slot = static_cast<unsigned>(++started);
        if (!StartCountedThread([args, &ops, slot, slots, claims] { RunWorker(args, ops, slot, slots, claims); })) {
            return;
        }
        current = nRunThread.load();
    }
}

void EndCounted()
{
    if (AgentSettings().ThreadType != 0) {
        RunThreadEnded();
    }
}

} // namespace

int SMTPDLVIncomingA(QueuePassArgs args, DeliveryOps& ops)
{
    const DeliveryAgentSettings& settings = AgentSettings();
    std::stop_token stop = AgentStopToken();
    ConsoleTrace("start SMTPDLVIncomingA\n");
    ConsoleTrace("start GetRCPFile(%s, %s) SMTPDLVIncomingA() nRunThread=%d\n", args.nameServers.c_str(),
                 args.queueDir.c_str(), nRunThread.load());
    if (GetSpoolRuntime().senderlogEnabled == 2) {
        SenderLogf("[           ] start GetRCPFile(%s, %s) SMTPDLVIncomingA() nRunThread=%d\n",
                   args.nameServers.c_str(), args.queueDir.c_str(), nRunThread.load());
    }
    unsigned n = CountQueueFiles(args.queueDir, stop);
    auto claims = std::make_shared<PassClaims>();
    if (n > 1 && settings.ThreadType != 0) {
        StartWorkers(args, ops, n, claims);
    }
    GetRCPFile(args.nameServers, args.queueDir, args.mode, ops, 0, 1, claims.get());
    if (!stop.stop_requested()) {
        ops.SMTPDLVLists(args, stop);
    }
    if (!stop.stop_requested()) {
        ops.SMTPDLVDomains(args, stop);
    }
    if (!stop.stop_requested()) {
        unsigned m = CountQueueFiles(args.queueDir, stop);
        if (settings.ThreadType != 0) {
            if (m >= 1) {
                // A new round: what the first one put back is tried again.
                StartWorkers(args, ops, m, std::make_shared<PassClaims>());
            }
        } else {
            SMTPDLVIncoming(args, ops);
        }
    }
    ConsoleTrace("end SMTPDLVIncomingA\n");
    EndCounted();
    return 1;
}

namespace {
// The worker body, beginning its scan at its own slot.
void RunWorker(const QueuePassArgs& args, DeliveryOps& ops, unsigned slot, unsigned slots,
               std::shared_ptr<PassClaims> claims)
{
    ConsoleTrace("start SMTPDLVIncoming\n");
    ConsoleTrace("start GetRCPFile(%s, %s) SMTPDLVIncoming() nRunThread=%d\n", args.nameServers.c_str(),
                 args.queueDir.c_str(), nRunThread.load());
    if (GetSpoolRuntime().senderlogEnabled == 2) {
        SenderLogf("[           ] start GetRCPFile(%s, %s) SMTPDLVIncoming() nRunThread=%d\n",
                   args.nameServers.c_str(), args.queueDir.c_str(), nRunThread.load());
    }
    GetRCPFile(args.nameServers, args.queueDir, args.mode, ops, slot, slots, claims.get());
    ConsoleTrace("end SMTPDLVIncoming\n");
    EndCounted();
}
} // namespace

int SMTPDLVIncoming(QueuePassArgs args, DeliveryOps& ops)
{
    RunWorker(args, ops, 0, 1, nullptr);
    return 1;
}

bool StartPassThread(const QueuePassArgs& args, DeliveryOps& ops)
{
    ++nRunThread;
    return StartCountedThread([args, &ops] { SMTPDLVIncomingA(args, ops); });
}
