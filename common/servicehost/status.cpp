// The service entry, the control handler and status reporting of the host.
#include "common/servicehost/hoststate.h"

#include "common/servicehost/console.h"
#include "common/servicehost/filelimit.h"
#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"

#include <mutex>

// Carries a service from start to stop. ServiceMain registers the control handler, reports
// START_PENDING, runs the program's start routine and reports STOPPED once that returns; a stop
// request makes ServiceControlHandler report STOP_PENDING and call the stop routine. Both report
// through ReportServiceStatus, which fills the shared ServiceStatus under g_statusMutex. g_program
// must be set before either runs, since Program() dereferences it.
SERVICE_STATUS ServiceStatus{};
SERVICE_STATUS_HANDLE hServiceStatus = 0;
// Never reset: a start and a later stop report 1 and 2, with 0 for RUNNING in between.
DWORD nCheckPoint = 1;
BOOL bDebugMode = FALSE;
std::atomic<DWORD> dwServiceError{0};

namespace {
// The control thread and the service thread both report: fill, check point
// and report happen as one step.
std::mutex g_statusMutex;
const ServiceProgram* g_program = nullptr;
} // namespace

namespace host {
const ServiceProgram& Program() { return *g_program; }
}

void SetServiceProgramForTesting(const ServiceProgram* program) { g_program = program; }

void ServiceMain(DWORD argc, char** argv)
{
    const ServiceProgram& p = host::Program();
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandler(p.serviceName, ServiceControlHandler);
    if (!handle) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_statusMutex);
        hServiceStatus = handle;
        ServiceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        ServiceStatus.dwServiceSpecificExitCode = 0;
    }
    // When this report fails the start routine is skipped, but STOPPED is still reported below.
    if (ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, 3000)) {
        RaiseFileLimit();
        p.serviceStart(argc, argv);
    }
    // Whoever sees STOPPED finds the console complete.
    ConsoleFlush();
    ReportServiceStatus(SERVICE_STOPPED, dwServiceError, 0);
}

void ServiceControlHandler(DWORD control)
{
    const ServiceProgram& p = host::Program();
    if (control == SERVICE_CONTROL_STOP) {
        // Goes out before serviceStop, which may let the start routine return; in the other order
        // STOP_PENDING could land after STOPPED.
        ReportServiceStatus(SERVICE_STOP_PENDING, NO_ERROR, p.stopWaitHint);
        p.serviceStop();
        return;
    }
    DWORD state;
    {
        // Released before the report below, which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_statusMutex);
        state = ServiceStatus.dwCurrentState;
    }
    ReportServiceStatus(state, NO_ERROR, 0);
}

BOOL ReportServiceStatus(DWORD currentState, DWORD win32ExitCode, DWORD waitHint)
{
    if (bDebugMode) {
        return TRUE;
    }
    BOOL ok;
    {
        std::lock_guard<std::mutex> lock(g_statusMutex);
        ServiceStatus.dwControlsAccepted = currentState == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
        ServiceStatus.dwCurrentState = currentState;
        ServiceStatus.dwWin32ExitCode = win32ExitCode;
        ServiceStatus.dwWaitHint = waitHint;
        if (currentState == SERVICE_RUNNING || currentState == SERVICE_STOPPED) {
            ServiceStatus.dwCheckPoint = 0;
        } else {
            ServiceStatus.dwCheckPoint = nCheckPoint++;
        }
        ok = SetServiceStatus(hServiceStatus, &ServiceStatus);
    }
    if (!ok) {
        ReportEventLog("SetServiceStatus", "%s error: %d", EVENTLOG_ERROR_TYPE);
    }
    return ok;
}
