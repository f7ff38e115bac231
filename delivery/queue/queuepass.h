// The queue pass engine as the start-up and main loop see it: what a pass
// is started with, the pass and worker threads, the queue recovery at start
// and the lock release at stop, the thread count the stop waits on, and the
// agent's stop state.
#pragma once
#include "common/servicehost/servicehost.h"
#include "platform/base/wintypes.h"

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>

class DeliveryOps; // delivery/queue/deliveryops.h: the operations a pass hands off to

constexpr DWORD kPassModeReceiver = 1; // only the receiver's B?????????? entries
constexpr DWORD kPassModeAll = 258;    // every queue entry

// What one pass is started with; each pass gets its own copy.
struct QueuePassArgs {
    DWORD mode = kPassModeReceiver;
    std::string nameServers; // blank-separated name servers (NameServer)
    std::string queueDir;    // <spool>incoming/
};

// The pass thread and the worker thread bodies; both return 1 and end by
// decrementing nRunThread (unless 0).
int SMTPDLVIncomingA(QueuePassArgs args, DeliveryOps& ops);
int SMTPDLVIncoming(QueuePassArgs args, DeliveryOps& ops);

// Counts a pass in nRunThread and runs SMTPDLVIncomingA on a new detached
// thread; when the thread cannot start the count is undone, the failure
// traced, and false returned.
bool StartPassThread(const QueuePassArgs& args, DeliveryOps& ops);

// Queue recovery before the first pass, in its fixed order.
void RecoverQueue(const std::string& queueDir, DeliveryOps& ops);
// Lock release at stop, after the last pass has ended.
void ReleaseLocksAtStop(DeliveryOps& ops);

// Running pass and worker threads (delivery/spool/agentstate.h holds the counter);
// a decrement wakes WaitForNoRunThread.
void RunThreadEnded();
// Waits until nRunThread is 0 or `timeout` passed; true when it reached 0.
bool WaitForNoRunThread(std::chrono::milliseconds timeout);

// The agent's stop state: ServiceStop requests it (bServiceStop and the
// token), every loop polls it.
std::stop_token AgentStopToken();
void RequestAgentStop();
// Only before a start, while no pass runs (tests start the agent again).
void ResetAgentStop();
