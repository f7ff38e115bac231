// Buffering, periodic write-out and rotation of a service's console.
#include "common/servicehost/console.h"

#include "platform/service/consolefile.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Never destroyed: an exit() that skips the writer's end must find neither
// a joinable thread nor a destroyed path in the static destructors.
struct WriterState {
    // Written before the writer thread and the handlers exist, read-only after.
    std::string consolePath;
    pid_t ownPid = 0;
    struct sigaction previous[NSIG];

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

WriterState& State()
{
    static WriterState* state = new WriterState();
    return *state;
}

void WriterLoop()
{
    WriterState& w = State();
    std::unique_lock<std::mutex> lock(w.mutex);
    while (!w.stopping) {
        w.wake.wait_for(lock, std::chrono::milliseconds(kConsoleFlushMs));
        lock.unlock();
        ConsoleFlush();
        lock.lock();
    }
}

// Best effort at a fault: the buffer goes out unless another thread holds
// the stream (its lock may never be released now). A process forked from
// the service (a module's child) keeps the parent's lines to itself.
void OnFault(int sig, siginfo_t* info, void*)
{
    WriterState& w = State();
    if (getpid() == w.ownPid && ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
        funlockfile(stdout);
    }
    sigaction(sig, &w.previous[sig], nullptr);
    // A fault of the code comes again on return, under the previous handling
    // (a sanitizer's report, or the core); a sent signal must be sent again.
    if (info->si_code <= 0) {
        raise(sig);
    }
}

// A sanitizer keeps the fault signals to itself and ends the process its
// own way; it calls this back before it does, when it is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

void FlushAtDeath()
{
    if (ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
        funlockfile(stdout);
    }
}

void CatchFaults()
{
    if (__sanitizer_set_death_callback) {
        __sanitizer_set_death_callback(FlushAtDeath);
    }
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int sig : kFaults) {
        sigaction(sig, &action, &State().previous[sig]);
    }
}

void RestoreFaults()
{
    for (int sig : kFaults) {
        sigaction(sig, &State().previous[sig], nullptr);
    }
}

} // namespace

void ConsoleFlush()
{
    const std::string& path = State().consolePath;
    flockfile(stdout);
    std::fflush(stdout);
    if (!path.empty()) {
        svc::RotateConsoleFile(path, svc::kConsoleRotateBytes);
    }
    funlockfile(stdout);
}

ConsoleWriter::ConsoleWriter(const char* serviceName)
{
    if (isatty(STDOUT_FILENO)) {
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        return;
    }
    WriterState& w = State();
    w.consolePath = svc::ConsoleFilePath(serviceName);
    w.ownPid = getpid();
    w.stopping = false;
    std::setvbuf(stdout, nullptr, _IOFBF, kBufferBytes);
    // The writer takes no signal but the faults: Ctrl+C and the stop signals
    // belong to the threads that wait for them.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    for (int sig : kFaults) {
        sigdelset(&all, sig);
    }
    pthread_sigmask(SIG_BLOCK, &all, &old);
    bool started = true;
    try {
        w.thread = std::thread(WriterLoop);
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        // Without the writer, line by line is the safe choice left.
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        return;
    }
    CatchFaults();
    running_ = true;
}

ConsoleWriter::~ConsoleWriter()
{
    if (!running_) {
        ConsoleFlush();
        return;
    }
    WriterState& w = State();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stopping = true;
    }
    w.wake.notify_all();
    w.thread.join();
    ConsoleFlush();
    RestoreFaults();
}
