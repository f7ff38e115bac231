// The host every service program of the suite is built on: the command
// line (-install, -remove, -debug, -version), the service entry and control
// handler, status reports with check points, the Application event log,
// installation and removal, and the console debug mode. A program supplies
// its constants and its ServiceStart/ServiceStop in a ServiceProgram and
// calls ServiceProgramMain from main.
#pragma once
#include "platform/base/wintypes.h"
#include "platform/service/service.h"

#include <atomic>

struct ServiceProgram {
    // szServiceName: a mutable array of the program ("ZOVDS"); service mode
    // lowers it in place, so the dispatcher table, the control handler and
    // the event source use the lower-case form from then on.
    char* serviceName;
    const char* displayName;   // szDisplayName
    const char* version;       // szVersion, "(2.33)"
    DWORD stopWaitHint;        // dwStopWaitHint, ms
    // Runs the whole service; returns when stopped or when start-up failed.
    void (*serviceStart)(DWORD argc, char** argv);
    // Asks ServiceStart to end; safe concurrently with it and more than once.
    void (*serviceStop)();
    // Optional: a program's own option (the option word without its "-" or
    // "/"). Returns true when it took the option, with the exit code set.
    bool (*option)(const char* word, int argc, char** argv, int* exitCode) = nullptr;
};

// Process-wide host state.
extern SERVICE_STATUS ServiceStatus;
extern SERVICE_STATUS_HANDLE hServiceStatus;
extern DWORD nCheckPoint;
extern BOOL bDebugMode;
extern std::atomic<DWORD> dwServiceError;
// The program's stop state: its ServiceStop sets it, its loops poll it.
// Each program defines it beside its own stop request.
extern std::atomic<BOOL> bServiceStop;

// The shared entry: the options of the first argument, else service mode.
// Returns the program's exit code.
int ServiceProgramMain(int argc, char** argv, const ServiceProgram& program);

void ServiceMain(DWORD argc, char** argv);
void ServiceControlHandler(DWORD control);
BOOL ReportServiceStatus(DWORD currentState, DWORD win32ExitCode, DWORD waitHint);
// `format` is always a constant of the program ("%s error: %d" for errors,
// the version text for the start event); outside text goes in `message`.
void ReportEventLog(const char* message, const char* format, WORD eventType);
char* FormatLastError(char* buffer, DWORD size);
void InstallService();
void RemoveService();
void DebugService(int argc, char** argv);
BOOL ConsoleCtrlHandler(DWORD ctrlType);

// For tests of the host routines without a program entry.
void SetServiceProgramForTesting(const ServiceProgram* program);
