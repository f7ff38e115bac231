// The common entry of the service programs: the options of the first
// argument, service mode through the dispatcher, and the console debug mode.
#include "common/servicehost/hoststate.h"

#include "common/servicehost/console.h"
#include "common/servicehost/filelimit.h"
#include "platform/base/asciicase.h"
#include "platform/eventlog/eventlog.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <strings.h>

namespace {
// Stop routines running on the console thread. The debug run ends only
// after they return: the loop may end as soon as a stop is asked for, and
// the process must not exit in the middle of the routine's own work. Never
// destroyed, as the console thread outlives the exit.
struct RunningStops {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

RunningStops& Stops()
{
    static RunningStops* stops = new RunningStops();
    return *stops;
}

void WaitForRunningStops()
{
    RunningStops& stops = Stops();
    std::unique_lock<std::mutex> lock(stops.mutex);
    stops.done.wait(lock, [&] { return stops.count == 0; });
}

void LowerInPlace(char* text)
{
    for (char* c = text; *c; ++c) {
        *c = LowerAscii(*c);
    }
}
} // namespace

BOOL ConsoleCtrlHandler(DWORD ctrlType)
{
    const ServiceProgram& p = host::Program();
    switch (ctrlType) {
    case CTRL_BREAK_EVENT:
        std::printf("use Ctrl+C or Ctrl+Break to simulate.\n");
        [[fallthrough]];
    case CTRL_C_EVENT: {
        RunningStops& stops = Stops();
        {
            std::lock_guard<std::mutex> lock(stops.mutex);
            ++stops.count;
        }
        std::printf("SERVICE_CONTROL_STOP in debug mode.\n");
        std::printf("Stopping %s.\n", p.displayName);
        std::fflush(stdout);
        p.serviceStop();
        {
            std::lock_guard<std::mutex> lock(stops.mutex);
            --stops.count;
            stops.done.notify_all();
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

void DebugService(int argc, char** argv)
{
    const ServiceProgram& p = host::Program();
    std::printf("Debugging %s.\n", p.displayName);
    std::fflush(stdout);
    SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
    RaiseFileLimit();
    p.serviceStart(static_cast<DWORD>(argc), argv);
    WaitForRunningStops();
}

int ServiceProgramMain(int argc, char** argv, const ServiceProgram& program)
{
    SetServiceProgramForTesting(&program);
    if (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
        const char* word = argv[1] + 1;
        if (strcasecmp(word, "install") == 0) {
            InstallService();
            return 0;
        }
        if (strcasecmp(word, "remove") == 0) {
            RemoveService();
            return 0;
        }
        if (strcasecmp(word, "debug") == 0) {
            bDebugMode = TRUE;
            ConsoleWriter console(program.serviceName);
            DebugService(argc, argv);
            return 0;
        }
        if (strcasecmp(word, "version") == 0) {
            std::printf("%s %s\n", program.displayName, program.version);
            return 0;
        }
        int exitCode = 0;
        if (program.option && program.option(word, argc, argv, &exitCode)) {
            return exitCode;
        }
    }

    ConsoleWriter console(program.serviceName);
    char* name = program.serviceName;
    LowerInPlace(name);
    std::printf("%s -install          It inserts service.\n", name);
    std::printf("%s -remove           It removes service.\n", name);
    std::printf("%s -debug            To debug, it executes as the console application.\n", name);
    std::printf("%s -version          It displays a version.\n", name);
    std::printf("\nSeveral seconds or the debug mode borrows to end.\n");
    std::printf("waiting...\n");
    std::fflush(stdout);

    SERVICE_TABLE_ENTRY table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcher(table)) {
        ReportEventLog("StartServiceCtrlDispatcher failed.", "%s error: %d", EVENTLOG_ERROR_TYPE);
        return 1;
    }
    return 0;
}
