// Service control of the control panel: registration, start, stop and
// removal of the four row services, with the panel's messages.
#include "control/core/servicecontrol.h"

#include "common/winaccount/messageport.h"
#include "platform/base/asciicase.h"
#include "platform/service/service.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

const ServiceRow kRows[kServiceRows] = {
    {"ZOVRS", "ZOV SMTP Receiver", "zovrs", {"SMTPSVC", "SMTPRCV"}, "SMTPRCV", 25},
    {"ZOVDS", "ZOV SMTP Delivry Agent", "zovds", {"SMTPDLV", nullptr}, "SMTPDLV", 25},
    {"ZOVPOP3D", "ZOV POP3 Server", "zovpop3d", {"POP3D", nullptr}, "POP3D", 110},
    {"ZOVIMAP4D", "ZOV IMAP4rev1 Server", "zovimap4d", {nullptr, nullptr}, nullptr, 143},
};

constexpr auto kPendingCap = std::chrono::seconds(30);
// A pending status without a hint still gets this long to move on.
constexpr auto kLeastHint = std::chrono::seconds(1);

// Messages only for the suite's own services: the legacy names are stopped
// silently.
bool OwnService(const char* name)
{
    for (const ServiceRow& r : kRows) {
        if (EqualsNoCase(name, r.service)) {
            return true;
        }
    }
    return false;
}

void Box(const std::string& text) { ManagerMessageBox(text, "", MB_OK | MB_ICONEXCLAMATION); }

void OwnBox(const char* name, const char* text)
{
    if (OwnService(name)) {
        Box(text);
    }
}

std::string WithPath(const char* format, const std::string& path)
{
    std::string text = format;
    text.replace(text.find("%s"), 2, path);
    return text;
}

class Handle {
public:
    explicit Handle(SC_HANDLE h = nullptr) : h_(h) {}
    ~Handle()
    {
        if (h_) {
            CloseServiceHandle(h_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

SC_HANDLE OpenManager() { return OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS); }

bool Pending(DWORD state) { return state != SERVICE_STOPPED && state != SERVICE_RUNNING && state != SERVICE_PAUSED; }

// The current state, 0 when it cannot be queried.
DWORD CurrentState(SC_HANDLE service)
{
    SERVICE_STATUS st{};
    return QueryServiceStatus(service, &st) ? st.dwCurrentState : 0;
}

// Polls while the service is pending, for as long as its wait hint allows
// without progress and never beyond the cap.
void WaitWhilePending(SC_HANDLE service)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastProgress = start;
    DWORD lastState = 0;
    DWORD lastCheck = 0xFFFFFFFF;
    for (;;) {
        SERVICE_STATUS st{};
        if (!QueryServiceStatus(service, &st) || !Pending(st.dwCurrentState)) {
            return;
        }
        const auto now = Clock::now();
        if (st.dwCurrentState != lastState || st.dwCheckPoint != lastCheck) {
            lastState = st.dwCurrentState;
            lastCheck = st.dwCheckPoint;
            lastProgress = now;
        }
        auto hint = std::clamp<Clock::duration>(std::chrono::milliseconds(st.dwWaitHint), kLeastHint, kPendingCap);
        if (now - lastProgress > hint || now - start > kPendingCap) {
            return;
        }
        std::this_thread::sleep_for(std::clamp<Clock::duration>(hint / 10, std::chrono::milliseconds(20),
                                                                std::chrono::milliseconds(250)));
    }
}

void SetDemandStart(SC_HANDLE manager, const char* name)
{
    Handle service(OpenService(manager, name, SERVICE_ALL_ACCESS));
    if (service) {
        ChangeServiceConfig(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

// Creates the row's service with the registration parameters.
bool CreateRowService(SC_HANDLE manager, int row, const std::string& path)
{
    const ServiceRow& r = kRows[row];
    Handle created(CreateService(manager, r.service, r.displayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, "",
                                 nullptr, nullptr));
    return static_cast<bool>(created);
}

} // namespace

const ServiceRow& ServiceRowAt(int row) { return kRows[row]; }

std::string ServiceProgramPath(const std::string& programDir, int row)
{
    // The service manager runs ImagePath from "/": it must be absolute.
    std::error_code ec;
    std::string path = programDir.empty() || programDir[0] == '/'
                           ? programDir
                           : std::filesystem::absolute(programDir, ec).string();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + kRows[row].program;
}

int ServiceControl::QueryState(const char* name) const
{
    Handle manager(OpenManager());
    if (!manager) {
        return kServiceAbsent;
    }
    Handle service(OpenService(manager.get(), name, SERVICE_ALL_ACCESS));
    if (!service) {
        return kServiceAbsent;
    }
    switch (CurrentState(service.get())) {
    case SERVICE_STOPPED: return kServiceStopped;
    case SERVICE_RUNNING: return kServiceRunning;
    default: return kServiceAbsent;
    }
}

int ServiceControl::StartServiceByName(int, const char* name)
{
    Handle manager(OpenManager());
    if (manager) {
        Handle service(OpenService(manager.get(), name, SERVICE_ALL_ACCESS));
        if (!service) {
            OwnBox(name, "It wasn't possible to begin\nbecause service wasn't incorporated.");
        } else if (CurrentState(service.get()) == SERVICE_STOPPED) {
            bool begun = StartService(service.get(), 0, nullptr) != FALSE;
            if (begun) {
                WaitWhilePending(service.get());
                // A service that ended while starting did not begin.
                begun = CurrentState(service.get()) != SERVICE_STOPPED;
            }
            OwnBox(name, begun ? "Service was begun." : "The service could not begin.");
        }
    }
    return QueryState(name);
}

int ServiceControl::StopServiceByName(int, const char* name)
{
    Handle manager(OpenManager());
    if (manager) {
        Handle service(OpenService(manager.get(), name, SERVICE_ALL_ACCESS));
        if (!service) {
            OwnBox(name, "Service isn't inserted.");
        } else if (CurrentState(service.get()) == SERVICE_RUNNING) {
            SERVICE_STATUS st{};
            bool stopped = ControlService(service.get(), SERVICE_CONTROL_STOP, &st) != FALSE;
            if (stopped) {
                WaitWhilePending(service.get());
            }
            OwnBox(name, stopped ? "Service was stopped." : "The service could not stop.");
        }
    }
    return QueryState(name);
}

int ServiceControl::RemoveServiceByName(int, const char* name)
{
    Handle manager(OpenManager());
    if (manager) {
        Handle service(OpenService(manager.get(), name, SERVICE_ALL_ACCESS));
        if (!service) {
            OwnBox(name, "It wasn't possible to delete\nbecause service wasn't incorporated.");
        } else {
            bool tried = false;
            bool deleted = false;
            SERVICE_STATUS st{};
            switch (CurrentState(service.get())) {
            case SERVICE_STOPPED:
                tried = true;
                deleted = DeleteService(service.get()) != FALSE;
                break;
            case SERVICE_RUNNING:
                // Deleted while it stops: its keys go when its process ends.
                if (ControlService(service.get(), SERVICE_CONTROL_STOP, &st)) {
                    tried = true;
                    deleted = DeleteService(service.get()) != FALSE;
                    if (deleted) {
                        WaitWhilePending(service.get());
                    }
                }
                break;
            default:
                break;
            }
            OwnBox(name, deleted ? "It deleted incorporated service."
                         : tried ? "The service could not be deleted."
                                 : "It wasn't possible to delete because the service could not stop.");
        }
    }
    return QueryState(name);
}

int ServiceControl::InstallServiceEntry(int row, const char* name)
{
    std::string path = ServiceProgramPath(programDir_, row);
    Handle manager(OpenManager());
    if (manager) {
        Handle existing(OpenService(manager.get(), name, SERVICE_ALL_ACCESS));
        if (existing) {
            OwnBox(name, WithPath("Service is already inserted.(%s) ", path).c_str());
        } else {
            bool created = CreateRowService(manager.get(), row, path);
            OwnBox(name, WithPath(created ? "Service was inserted.(%s) " : "Service wasn't inserted.(%s) ", path).c_str());
        }
    }
    return QueryState(name);
}

int ServiceControl::StartOrAdd(int row)
{
    const ServiceRow& r = kRows[row];
    for (const char* first : r.stoppedFirst) {
        if (first) {
            StopServiceByName(row, first);
        }
    }
    if (QueryState(r.service) == kServiceAbsent) {
        return InstallServiceEntry(row, r.service);
    }
    return StartServiceByName(row, r.service);
}

void ServiceControl::RegisterAllServices()
{
    std::string paths[kServiceRows];
    for (int row = 0; row < kServiceRows; ++row) {
        paths[row] = ServiceProgramPath(programDir_, row);
    }
    Handle manager(OpenManager());
    if (!manager) {
        return;
    }
    SetDemandStart(manager.get(), "SMTPSVC");
    for (int row = 0; row < kServiceRows; ++row) {
        const ServiceRow& r = kRows[row];
        Handle existing(OpenService(manager.get(), r.service, SERVICE_ALL_ACCESS));
        if (existing) {
            Box(WithPath("Service is already inserted.(%s) ", paths[row]));
        } else if (CreateRowService(manager.get(), row, paths[row])) {
            Box(WithPath("Service was inserted.(%s) ", paths[row]));
            if (r.legacy) {
                SetDemandStart(manager.get(), r.legacy);
            }
        } else {
            Box(WithPath("Service wasn't inserted.(%s) ", paths[row]));
        }
    }
}

void RegisterAllServices(const std::string& programDir) { ServiceControl(programDir).RegisterAllServices(); }
