// Run-time state of the delivery agent that the spool, queue and log
// routines share: the few settings they read, the thread count and the
// console and senderlog traces. The start-up fills the settings once
// before the first pass starts; every thread only reads them afterwards.
#pragma once
#include "platform/base/wintypes.h"

#include <atomic>
#include <cstdarg>
#include <string>

// The run-time copy of four settings. The start-up fills it from
// AgentSettings() once the spool is expanded (step 7, before recovery and
// the first pass); tests and benchmarks set it directly. From then on it is
// what the spool, queue and log routines read: the spool path only from
// spoolDir, through AgentSpoolDir(). DeliveryAgentSettings::SpoolDir holds
// the same path from the spool expansion on, for the start-up and its dump.
struct SpoolRuntime {
    std::string spoolDir;        // <spool>: the expanded MailSpoolDir ending in "/"
    DWORD portNo = 25;           // PortNo
    DWORD mailOutlogEnabled = 0; // MailOutlogEnabled
    DWORD senderlogEnabled = 0;  // SenderlogEnabled: 0 off, 1 traces, 2 also thread and data lines
    bool consoleTrace = false;   // debug mode: traces go to the console
};

// Replaces the settings; only while no pass or worker thread runs.
void SetSpoolRuntime(const SpoolRuntime& runtime);
const SpoolRuntime& GetSpoolRuntime();

// <spool> with its "/": SpoolRuntime::spoolDir, the one spool path every
// routine after the start-up uses ("" before the run-time state is set).
std::string AgentSpoolDir();

// Running pass and worker threads.
extern std::atomic<int> nRunThread;

// Entries the agent queued itself that a doorbell pass, which takes only
// the receiver's names, leaves: list chunks moved into the queue. The main
// loop installs its event (null: none); a signal makes its next pass a full
// one at once instead of at the next time-out.
void SetQueuedByAgentEvent(HANDLE event);
void SignalQueuedByAgent();

// A console trace line (printf format), printed in debug mode only.
void ConsoleTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A senderlog line (printf format), written while SenderlogEnabled is set.
void SenderLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One formatted line to both traces, console and senderlog, each under its
// own switch; the areas' own trace calls forward here.
void AgentTraceV(const char* format, va_list args);

// The printf text of `format` and `args` ("" when it formats to nothing).
std::string FormatTextV(const char* format, va_list args);
