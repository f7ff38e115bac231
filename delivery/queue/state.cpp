// The run-time state the queue pass threads share: the agent's stop
// request, the thread count the stop waits on, and the claim lock.
#include "delivery/queue/engine.h"
#include "delivery/queue/queuepass.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include <condition_variable>
#include <mutex>
#include <thread>

std::atomic<BOOL> bServiceStop{FALSE};

namespace {
std::mutex g_stopMutex;
std::stop_source g_stopSource;

// Never destroyed: a detached thread may still be leaving
// RunThreadEnded while the process exits.
std::mutex& RunMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
std::condition_variable& RunChanged()
{
    static std::condition_variable* changed = new std::condition_variable;
    return *changed;
}

// A plain mutex polled rather than a timed one: every try is one
// millisecond of try_lock polls with yields between them.
std::mutex g_claimLock;
} // namespace

std::stop_token AgentStopToken()
{
    std::lock_guard lock(g_stopMutex);
    return g_stopSource.get_token();
}

void RequestAgentStop()
{
    bServiceStop = TRUE;
    std::lock_guard lock(g_stopMutex);
    g_stopSource.request_stop();
}

void ResetAgentStop()
{
    std::lock_guard lock(g_stopMutex);
    bServiceStop = FALSE;
    g_stopSource = std::stop_source();
}

void RunThreadEnded()
{
    std::lock_guard lock(RunMutex());
    int current = nRunThread.load();
    while (current > 0 && !nRunThread.compare_exchange_weak(current, current - 1)) {
    }
    RunChanged().notify_all();
}

bool WaitForNoRunThread(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(RunMutex());
    return RunChanged().wait_for(lock, timeout, [] { return nRunThread.load() == 0; });
}

namespace {
// The lock is held for one rename; a short spin takes it over without
// the wake-up latency of a sleeping waiter.
bool SpinForClaimLock()
{
    for (int spin = 0; spin < 2000; ++spin) {
        if (g_claimLock.try_lock()) {
            return true;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return false;
}
} // namespace

int ScrambleRCP(std::stop_token stop)
{
    const DWORD limit = AgentSettings().GetRCPWait;
    for (DWORD tries = 0;; ++tries) {
        if (SpinForClaimLock()) {
            return 1;
        }
        if (stop.stop_requested()) {
            return 0;
        }
        if (limit != 0 && tries >= limit) {
            return 0;
        }
        ConsoleTrace("[           ] ScrambleRCP() / thread (%d).\n", nRunThread.load());
        SenderLogf("[           ] ScrambleRCP() / thread (%d).\n", nRunThread.load());
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        do {
            std::this_thread::yield();
            if (g_claimLock.try_lock()) {
                return 1;
            }
        } while (std::chrono::steady_clock::now() < until && !stop.stop_requested());
    }
}

void ReleaseClaimLock() { g_claimLock.unlock(); }
