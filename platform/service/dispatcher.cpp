// Dispatcher side of the service layer, inside a service program: connects
// to the manager by taking the service lock, runs the service's main
// routine on a service thread, turns SIGTERM into SERVICE_CONTROL_STOP on
// the calling thread and publishes every status the service reports.
#include "platform/base/lasterror.h"
#include "platform/service/service.h"
#include "platform/service/svcdb.h"
#include "platform/service/svcstate.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr SERVICE_STATUS_HANDLE kStatusHandle = 1;
constexpr int kLockRetryMs = 2000;

struct Dispatch {
    std::mutex mutex;
    bool active = false;
    std::string name;   // as the manager named it (ZOV_SERVICE)
    LPHANDLER_FUNCTION handler = nullptr;
    svc::StatusRecord record;
};

Dispatch g_dispatch;

// The signals that stay deliverable: faults must still end the process.
void BlockAsyncSignals(sigset_t* old)
{
    sigset_t set;
    sigfillset(&set);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        sigdelset(&set, sig);
    }
    pthread_sigmask(SIG_BLOCK, &set, old);
    signal(SIGPIPE, SIG_IGN);
}

bool AcceptsStop()
{
    std::lock_guard<std::mutex> lock(g_dispatch.mutex);
    const SERVICE_STATUS& s = g_dispatch.record.status;
    return g_dispatch.handler && s.dwCurrentState != SERVICE_STOPPED && (s.dwControlsAccepted & SERVICE_ACCEPT_STOP);
}

} // namespace

BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table)
{
    const char* wanted = std::getenv("ZOV_SERVICE");
    const SERVICE_TABLE_ENTRY* entry = nullptr;
    for (const SERVICE_TABLE_ENTRY* e = table; e && e->lpServiceName; ++e) {
        if (wanted && *wanted && EqualsNoCase(e->lpServiceName, wanted)) {
            entry = e;
            break;
        }
    }
    if (!entry || !entry->lpServiceProc) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_dispatch.mutex);
        if (g_dispatch.active) {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            return FALSE;
        }
    }
    sigset_t oldMask;
    BlockAsyncSignals(&oldMask);
    std::string name = wanted;
    int lockFd = svc::AcquireServiceLock(name, kLockRetryMs);
    if (lockFd < 0) {
        DWORD err = GetLastError();
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        SetLastError(err);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_dispatch.mutex);
        g_dispatch.active = true;
        g_dispatch.name = name;
        g_dispatch.handler = nullptr;
        g_dispatch.record = svc::StatusRecord{};
        g_dispatch.record.pid = static_cast<DWORD>(getpid());
        g_dispatch.record.seq = 1;
        g_dispatch.record.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        g_dispatch.record.status.dwCurrentState = SERVICE_START_PENDING;
        svc::WriteStatusRecord(name, g_dispatch.record);
    }

    std::atomic<bool> done{false};
    pthread_t mainThread = pthread_self();
    std::thread serviceThread;
    try {
        serviceThread = std::thread([&] {
            char* argv[] = {entry->lpServiceName, nullptr};
            entry->lpServiceProc(1, argv);
            done = true;
            pthread_kill(mainThread, SIGUSR2);   // wakes the wait below at once
        });
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lock(g_dispatch.mutex);
            g_dispatch.active = false;
        }
        close(lockFd);
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        SetLastError(ERROR_SERVICE_NO_THREAD);
        return FALSE;
    }

    sigset_t waitSet;
    sigemptyset(&waitSet);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
        sigaddset(&waitSet, sig);
    }
    bool stopPending = false;
    while (!done) {
        struct timespec slice {0, 50 * 1000 * 1000};
        int sig = sigtimedwait(&waitSet, nullptr, &slice);
        if (sig == SIGTERM || sig == SIGINT) {
            stopPending = true;
        }
        // A stop that arrives while the service accepts none (START_PENDING)
        // is held until a status accepts it.
        if (stopPending && !done && AcceptsStop()) {
            stopPending = false;
            LPHANDLER_FUNCTION handler;
            {
                std::lock_guard<std::mutex> lock(g_dispatch.mutex);
                handler = g_dispatch.handler;
            }
            handler(SERVICE_CONTROL_STOP);
        }
    }
    serviceThread.join();

    // A service deleted while it ran loses its keys now, before its lock goes.
    if (svc::MarkedForDelete(name)) {
        svc::RemoveService(name);
    }
    {
        std::lock_guard<std::mutex> lock(g_dispatch.mutex);
        g_dispatch.active = false;
        g_dispatch.handler = nullptr;
    }
    close(lockFd);
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* serviceName, LPHANDLER_FUNCTION handler)
{
    std::lock_guard<std::mutex> lock(g_dispatch.mutex);
    if (!g_dispatch.active) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return 0;
    }
    if (!serviceName || !EqualsNoCase(serviceName, g_dispatch.name)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return 0;
    }
    if (!handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    g_dispatch.handler = handler;
    return kStatusHandle;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status)
{
    std::lock_guard<std::mutex> lock(g_dispatch.mutex);
    if (handle != kStatusHandle || !g_dispatch.active || !g_dispatch.handler) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // STOPPED is final: a late report (a stop control racing the end of the
    // service) must not make a finished service read as crashed.
    if (g_dispatch.record.status.dwCurrentState == SERVICE_STOPPED &&
        status->dwCurrentState != SERVICE_STOPPED) {
        SetLastError(ERROR_SERVICE_NOT_ACTIVE);
        return FALSE;
    }
    svc::StatusRecord next = g_dispatch.record;
    next.status = *status;
    next.seq += 1;
    if (!svc::WriteStatusRecord(g_dispatch.name, next)) {
        return FALSE;
    }
    g_dispatch.record = next;
    return TRUE;
}
