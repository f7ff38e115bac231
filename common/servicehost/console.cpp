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

// Written before the writer thread and the handlers exist, read-only after.
std::string g_consolePath;
pid_t g_ownPid = 0;
struct sigaction g_previous[NSIG];

std::mutex g_mutex;
std::condition_variable g_wake;
bool g_stopping = false;
std::thread g_writer;

void WriterLoop()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    while (!g_stopping) {
        g_wake.wait_for(lock, std::chrono::milliseconds(kConsoleFlushMs));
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
    if (getpid() == g_ownPid && ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
        funlockfile(stdout);
    }
    sigaction(sig, &g_previous[sig], nullptr);
    // A fault of the code comes again on return, under the previous handling
    // (a sanitizer's report, or the core); a sent signal must be sent again.
    if (info->si_code <= 0) {
        raise(sig);
    }
}

void CatchFaults()
{
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int sig : kFaults) {
        sigaction(sig, &action, &g_previous[sig]);
    }
}

void RestoreFaults()
{
    for (int sig : kFaults) {
        sigaction(sig, &g_previous[sig], nullptr);
    }
}

} // namespace

void ConsoleFlush()
{
    flockfile(stdout);
    std::fflush(stdout);
    if (!g_consolePath.empty()) {
        svc::RotateConsoleFile(g_consolePath, svc::kConsoleRotateBytes);
    }
    funlockfile(stdout);
}

ConsoleWriter::ConsoleWriter(const char* serviceName)
{
    if (isatty(STDOUT_FILENO)) {
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        return;
    }
    g_consolePath = svc::ConsoleFilePath(serviceName);
    g_ownPid = getpid();
    g_stopping = false;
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
        g_writer = std::thread(WriterLoop);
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
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stopping = true;
    }
    g_wake.notify_all();
    g_writer.join();
    ConsoleFlush();
    RestoreFaults();
}
