// The shared run-time state of the delivery agent and its two trace sinks.
#include "delivery/spool/agentstate.h"

#include "delivery/spool/deliverylogs.h"

#include "platform/ipc/ipc.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

// Keeps the process-wide settings, the thread count and one event handle, and turns printf
// arguments into trace lines. ConsoleTrace and SenderLogf test their switch before formatting,
// while AgentTraceV formats once and hands both the finished text. The settings have no lock, so
// they must be set before other threads read them; the event handle has its own mutex.
std::atomic<int> nRunThread{0};

namespace {
SpoolRuntime g_runtime;
// Held while the event is set and while it is signalled, so a signal never
// reaches a handle the main loop has closed.
std::mutex g_queuedEventLock;
HANDLE g_queuedEvent = nullptr;
} // namespace

void SetQueuedByAgentEvent(HANDLE event)
{
    std::lock_guard lock(g_queuedEventLock);
    g_queuedEvent = event;
}

void SignalQueuedByAgent()
{
    std::lock_guard lock(g_queuedEventLock);
    if (g_queuedEvent) {
        SetEvent(g_queuedEvent);
    }
}

std::string FormatTextV(const char* format, va_list args)
{
    // Measuring uses up a va_list, so it runs on a copy and `args` stays fresh for the second
    // call.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) {
        return {};
    }
    // The extra byte takes the terminating NUL: "ab" gives n = 2, a buffer of 3, then a cut to 2.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

void SetSpoolRuntime(const SpoolRuntime& runtime) { g_runtime = runtime; }

const SpoolRuntime& GetSpoolRuntime() { return g_runtime; }

std::string AgentSpoolDir()
{
    std::string dir = g_runtime.spoolDir;
    // An empty path stays empty instead of turning into "/", the file system's root.
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

void ConsoleTrace(const char* format, ...)
{
    if (!g_runtime.consoleTrace) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void SenderLogf(const char* format, ...)
{
    if (g_runtime.senderlogEnabled == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    WriteSenderLog(text.c_str());
}

void AgentTraceV(const char* format, va_list args)
{
    std::string text = FormatTextV(format, args);
    // Passing the text through "%s" keeps percent signs in it from being read as conversions.
    ConsoleTrace("%s", text.c_str());
    SenderLogf("%s", text.c_str());
}
