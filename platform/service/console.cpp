// Console control events of a program run in a terminal: Ctrl+C (SIGINT)
// and Ctrl+Break (SIGQUIT, Ctrl+\) go to the registered handlers on a
// console control thread of their own.
#include "platform/base/lasterror.h"
#include "platform/service/service.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <system_error>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

// Hands SIGINT and SIGQUIT to registered handlers on an ordinary thread, outside signal context.
// The first registration blocks both signals and starts that thread; later ones only extend the
// list, which g_mutex guards. Handlers are asked from the newest to the oldest until one returns
// nonzero. New threads inherit the signal mask, so the first registration belongs before the
// program starts threads of its own.
std::mutex g_mutex;
std::vector<PHANDLER_ROUTINE> g_handlers;
bool g_started = false;

void ConsoleThread()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) {
            continue;
        }
        DWORD event = sig == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
        std::vector<PHANDLER_ROUTINE> handlers;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Handlers run from a copy without the lock, so they can call SetConsoleCtrlHandler
            // themselves without a deadlock.
            handlers = g_handlers;
        }
        bool handled = false;
        for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it) {
            handled = (*it)(event) != FALSE;
        }
        if (!handled) {
            // The default handling: end as the signal would have.
            signal(sig, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            // This thread inherited a mask that blocks the signal, so without this raise would
            // only leave it pending.
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(sig);
        }
    }
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!add) {
        auto it = std::find(g_handlers.rbegin(), g_handlers.rend(), handler);
        if (it == g_handlers.rend()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Turns the reverse iterator into a forward one to the same element. A handler registered
        // twice loses only its latest entry.
        g_handlers.erase(std::next(it).base());
        return TRUE;
    }
    if (!g_started) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGQUIT);
        sigset_t old;
        // Must precede the thread's start, as sigwait needs the signals blocked and the thread
        // takes over this mask.
        pthread_sigmask(SIG_BLOCK, &set, &old);
        try {
            std::thread(ConsoleThread).detach();
        } catch (const std::system_error&) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        // From here on, writing to a closed pipe fails with EPIPE instead of ending the process.
        signal(SIGPIPE, SIG_IGN);
        g_started = true;
    }
    g_handlers.push_back(handler);
    return TRUE;
}
