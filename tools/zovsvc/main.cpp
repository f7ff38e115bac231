// zovsvc: the service manager tool of the layer, for administrators, scripts
// and the machine's start-up unit.
//   zovsvc list | query NAME | start NAME | stop NAME | delete NAME | boot | shutdown
// start and stop wait for the service to settle; usage errors exit 2, failed
// operations 1 with the code named.
#include "platform/base/errortext.h"
#include "platform/base/lasterror.h"
#include "platform/service/service.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Controls the services of the layer from the command line, one command per run. main checks the
// command and its argument count before opening anything; each command then opens the manager, and
// a named service, through Open. Starting and stopping are requests that return early, so
// WaitWhile polls the status until the service leaves its pending state, and StartOne and
// WaitStopped turn the result into a message. Failures are printed where they occur and passed up
// as an exit code, so callers return it without printing again.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// A pending state that shows no progress for this long counts as hung.
constexpr auto kNoProgress = std::chrono::seconds(30);

// A null problem leaves out the first line and prints just the usage text.
int Usage(const char* problem)
{
    if (problem) {
        std::fprintf(stderr, "zovsvc: %s\n", problem);
    }
    std::fprintf(stderr,
                 "usage: zovsvc list | query NAME | start NAME | stop NAME | delete NAME | boot | shutdown\n");
    return kExitUsage;
}

std::string ErrorText(DWORD code)
{
    // System messages end in a line break, which is stripped so that the code number can follow on
    // the same line. A code without a text still shows its number.
    const char* text = SystemMessageText(code);
    std::string s = text ? text : "Unknown error.";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s + " (" + std::to_string(code) + ")";
}

// Takes the code as a parameter, so callers read GetLastError before the output below can change
// it.
int Failed(const std::string& what, DWORD code)
{
    std::fprintf(stderr, "zovsvc: %s failed: %s\n", what.c_str(), ErrorText(code).c_str());
    return kExitFailed;
}

// The words that "list" and "query" print. An unknown number still gives a text, so the result can
// go straight to printf.
const char* StateName(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
    }
}

const char* StartTypeName(DWORD type)
{
    switch (type) {
    case SERVICE_AUTO_START: return "auto";
    case SERVICE_DEMAND_START: return "demand";
    case SERVICE_DISABLED: return "disabled";
    default: return "unknown";
    }
}

// On failure the reason stays in GetLastError for the caller to report.
bool Query(SC_HANDLE service, SERVICE_STATUS_PROCESS* status)
{
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status), sizeof *status,
                                &needed) != FALSE;
}

// Waits while the service stays in `pending`; the wait ends early when the
// service shows no progress (state and check point unchanged) for a while.
bool WaitWhile(SC_HANDLE service, DWORD pending, SERVICE_STATUS_PROCESS* status)
{
    auto lastProgress = std::chrono::steady_clock::now();
    // A start value a service is unlikely to report, so the first poll normally counts as progress
    // and starts the time limit there.
    DWORD lastCheck = 0xFFFFFFFF;
    for (;;) {
        // On a true return status holds the state that ended the wait, and callers decide from it
        // without asking again. A state other than the pending one counts as an end, so a true
        // return does not by itself mean success.
        if (!Query(service, status)) {
            return false;
        }
        if (status->dwCurrentState != pending) {
            return true;
        }
        auto now = std::chrono::steady_clock::now();
        // Any change of the check point counts, not just a rise, and restarts the time limit. A
        // slow service can thus take as long as it likes while it keeps reporting.
        if (status->dwCheckPoint != lastCheck) {
            lastCheck = status->dwCheckPoint;
            lastProgress = now;
        }
        // Twice the service's own hint, but at least 30 seconds: a hint of 5000 ms gives 30 s, one
        // of 20000 ms gives 40 s. It is worked out on each poll, since the hint may change along
        // the way.
        auto allowed = std::max<std::chrono::milliseconds>(kNoProgress, std::chrono::milliseconds(status->dwWaitHint * 2));
        if (now - lastProgress > allowed) {
            // Sets the code by hand because the queries themselves succeeded; callers report
            // GetLastError for both kinds of failure.
            SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Owns both handles and closes them on every return path, the service before its manager. Pass it
// by pointer: a copy would close the same handles a second time.
struct Handles {
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    ~Handles()
    {
        if (service) CloseServiceHandle(service);
        if (manager) CloseServiceHandle(manager);
    }
};

// Opens the manager and `name`: 0, or the exit code once the failure is
// printed.
int Open(const char* name, DWORD managerAccess, DWORD serviceAccess, Handles* h)
{
    // Stored in h at once, so the manager is closed by the destructor even if opening the service
    // fails below.
    h->manager = OpenSCManager(nullptr, nullptr, managerAccess);
    if (!h->manager) {
        return Failed("OpenSCManager", GetLastError());
    }
    // A null name opens the manager alone, for commands that walk through all services.
    if (name) {
        h->service = OpenService(h->manager, name, serviceAccess);
        if (!h->service) {
            return Failed(std::string("OpenService ") + name, GetLastError());
        }
    }
    return 0;
}

// Opens the manager to enumerate and lists the installed services: 0, or
// the exit code once the failure is printed.
int OpenAndList(Handles* h, std::vector<std::string>* names)
{
    int rc = Open(nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE, 0, h);
    if (rc == 0 && !EnumServiceNames(h->manager, names)) {
        rc = Failed("EnumServiceNames", GetLastError());
    }
    return rc;
}

int CmdList()
{
    Handles h;
    std::vector<std::string> names;
    if (int rc = OpenAndList(&h, &names)) {
        return rc;
    }
    for (const std::string& name : names) {
        // This handle is not held by Handles, so it is closed by hand before the next round.
        SC_HANDLE s = OpenService(h.manager, name.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
        if (!s) {
            continue;   // deleted meanwhile
        }
        SERVICE_STATUS_PROCESS st{};
        ServiceConfigInfo config;
        // A service that vanishes between opening and querying is left out, like one that could
        // not be opened, and the listing still exits 0.
        bool ok = Query(s, &st) && QueryServiceConfigInfo(s, &config);
        CloseServiceHandle(s);
        if (ok) {
            std::printf("%s\t%s\t%s\n", name.c_str(), StateName(st.dwCurrentState), config.displayName.c_str());
        }
    }
    return 0;
}

int CmdQuery(const char* name)
{
    Handles h;
    if (int rc = Open(name, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, &h)) {
        return rc;
    }
    SERVICE_STATUS_PROCESS st{};
    ServiceConfigInfo config;
    // Both queries come before the first output line, so a failure leaves no partial listing on
    // standard output.
    if (!Query(h.service, &st)) {
        return Failed("QueryServiceStatus", GetLastError());
    }
    if (!QueryServiceConfigInfo(h.service, &config)) {
        return Failed("QueryServiceConfig", GetLastError());
    }
    std::printf("name: %s\n", config.name.c_str());
    std::printf("display_name: %s\n", config.displayName.c_str());
    std::printf("state: %lu %s\n", static_cast<unsigned long>(st.dwCurrentState), StateName(st.dwCurrentState));
    std::printf("win32_exit_code: %lu\n", static_cast<unsigned long>(st.dwWin32ExitCode));
    std::printf("service_exit_code: %lu\n", static_cast<unsigned long>(st.dwServiceSpecificExitCode));
    std::printf("check_point: %lu\n", static_cast<unsigned long>(st.dwCheckPoint));
    std::printf("wait_hint: %lu\n", static_cast<unsigned long>(st.dwWaitHint));
    std::printf("pid: %lu\n", static_cast<unsigned long>(st.dwProcessId));
    std::printf("start_type: %s\n", StartTypeName(config.startType));
    std::printf("image_path: %s\n", config.imagePath.c_str());
    // Printed just when the mark is set; a script has to test for the line, not for a "no".
    if (config.markedForDelete) {
        std::printf("marked_for_delete: yes\n");
    }
    return 0;
}

// Starts an opened service and waits until it left START_PENDING.
int StartOne(SC_HANDLE service, const std::string& name)
{
    // Success means the start was accepted, not that the service runs; the wait below finds that
    // out.
    if (!StartService(service, 0, nullptr)) {
        return Failed("start " + name, GetLastError());
    }
    SERVICE_STATUS_PROCESS st{};
    if (!WaitWhile(service, SERVICE_START_PENDING, &st)) {
        return Failed("start " + name, GetLastError());
    }
    // Leaving START_PENDING for STOPPED means that the service gave up. The reason is the exit
    // code it reported, not GetLastError, because the calls here succeeded.
    if (st.dwCurrentState == SERVICE_STOPPED) {
        std::fprintf(stderr, "zovsvc: %s stopped while starting: %s\n", name.c_str(),
                     ErrorText(st.dwWin32ExitCode).c_str());
        return kExitFailed;
    }
    // A service that is already in another state, such as PAUSED, still counts as started; its
    // state name is then printed in place of "started".
    std::printf("%s %s.\n", name.c_str(), st.dwCurrentState == SERVICE_RUNNING ? "started" : StateName(st.dwCurrentState));
    return 0;
}

int CmdStart(const char* name)
{
    Handles h;
    if (int rc = Open(name, SC_MANAGER_CONNECT, SERVICE_START | SERVICE_QUERY_STATUS, &h)) {
        return rc;
    }
    return StartOne(h.service, name);
}

// Needs a stop control sent beforehand, as it sends none itself. It handles two kinds of delay:
// WaitWhile covers STOP_PENDING with its own progress limit, and the loop here covers a service
// that has not yet entered that state.
int WaitStopped(SC_HANDLE service, const std::string& name)
{
    SERVICE_STATUS_PROCESS st{};
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Returns at once when the service is not in STOP_PENDING, so without the sleep at the end
        // of the loop this would spin.
        if (!WaitWhile(service, SERVICE_STOP_PENDING, &st)) {
            return Failed("stop " + name, GetLastError());
        }
        if (st.dwCurrentState == SERVICE_STOPPED) {
            std::printf("%s stopped.\n", name.c_str());
            return 0;
        }
        // Still RUNNING: the stop was taken but not yet answered.
        if (std::chrono::steady_clock::now() - start > kNoProgress) {
            return Failed("stop " + name, ERROR_SERVICE_REQUEST_TIMEOUT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int CmdStop(const char* name)
{
    Handles h;
    if (int rc = Open(name, SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS, &h)) {
        return rc;
    }
    SERVICE_STATUS status{};
    // Stopping a service that does not run fails here and exits 1, unlike in shutdown, which
    // passes over it.
    if (!ControlService(h.service, SERVICE_CONTROL_STOP, &status)) {
        return Failed(std::string("stop ") + name, GetLastError());
    }
    return WaitStopped(h.service, name);
}

int CmdDelete(const char* name)
{
    Handles h;
    if (int rc = Open(name, SC_MANAGER_CONNECT, DELETE | SERVICE_QUERY_STATUS, &h)) {
        return rc;
    }
    if (!DeleteService(h.service)) {
        return Failed(std::string("delete ") + name, GetLastError());
    }
    SERVICE_STATUS_PROCESS st{};
    // Deleting marks the service, and one that is still active stays until it stops. The state
    // after the call therefore picks the message; the exit code is 0 in both cases.
    if (Query(h.service, &st) && st.dwCurrentState != SERVICE_STOPPED) {
        std::printf("%s marked for deletion; it goes when it stops.\n", name);
    } else {
        std::printf("%s deleted.\n", name);
    }
    return 0;
}

// boot: every automatic service that is stopped; shutdown: every service
// that runs, all stop controls first, then the waits.
int CmdAll(bool boot)
{
    Handles h;
    std::vector<std::string> names;
    if (int rc = OpenAndList(&h, &names)) {
        return rc;
    }
    // One bad service must not keep the others from starting or stopping, so failures are noted
    // here and the loop goes on. A later success does not reset it.
    int result = 0;
    // Owns the handles put into it until the second loop closes them.
    std::vector<std::pair<SC_HANDLE, std::string>> stopping;
    for (const std::string& name : names) {
        SC_HANDLE s = OpenService(h.manager, name.c_str(), SERVICE_ALL_ACCESS);
        if (!s) {
            result = Failed("OpenService " + name, GetLastError());
            continue;
        }
        SERVICE_STATUS_PROCESS st{};
        ServiceConfigInfo config;
        if (!Query(s, &st) || !QueryServiceConfigInfo(s, &config)) {
            result = Failed("query " + name, GetLastError());
        } else if (boot) {
            // StartOne runs just for automatic services that are stopped, and waits for each
            // before the next. Boot is therefore sequential, in the order of the listing, and a
            // second boot leaves running services alone.
            if (config.startType == SERVICE_AUTO_START && st.dwCurrentState == SERVICE_STOPPED &&
                StartOne(s, name) != 0) {
                result = kExitFailed;
            }
        } else if (st.dwCurrentState != SERVICE_STOPPED) {
            SERVICE_STATUS status{};
            // Sending all the stops before waiting lets the services shut down side by side: three
            // that need 10 seconds each take about 10, not 30.
            if (ControlService(s, SERVICE_CONTROL_STOP, &status) || GetLastError() == ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
                // A service still starting takes the stop once it runs.
                stopping.emplace_back(s, name);
                // Skips the close at the end of the loop, because the handle now belongs to the
                // list and is still needed for the wait.
                continue;
            }
            // The service may have stopped by itself between the query and the control; that is
            // the wanted result, not a failure.
            if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
                result = Failed("stop " + name, GetLastError());
            }
        }
        CloseServiceHandle(s);
    }
    for (auto& [s, name] : stopping) {
        SERVICE_STATUS_PROCESS st{};
        // A service that refused the first stop because it was starting gets a second one here,
        // once it has left START_PENDING. For the others this wait returns at once.
        if (WaitWhile(s, SERVICE_START_PENDING, &st) && st.dwCurrentState != SERVICE_STOPPED) {
            SERVICE_STATUS status{};
            // The result is ignored: a service already stopping may refuse a second stop, and
            // WaitStopped decides whether it really stopped.
            ControlService(s, SERVICE_CONTROL_STOP, &status);
        }
        // Also runs when the wait above failed, so a service that hangs while starting is still
        // reported and its handle closed.
        if (WaitStopped(s, name) != 0) {
            result = kExitFailed;
        }
        CloseServiceHandle(s);
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return Usage("missing command");
    }
    std::string cmd = argv[1];
    // The two groups differ in the number of arguments they take. A command missing from both is
    // refused below before any count is checked.
    bool needsName = cmd == "query" || cmd == "start" || cmd == "stop" || cmd == "delete";
    bool noName = cmd == "list" || cmd == "boot" || cmd == "shutdown";
    if (!needsName && !noName) {
        return Usage(("unknown command \"" + cmd + "\"").c_str());
    }
    if (needsName && argc != 3) {
        return Usage(argc < 3 ? "missing service name" : "too many arguments");
    }
    if (noName && argc != 2) {
        return Usage("too many arguments");
    }
    // Open checks for a null name alone, so an empty one is caught here as a usage error with exit
    // 2.
    if (needsName && argv[2][0] == '\0') {
        return Usage("empty service name");
    }
    if (cmd == "list") return CmdList();
    if (cmd == "query") return CmdQuery(argv[2]);
    if (cmd == "start") return CmdStart(argv[2]);
    if (cmd == "stop") return CmdStop(argv[2]);
    if (cmd == "delete") return CmdDelete(argv[2]);
    // Just "boot" and "shutdown" are left at this point, so anything that is not boot means
    // shutdown. A new command without a name needs its own line above this one, or it would stop
    // every service.
    return CmdAll(cmd == "boot");
}
