// The service control manager of the suite and the dispatcher side a
// service program uses. There is no resident manager: the service database
// is the registry (SYSTEM\CurrentControlSet\Services\<name>), and a running
// service holds run/zov/svc/<NAME>.lock for its life and publishes its
// status in <NAME>.status. Calls, rights, states and result codes are those
// the suite's programs expect of the system's service manager.
#pragma once
#include "platform/base/wintypes.h"

#include <string>
#include <vector>

struct ScHandle;
using SC_HANDLE = ScHandle*;
using SERVICE_STATUS_HANDLE = std::uintptr_t;

// Service types.
constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001;
constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x00000002;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;

// Start types.
constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;

// Error control.
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_ERROR_SEVERE = 2;
constexpr DWORD SERVICE_ERROR_CRITICAL = 3;

// "Leave as it is" for ChangeServiceConfig.
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// Current states.
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

// Accepted controls.
constexpr DWORD SERVICE_ACCEPT_STOP = 0x00000001;

// Control codes.
constexpr DWORD SERVICE_CONTROL_STOP = 0x00000001;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 0x00000004;

// Rights on the manager.
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_LOCK = 0x0008;
constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

// Rights on a service.
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;       // 0 unless the service runs
    DWORD dwServiceFlags;
};

constexpr DWORD SC_STATUS_PROCESS_INFO = 0;

// ---- Manager side -------------------------------------------------------

// `machine` must be null (local); `database` null. Rights beyond connect,
// enumerate and query need write access to the SYSTEM hive, else
// ERROR_ACCESS_DENIED.
SC_HANDLE OpenSCManager(const char* machine, const char* database, DWORD access);
// ERROR_SERVICE_DOES_NOT_EXIST (1060) when no key of that name holds Type.
SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, DWORD access);
// Writes Type, Start, ErrorControl, ImagePath, DisplayName, ObjectName (a
// null account is "LocalSystem": whoever starts the service). Only
// SERVICE_WIN32_OWN_PROCESS services exist here. The password is never
// stored. 1073 when the service exists, 1072 when it is marked for deletion.
SC_HANDLE CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName, DWORD access,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPathName,
                        const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const char* serviceStartName, const char* password);
// A stopped service goes at once (its whole key tree); a running one is
// marked and goes when its process ends. 1072 when already marked.
BOOL DeleteService(SC_HANDLE service);
// Launches ImagePath and returns once the service's dispatcher connected:
// 1056 already running, 1058 disabled, 1072 marked for deletion, 1053 no
// connection within 30 s, 1067 the process ended before connecting, the
// exec's error (2, 5, ...) when the program cannot run. Arguments cannot be
// handed to a service here: a nonzero count gives ERROR_INVALID_PARAMETER.
BOOL StartService(SC_HANDLE service, DWORD numArgs, const char** args);
// SERVICE_CONTROL_STOP: SIGTERM to the service when its status accepts stop
// (1061 when it does not, 1062 when it does not run); waits until the service
// answered with a new status (1053 after 30 s). SERVICE_CONTROL_INTERROGATE
// returns the published status. `status` gets the current status.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
BOOL QueryServiceStatusEx(SC_HANDLE service, DWORD infoLevel, BYTE* buffer, DWORD bufferSize,
                          DWORD* bytesNeeded);
BOOL ChangeServiceConfig(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         const char* binaryPathName, const char* loadOrderGroup, DWORD* tagId,
                         const char* dependencies, const char* serviceStartName, const char* password,
                         const char* displayName);
BOOL CloseServiceHandle(SC_HANDLE handle);

// The stored configuration of a service, for the layer's tools.
struct ServiceConfigInfo {
    std::string name;         // the key's spelling
    std::string displayName;
    std::string imagePath;
    std::string objectName;
    DWORD serviceType = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    bool markedForDelete = false;
};
// Needs SERVICE_QUERY_CONFIG.
BOOL QueryServiceConfigInfo(SC_HANDLE service, ServiceConfigInfo* config);
// Names of all services (keys holding Type) in enumeration order; needs
// SC_MANAGER_ENUMERATE_SERVICE. Stopped services marked for deletion are
// removed on the way and not listed.
BOOL EnumServiceNames(SC_HANDLE manager, std::vector<std::string>* names);

// ---- Dispatcher side (inside the service program) -----------------------

using LPSERVICE_MAIN_FUNCTION = void (*)(DWORD argc, char** argv);
using LPHANDLER_FUNCTION = void (*)(DWORD control);

struct SERVICE_TABLE_ENTRY {
    char* lpServiceName;
    LPSERVICE_MAIN_FUNCTION lpServiceProc;
};

// Connects the program to the manager: succeeds only when ZOV_SERVICE names
// (without regard to case) a service of the null-terminated table, else 1063;
// 1056 when another instance holds the service's lock. Blocks all
// asynchronous signals (call it before any thread starts), ignores SIGPIPE,
// runs the service's main routine on a service thread and delivers SIGTERM
// to the control handler as SERVICE_CONTROL_STOP, held while the status
// accepts no stop. Returns TRUE once the main routine has returned; a
// service marked for deletion loses its keys then.
BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table);
// 0 with 1063 outside a dispatcher, 1060 for a name that is not the
// dispatched service.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* serviceName, LPHANDLER_FUNCTION handler);
// Publishes the status atomically; FALSE with ERROR_INVALID_HANDLE for an
// unknown handle, ERROR_INVALID_PARAMETER for a bad state.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status);

// ---- Console control (debug mode of a service program) ------------------

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Ctrl+C is SIGINT, Ctrl+Break is SIGQUIT (Ctrl+\). The first call blocks
// both in the calling thread (call it before any thread starts), ignores
// SIGPIPE and starts the console control thread, which takes them with
// sigwait and calls the handlers, the last added first; when none returns
// TRUE the process ends by that signal's default action. SIGTERM and SIGHUP
// keep their default.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
