// ZOVTEST, the test service of the suite: a service program on the common
// host whose start delay, stop delay and failing start come from its
// Parameters values (StartDelay ms, StopDelay ms, FailStart = the error code
// to fail with), so tests can drive every state of a service; ConsoleLines
// asks for that many numbered console lines before it runs and a last line
// at its stop, CrashWhenRunning for a fault once it runs.
#include "common/regvalue/regvalue.h"
#include "common/servicehost/servicehost.h"
#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

char szServiceName[] = "ZOVTEST";
const char szDisplayName[] = "ZOV Test Service";
const char szVersion[] = "(0.01)";
constexpr DWORD dwStopWaitHint = 5000;
constexpr const char* kParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVTEST\\Parameters";
constexpr DWORD kStepMs = 500;

// bServiceStop and the stop event of the body.
std::mutex g_stopMutex;
std::condition_variable g_stopEvent;
bool bServiceStop = false;

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ServiceStop()
{
    std::lock_guard<std::mutex> lock(g_stopMutex);
    bServiceStop = true;
    g_stopEvent.notify_all();
}

void ServiceStart(DWORD, char**)
{
    DWORD startDelay = RegReadDword(kParameters, "StartDelay", 0);
    DWORD stopDelay = RegReadDword(kParameters, "StopDelay", 0);
    DWORD failStart = RegReadDword(kParameters, "FailStart", 0);

    for (DWORD waited = 0; waited < startDelay; waited += kStepMs) {
        if (!ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, 3000)) {
            return;
        }
        Sleep(std::min(kStepMs, startDelay - waited));
    }
    if (failStart != 0) {
        SetLastError(failStart);
        ReportEventLog("ServiceStart failed.", "%s error: %d", EVENTLOG_ERROR_TYPE);
        return;
    }
    DWORD consoleLines = RegReadDword(kParameters, "ConsoleLines", 0);
    unsigned long pid = static_cast<unsigned long>(getpid());
    for (DWORD line = 0; line < consoleLines; ++line) {
        std::printf("ZOVTEST %lu line %08lu of the console test\n", pid, static_cast<unsigned long>(line));
    }
    if (!ReportServiceStatus(SERVICE_RUNNING, NO_ERROR, 0)) {
        return;
    }
    ReportEventLog(szDisplayName, szVersion, EVENTLOG_SUCCESS);
    if (RegReadDword(kParameters, "CrashWhenRunning", 0) != 0) {
        // A write to a read-only page: a fault of the hardware, not a case
        // a sanitizer reports before it happens.
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    }
    {
        std::unique_lock<std::mutex> lock(g_stopMutex);
        g_stopEvent.wait(lock, [] { return bServiceStop; });
    }
    if (consoleLines != 0) {
        std::printf("ZOVTEST %lu stops\n", pid);
    }
    for (DWORD waited = 0; waited < stopDelay; waited += kStepMs) {
        ReportServiceStatus(SERVICE_STOP_PENDING, NO_ERROR, dwStopWaitHint);
        Sleep(std::min(kStepMs, stopDelay - waited));
    }
}

} // namespace

int main(int argc, char** argv)
{
    ServiceProgram program{szServiceName, szDisplayName, szVersion, dwStopWaitHint, ServiceStart, ServiceStop};
    return ServiceProgramMain(argc, argv, program);
}
