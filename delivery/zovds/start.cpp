// ServiceStart and ServiceStop of the delivery agent: the start-up steps,
// the main loop that starts a queue pass at start, on each doorbell ring
// and on each time-out, and the bounded wait for the passes at stop; and
// the expansion of MailSpoolDir into <spool>.
#include "delivery/zovds/start.h"

#include "common/servicehost/servicehost.h"
#include "common/servicehost/stopsignal.h"
#include "common/spooldir/spooldir.h"
#include "delivery/queue/deliveryops.h"
#include "delivery/queue/queuepass.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"
#include "delivery/zovds/banner.h"
#include "delivery/zovds/dump.h"
#include "delivery/zovds/settings.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"
#include "platform/ipc/ipc.h"

#include <chrono>
#include <cstdio>
#include <thread>

char szServiceName[] = "ZOVDS";
const char szDisplayName[] = "ZOV SMTP Delivery Agent";
const char szVersion[] = "(2.33)";

bool ExpandMailSpoolDir(const std::string& stored, std::string* spool, std::string* error)
{
    return ExpandStoredSpoolDir(stored, SpoolReferences::kStrict, spool, error);
}

namespace {

constexpr DWORD kStartWaitHint = 3000;
constexpr const char* kErrorFormat = "%s error: %d";

DeliveryOpsFactory g_opsFactory = nullptr;

// The stop event, and a stop that comes before it exists.
StopSignal g_stop;

DeliveryOps& Ops()
{
    static DeliveryOps* ops = g_opsFactory();
    return *ops;
}

void ErrorEvent(const char* message) { ReportEventLog(message, kErrorFormat, EVENTLOG_ERROR_TYPE); }

// An error event for a condition the service runs on with: the saved code
// must not become the exit code of a later regular stop.
void RunOnErrorEvent(const char* message, DWORD code)
{
    DWORD saved = dwServiceError.load();
    SetLastError(code);
    ErrorEvent(message);
    dwServiceError = saved;
}

// Step 2: the spool, the queue directory and the tree below the spool.
// False (with the error event written) when the spool cannot be expanded.
bool PrepareSpool(DeliveryAgentSettings& settings)
{
    std::string error;
    if (!ExpandMailSpoolDir(settings.MailSpoolDir, &settings.SpoolDir, &error)) {
        SetLastError(ERROR_BAD_PATHNAME);
        ErrorEvent(error.c_str());
        return false;
    }
    settings.QueueDir = settings.SpoolDir + kIncomingDir;
    SpoolTreeOptions options;
    options.outlog = settings.MailOutlogEnabled != 0;
    options.senderlog = settings.SenderlogEnabled != 0;
    options.viruslog = settings.VirusCheck != 0;
    options.attach = settings.Announce != 0;
    if (!CreateSpoolTree(settings.SpoolDir, options)) {
        std::string message = "The queue directory could not be made: " + settings.QueueDir;
        RunOnErrorEvent(message.c_str(), ERROR_PATH_NOT_FOUND);
    }
    return true;
}

// Step 7: the run-time state of a fresh start. A stop asked for during the
// start stays asked for.
void ClearRunState(const DeliveryAgentSettings& settings)
{
    ResetAgentStop();
    nRunThread = 0;
    SpoolRuntime runtime;
    runtime.spoolDir = settings.SpoolDir;
    runtime.portNo = settings.PortNo;
    runtime.mailOutlogEnabled = settings.MailOutlogEnabled;
    runtime.senderlogEnabled = settings.SenderlogEnabled;
    runtime.consoleTrace = bDebugMode != FALSE;
    SetSpoolRuntime(runtime);
    if (g_stop.Requested()) {
        RequestAgentStop();
    }
}

void StartPass(const DeliveryAgentSettings& settings, DWORD mode)
{
    QueuePassArgs args;
    args.mode = mode;
    args.nameServers = settings.NameServer;
    args.queueDir = settings.QueueDir;
    if (settings.ThreadType != 0) {
        StartPassThread(args, Ops());
    } else {
        SMTPDLVIncomingA(args, Ops());
    }
}

// Sleeps about a second unless the stop comes first.
void PauseUnlessStopped(HANDLE stopEvent) { WaitForSingleObject(stopEvent, 1000); }

void MainLoop(const DeliveryAgentSettings& settings, HANDLE stopEvent, HANDLE pipe, HANDLE pipeEvent,
              HANDLE queuedEvent)
{
    using Clock = std::chrono::steady_clock;
    const std::chrono::seconds interval(settings.Timeout);
    // Wait limit in ms, kept below INFINITE.
    const DWORD waitMs = settings.Timeout < 4294967 ? settings.Timeout * 1000 : 4294967000u;
    DWORD mode = kPassModeReceiver;
    // Frequent rings must not starve the full passes: a wake more than
    // Timeout seconds after the last full pass began runs a full pass.
    Clock::time_point lastFullPass = Clock::now();
    for (;;) {
        if (mode != kPassModeAll && Clock::now() - lastFullPass > interval) {
            mode = kPassModeAll;
        }
        if (mode == kPassModeAll) {
            lastFullPass = Clock::now();
        }
        StartPass(settings, mode);
        if (bServiceStop) {
            break;
        }
        // The pending connect refers to `overlapped`: every way out of this
        // step ends it with the disconnect below.
        OVERLAPPED overlapped{};
        overlapped.hEvent = pipeEvent;
        bool leave = false;
        if (!ConnectNamedPipe(pipe, &overlapped)) {
            DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                HANDLE handles[3] = {stopEvent, pipeEvent, queuedEvent};
                DWORD wait = WaitForMultipleObjects(3, handles, FALSE, waitMs);
                if (wait == WAIT_OBJECT_0) {
                    leave = true;
                } else if (wait == WAIT_OBJECT_0 + 1) {
                    mode = kPassModeReceiver;
                } else if (wait == WAIT_OBJECT_0 + 2) {
                    // Reset before the pass scans: a later signal asks again.
                    ResetEvent(queuedEvent);
                    mode = kPassModeAll;
                } else if (wait == WAIT_TIMEOUT) {
                    mode = kPassModeAll;
                } else {
                    ConsoleTrace("doorbell wait failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
                    PauseUnlessStopped(stopEvent);
                    mode = kPassModeAll;
                }
            } else if (error != ERROR_PIPE_CONNECTED) {
                ConsoleTrace("doorbell connect failed (%lu)\n", static_cast<unsigned long>(error));
                PauseUnlessStopped(stopEvent);
                mode = kPassModeAll;
            }
        }
        ResetEvent(pipeEvent);
        DisconnectNamedPipe(pipe);
        if (leave || bServiceStop) {
            break;
        }
    }
}

// Waits for the pass and worker threads, reporting STOP_PENDING each
// second, for at most the stop wait hint. True when none runs any more.
bool WaitForPasses()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(dwStopWaitHint);
    while (!WaitForNoRunThread(std::chrono::seconds(1))) {
        if (Clock::now() >= end) {
            int running = nRunThread.load();
            std::printf("%d queue pass threads still running at stop.\n", running);
            std::fflush(stdout);
            SenderLogf("[           ] %d queue pass threads still running at stop.\n", running);
            return false;
        }
        ReportServiceStatus(SERVICE_STOP_PENDING, NO_ERROR, dwStopWaitHint);
    }
    return true;
}

} // namespace

void SetDeliveryOpsFactory(DeliveryOpsFactory factory) { g_opsFactory = factory; }

void ServiceStop()
{
    g_stop.Request(RequestAgentStop);
}

void ServiceStart(DWORD, char**)
{
    // Steps 1-3: settings, spool, tree.
    DeliveryAgentSettings& settings = AgentSettings();
    LoadDeliveryAgentSettings(settings);
    if (!PrepareSpool(settings)) {
        return;
    }
    // Step 4.
    PrintSettingsDump(settings);

    // Step 5: the stop event, the doorbell's event and the doorbell.
    if (!ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint)) {
        return;
    }
    HANDLE stopEvent = g_stop.Create();
    if (!stopEvent) {
        return;
    }
    if (!ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint)) {
        g_stop.Close();
        return;
    }
    HANDLE pipeEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!pipeEvent) {
        g_stop.Close();
        return;
    }
    if (!ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint)) {
        CloseHandle(pipeEvent);
        g_stop.Close();
        return;
    }
    // Who may ring is the layer's rule: root, the service's user and the
    // members of the doorbell's group.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE pipe = CreateNamedPipe(kDoorbellPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 0, 1000, &attributes);
    if (pipe == INVALID_HANDLE_VALUE || pipe == nullptr) {
        ErrorEvent("The named pipe could not be made.");
        CloseHandle(pipeEvent);
        g_stop.Close();
        return;
    }

    // Step 6.
    if (!ReportServiceStatus(SERVICE_RUNNING, NO_ERROR, 0)) {
        CloseHandle(pipe);
        CloseHandle(pipeEvent);
        g_stop.Close();
        return;
    }
    ReportEventLog(szDisplayName, szVersion, EVENTLOG_SUCCESS);

    // Steps 7-10.
    ClearRunState(settings);
    PrintVersionBanner(szDisplayName, szVersion);
    RecoverQueue(settings.QueueDir, Ops());
    // Made before the loop, so the first pass's list chunks ring it too.
    HANDLE queuedEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (queuedEvent) {
        SetQueuedByAgentEvent(queuedEvent);
        MainLoop(settings, stopEvent, pipe, pipeEvent, queuedEvent);
        SetQueuedByAgentEvent(nullptr);
        CloseHandle(queuedEvent);
    } else {
        ErrorEvent("The queue event could not be made.");
    }

    // Passes that outlast the wait keep their locks; the next start's
    // recovery puts their entries right.
    if (WaitForPasses()) {
        ReleaseLocksAtStop(Ops());
    }
    CloseHandle(pipe);
    CloseHandle(pipeEvent);
    g_stop.Close();
}
