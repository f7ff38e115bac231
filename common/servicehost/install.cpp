// -install and -remove of a service program. Every outcome is printed; none
// changes the exit code.
#include "common/servicehost/hoststate.h"

#include "platform/base/module.h"

#include <cstdio>
#include <unistd.h>

namespace {
// Registers the program with the service control manager and removes it again. Both routines open
// the manager first, then the service, and print the outcome with a flush. A failure text is built
// by FormatLastError right after the failing call, before another call can replace the last error.
// Removal asks the service to stop and waits for it, then tries the deletion whatever came of the
// stop.
void Print(const char* format, const char* text)
{
    std::printf(format, text);
    std::fflush(stdout);
}
} // namespace

void InstallService()
{
    const ServiceProgram& p = host::Program();
    char path[512];
    char error[256];
    // The registered path is that of the running executable, so the program has to be installed
    // from the place where it will stay.
    if (GetModuleFileName(nullptr, path, sizeof path) == 0) {
        std::printf("Unable to install %s - %s\n", p.displayName, FormatLastError(error, sizeof error));
        std::fflush(stdout);
        return;
    }
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        Print("OpenSCManager failed - %s\n", FormatLastError(error, sizeof error));
        return;
    }
    // SERVICE_DEMAND_START leaves the service to be started by request, not at boot.
    SC_HANDLE service = CreateService(manager, p.serviceName, p.displayName, SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path,
                                      nullptr, nullptr, "", nullptr, nullptr);
    if (service) {
        Print("%s installed.\n", p.displayName);
        CloseServiceHandle(service);
    } else {
        Print("CreateService failed - %s\n", FormatLastError(error, sizeof error));
    }
    CloseServiceHandle(manager);
}

void RemoveService()
{
    const ServiceProgram& p = host::Program();
    char error[256];
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        Print("OpenSCManager failed - %s\n", FormatLastError(error, sizeof error));
        return;
    }
    SC_HANDLE service = OpenService(manager, p.serviceName, SERVICE_ALL_ACCESS);
    if (!service) {
        Print("OpenService failed - %s\n", FormatLastError(error, sizeof error));
        // The manager is already open here, so this early return has to close it as well.
        CloseServiceHandle(manager);
        return;
    }
    SERVICE_STATUS status{};
    // The control is refused when the service is not running; the wait is then skipped and the
    // deletion follows directly.
    if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        Print("Stopping %s.", p.displayName);
        sleep(1);
        // Polls once a second for as long as the state is SERVICE_STOP_PENDING; any other state or
        // a failed query ends the wait.
        while (QueryServiceStatus(service, &status)) {
            if (status.dwCurrentState != SERVICE_STOP_PENDING) {
                break;
            }
            Print("%s", ".");
            sleep(1);
        }
        if (status.dwCurrentState == SERVICE_STOPPED) {
            Print("\n%s stopped.\n", p.displayName);
        } else {
            Print("\n%s failed to stop.\n", p.displayName);
        }
    }
    if (DeleteService(service)) {
        Print("%s removed.\n", p.displayName);
    } else {
        Print("DeleteService failed - %s\n", FormatLastError(error, sizeof error));
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}
