// Manager side of the service layer: handles, the database calls, start,
// control and status queries (see service.h).
#include "platform/base/lasterror.h"
#include "platform/base/root.h"
#include "platform/service/launch.h"
#include "platform/service/service.h"
#include "platform/service/svcdb.h"
#include "platform/service/svcstate.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

// Implements the manager calls on top of registry keys, status records and signals. A handle holds
// only a flag, the rights asked for and a service name, so a call looks up the service's state
// afresh instead of trusting what was true at open. A caller opens the manager, gets a service
// handle from OpenService or CreateService, works with it and ends with CloseServiceHandle.
// StartService launches the program and waits for the status record its dispatcher writes;
// ControlService sends SIGTERM and waits for that record to change. Starts and deletions of one
// service are serialised by a StartLock on its name, and failures leave their reason in the last
// error.
struct ScHandle {
    // Tells the two kinds of handle apart: service calls refuse a handle with this set, and
    // opening, creating and enumerating refuse one without it.
    bool manager = false;
    // The rights as requested at open. Later calls test these bits, so a right left out then stays
    // missing until a new handle is opened.
    DWORD access = 0;
    std::string name;   // the service key's stored spelling
};

namespace {

constexpr DWORD kStandardWrite = 0x00010000 | 0x00040000 | 0x00080000;   // DELETE, WRITE_DAC, WRITE_OWNER
// A single one of these bits in the requested access makes OpenSCManager demand a writable system
// hive; a request without them opens for readers too.
constexpr DWORD kManagerWriteRights =
    SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK | SC_MANAGER_MODIFY_BOOT_CONFIG | kStandardWrite;
// The same test for OpenService. SERVICE_START and SERVICE_STOP count as writes here, although
// neither is a change to the configuration.
constexpr DWORD kServiceWriteRights = SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP |
                                      SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL | kStandardWrite;
// Limits the wait for a new process's first status record. Start and delete wait for the StartLock
// 10000 ms longer, 40000 in all, because the holder may first spend up to 10000 ms waiting for an
// old process to end.
constexpr int kStartTimeoutMs = 30000;
constexpr int kControlTimeoutMs = 30000;

// Lets a BOOL function set the error and return in one statement. Functions that return a handle
// set the error themselves and return nullptr.
BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Gate for calls on a service handle: returns the handle if it is a service's and carries the
// right, else nullptr with the last error already set, so callers just return FALSE.
ScHandle* ServiceHandle(SC_HANDLE h, DWORD right)
{
    if (!h || h->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // All bits of the right must be present, not just one: access 0x10 against a right of 0x30
    // leaves 0x10 and is denied. A right of 0 would pass with any access.
    if ((h->access & right) != right) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return h;
}

std::string StoredSpelling(const std::string& name)
{
    std::vector<std::string> keys;
    if (svc::ListServiceKeys(&keys) == ERROR_SUCCESS) {
        for (const std::string& k : keys) {
            if (EqualsNoCase(k, name)) {
                return k;
            }
        }
    }
    return name;
}

// ImagePath as stored may be quoted and may start with %SystemRoot%.
std::string ExpandImagePath(std::string path)
{
    if (path.size() >= 2 && path.front() == '"') {
        size_t end = path.find('"', 1);
        path = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    static const std::string kRootVar = "%SystemRoot%";
    if (path.size() >= kRootVar.size() && EqualsNoCase(path.substr(0, kRootVar.size()), kRootVar)) {
        path = ZovRoot() + path.substr(kRootVar.size());
    }
    return path;
}

bool ValidStartType(DWORD t) { return t == SERVICE_AUTO_START || t == SERVICE_DEMAND_START || t == SERVICE_DISABLED; }
// DWORD is unsigned, so the upper bound is the whole check.
bool ValidErrorControl(DWORD e) { return e <= SERVICE_ERROR_CRITICAL; }

// "a\0b\0\0" lists of dependencies as REG_MULTI_SZ data (entries joined by
// NUL, none after the last); empty when the list is empty.
std::string DependencyData(const char* deps)
{
    std::string out;
    // Each step skips an entry and its NUL, and the empty entry ends the loop, so the caller's
    // list must end in two NULs. "a\0b\0\0" gives the three bytes a, NUL, b; a null pointer gives
    // an empty string.
    for (const char* p = deps; p && *p; p += std::strlen(p) + 1) {
        if (!out.empty()) {
            out += '\0';
        }
        out += p;
    }
    return out;
}

LONG WriteDependencies(HKEY key, const char* deps)
{
    std::string data = DependencyData(deps);
    if (data.empty()) {
        // An empty list is stored as no value at all. A value that was never there counts as
        // success, so clearing the dependencies twice is no error.
        LONG rc = RegDeleteValue(key, "DependOnService");
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    return RegSetValueEx(key, "DependOnService", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                         static_cast<DWORD>(data.size()));
}

void FillStatus(const SERVICE_STATUS_PROCESS& s, SERVICE_STATUS* out)
{
    // The output is optional for callers of ControlService. The process id has no place in
    // SERVICE_STATUS and is left out.
    if (out) {
        *out = SERVICE_STATUS{s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode,
                              s.dwServiceSpecificExitCode, s.dwCheckPoint, s.dwWaitHint};
    }
}

} // namespace

SC_HANDLE OpenSCManager(const char* machine, const char* database, DWORD access)
{
    if (machine && *machine) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (database && *database && !EqualsNoCase(database, "ServicesActive")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((access & kManagerWriteRights) && !svc::CanWriteSystemHive()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, svc::kServicesKey, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        SetLastError(static_cast<DWORD>(rc));
        return nullptr;
    }
    if (key) {
        RegCloseKey(key);
    }
    return new ScHandle{true, access, {}};
}

SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, DWORD access)
{
    if (!manager || !manager->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!svc::ValidServiceName(serviceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // Comes before the existence check, so a service whose deletion has become due is reported as
    // gone rather than opened.
    if (svc::ReapIfDeleted(serviceName)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    LONG rc = svc::ServiceExists(serviceName);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return nullptr;
    }
    // Tested after existence, so a caller without write access still learns that a service does
    // not exist instead of being told access is denied.
    if ((access & kServiceWriteRights) && !svc::CanWriteSystemHive()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return new ScHandle{false, access, StoredSpelling(serviceName)};
}

SC_HANDLE CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName, DWORD access,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPathName,
                        const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const char* serviceStartName, const char* password)
{
    if (!manager || !manager->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(manager->access & SC_MANAGER_CREATE_SERVICE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!svc::ValidServiceName(serviceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // Only own-process services are supported, and a display name may have up to 256 bytes.
    // Everything is checked before the registry is touched.
    if (!binaryPathName || !*binaryPathName || serviceType != SERVICE_WIN32_OWN_PROCESS ||
        !ValidStartType(startType) || !ValidErrorControl(errorControl) ||
        (displayName && std::strlen(displayName) > 256)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Clears away a deleted service of this name whose end was still to be recorded, so the name
    // can be used again. The result is not needed, as the next check decides.
    svc::ReapIfDeleted(serviceName);
    if (svc::ServiceExists(serviceName) == ERROR_SUCCESS) {
        // A marked service still occupies its name until it ends, and the caller is told which of
        // the two cases blocks the creation.
        SetLastError(svc::MarkedForDelete(serviceName) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    std::string path = std::string(svc::kServicesKey) + "\\" + serviceName;
    LONG rc;
    {
        // The block keeps the batch's life short: every value is written and the key closed before
        // Commit, which is reached only if each write succeeded. A new value must keep the rc
        // chain, or a failed write would be committed as if complete.
        RegBatch batch(svc::kServicesKey);
        HKEY key = nullptr;
        DWORD disposition = 0;
        rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition);
        if (rc == ERROR_SUCCESS) {
            const char* account = (serviceStartName && *serviceStartName) ? serviceStartName : "LocalSystem";
            // StartService and QueryServiceConfigInfo take a key without a readable Type for
            // something other than a service.
            rc = svc::WriteDword(key, "Type", serviceType);
            if (rc == ERROR_SUCCESS) rc = svc::WriteDword(key, "Start", startType);
            if (rc == ERROR_SUCCESS) rc = svc::WriteDword(key, "ErrorControl", errorControl);
            if (rc == ERROR_SUCCESS) rc = svc::WriteString(key, "ImagePath", REG_EXPAND_SZ, binaryPathName);
            // Null falls back to the service name, while an empty string is stored as given.
            if (rc == ERROR_SUCCESS)
                rc = svc::WriteString(key, "DisplayName", REG_SZ, displayName ? displayName : serviceName);
            if (rc == ERROR_SUCCESS) rc = svc::WriteString(key, "ObjectName", REG_SZ, account);
            if (rc == ERROR_SUCCESS && loadOrderGroup && *loadOrderGroup)
                rc = svc::WriteString(key, "Group", REG_SZ, loadOrderGroup);
            if (rc == ERROR_SUCCESS && dependencies && *dependencies) rc = WriteDependencies(key, dependencies);
            RegCloseKey(key);
        }
        if (rc == ERROR_SUCCESS) {
            rc = batch.Commit();
        }
    }
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return nullptr;
    }
    if (tagId) {
        *tagId = 0;
    }
    (void)password;   // never stored: services run as whoever starts them
    // A record left by an earlier service of this name must not be read as the status of the new
    // one.
    svc::RemoveStatusRecord(serviceName);
    return new ScHandle{false, access, StoredSpelling(serviceName)};
}

// Removes a stopped service at once; a running one is only marked, and its own dispatcher removes
// it when the service's main routine has returned.
BOOL DeleteService(SC_HANDLE service)
{
    ScHandle* h = ServiceHandle(service, DELETE);
    if (!h) {
        return FALSE;
    }
    // Serialised with starts, so a service being launched counts as running.
    svc::StartLock lock(h->name, kStartTimeoutMs + 10000);
    if (!lock.Held()) {
        return Fail(lock.Error());
    }
    // Checked again under the lock, because another caller may have deleted the service since the
    // handle was opened or while this call waited.
    LONG rc = svc::ServiceExists(h->name);
    if (rc != ERROR_SUCCESS) {
        return Fail(static_cast<DWORD>(rc));
    }
    if (svc::MarkedForDelete(h->name)) {
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    if (svc::EffectiveStatus(h->name).dwCurrentState == SERVICE_STOPPED) {
        rc = svc::RemoveService(h->name);
        return rc == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(rc));
    }
    HKEY key = nullptr;
    rc = svc::OpenServiceKey(h->name, KEY_ALL_ACCESS, &key);
    if (rc == ERROR_SUCCESS) {
        // From now on starts and configuration changes are refused with
        // ERROR_SERVICE_MARKED_FOR_DELETE, while the running process can still be stopped and
        // queried.
        rc = svc::WriteDword(key, svc::kDeleteFlag, 1);
        RegCloseKey(key);
    }
    return rc == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(rc));
}

// Starts the program and returns TRUE once the new process has published a status record. That
// first record normally says START_PENDING, so callers who need a running service must go on
// querying.
BOOL StartService(SC_HANDLE service, DWORD numArgs, const char** args)
{
    ScHandle* h = ServiceHandle(service, SERVICE_START);
    if (!h) {
        return FALSE;
    }
    // The dispatcher hands the main routine nothing but the service name, so arguments are refused
    // rather than dropped.
    if (numArgs != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    svc::StartLock lock(h->name, kStartTimeoutMs + 10000);
    if (!lock.Held()) {
        return Fail(lock.Error());
    }
    HKEY key = nullptr;
    LONG rc = svc::OpenServiceKey(h->name, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        return Fail(rc == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : static_cast<DWORD>(rc));
    }
    // A missing Start value leaves the default, and the service counts as startable on demand.
    DWORD type = 0, start = SERVICE_DEMAND_START, flag = 0;
    std::string image;
    bool isService = svc::ReadDword(key, "Type", &type);
    svc::ReadDword(key, "Start", &start);
    bool marked = svc::ReadDword(key, svc::kDeleteFlag, &flag) && flag != 0;
    svc::ReadString(key, "ImagePath", &image);
    // Everything needed has been copied out, so no key stays open during the waits below, which
    // can last many seconds.
    RegCloseKey(key);
    if (!isService) {
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    if (marked) {
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    if (start == SERVICE_DISABLED) {
        return Fail(ERROR_SERVICE_DISABLED);
    }
    if (svc::EffectiveStatus(h->name).dwCurrentState != SERVICE_STOPPED) {
        return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    }
    // A service that reported STOPPED may still be ending: give it time to go.
    for (int waited = 0; svc::LockHeld(h->name); waited += 20) {
        // The process's service lock outlives its STOPPED report until the dispatcher returns. The
        // wait allows 500 sleeps of 20 ms before it gives up.
        if (waited >= 10000) {
            return Fail(ERROR_SERVICE_ALREADY_RUNNING);
        }
        svc::SleepMs(20);
    }
    // Must come after the old process has gone and before the launch: any later, it could delete
    // the new process's first record; left out, an old record with a reused pid could pass for it.
    svc::RemoveStatusRecord(h->name);
    DWORD pid = 0;
    // Returns only when the outcome of the exec is known, so a missing or non-executable program
    // fails here without the wait below.
    DWORD err = svc::LaunchServiceProcess(h->name, ExpandImagePath(image), &pid);
    if (err != ERROR_SUCCESS) {
        return Fail(err);
    }
    for (int waited = 0;; waited += 10) {
        svc::StatusRecord rec;
        // The dispatcher writes its own getpid(), which is the pid reported by the launch since
        // exec keeps it.
        if (svc::ReadStatusRecord(h->name, &rec) && rec.pid == pid) {
            return TRUE;
        }
        if (!svc::ProcessAlive(pid)) {
            // The process may have written its record and ended between the read above and the
            // check that it is alive. A second look keeps a very short service from being reported
            // as aborted.
            if (svc::ReadStatusRecord(h->name, &rec) && rec.pid == pid) {
                return TRUE;
            }
            return Fail(ERROR_PROCESS_ABORTED);
        }
        if (waited >= kStartTimeoutMs) {
            // A process that never reported is killed, so a start that failed by timeout does not
            // turn into a running service afterwards.
            kill(static_cast<pid_t>(pid), SIGKILL);
            return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
        }
        svc::SleepMs(10);
    }
}

// Supports stop and interrogate only. For a stop, TRUE means the service has answered or ended,
// not that it has stopped: the status may still be STOP_PENDING.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status)
{
    DWORD right = control == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                  : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                           : 0;
    // Handled before ServiceHandle, where a right of 0 would pass. A bad handle is still reported
    // ahead of an unsupported control.
    if (right == 0) {
        if (!service || service->manager) {
            return Fail(ERROR_INVALID_HANDLE);
        }
        return Fail(ERROR_INVALID_SERVICE_CONTROL);
    }
    ScHandle* h = ServiceHandle(service, right);
    if (!h) {
        return FALSE;
    }
    LONG rc = svc::ServiceExists(h->name);
    if (rc != ERROR_SUCCESS) {
        return Fail(static_cast<DWORD>(rc));
    }
    SERVICE_STATUS_PROCESS now = svc::EffectiveStatus(h->name);
    // Filled before the checks that follow, so the caller also gets the current status when the
    // control is refused.
    FillStatus(now, status);
    if (now.dwCurrentState == SERVICE_STOPPED) {
        return Fail(ERROR_SERVICE_NOT_ACTIVE);
    }
    if (control == SERVICE_CONTROL_INTERROGATE) {
        return TRUE;
    }
    // A service that does not accept a stop at present is refused here and gets no signal.
    if (!(now.dwControlsAccepted & SERVICE_ACCEPT_STOP) || now.dwProcessId == 0) {
        return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    }
    svc::StatusRecord before;
    // The baseline has to be read before the signal. If seq is 4 now and the service answers
    // quickly with 5, a later read would take 5 as the baseline and wait for a change that had
    // already happened.
    svc::ReadStatusRecord(h->name, &before);
    if (kill(static_cast<pid_t>(now.dwProcessId), SIGTERM) != 0) {
        // The process ended after its status was read; the caller gets the refreshed status along
        // with the error.
        if (errno == ESRCH) {
            FillStatus(svc::EffectiveStatus(h->name), status);
            return Fail(ERROR_SERVICE_NOT_ACTIVE);
        }
        return Fail(WinErrorFromErrno(errno));
    }
    // As the system's manager waits for the control handler, wait until the
    // service published a new status (or ended).
    for (int waited = 0;; waited += 10) {
        svc::StatusRecord rec;
        bool have = svc::ReadStatusRecord(h->name, &rec);
        // SetServiceStatus raises seq with each report it publishes, so a changed seq is the
        // answer. A missing record, another pid or a released service lock mean that the process
        // asked has ended or been replaced.
        if (!have || rec.seq != before.seq || rec.pid != before.pid || !svc::LockHeld(h->name)) {
            break;
        }
        // The signal is not taken back: the service may still stop after this timeout.
        if (waited >= kControlTimeoutMs) {
            FillStatus(svc::EffectiveStatus(h->name), status);
            return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
        }
        svc::SleepMs(10);
    }
    FillStatus(svc::EffectiveStatus(h->name), status);
    return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, DWORD infoLevel, BYTE* buffer, DWORD bufferSize, DWORD* bytesNeeded)
{
    ScHandle* h = ServiceHandle(service, SERVICE_QUERY_STATUS);
    if (!h) {
        return FALSE;
    }
    if (infoLevel != SC_STATUS_PROCESS_INFO) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Set before the size check, so a call with a null buffer fails but tells the caller how much
    // to allocate.
    if (bytesNeeded) {
        *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    }
    if (!buffer || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // No look at the key: a handle outlives the deletion of its service and
    // then reads it as stopped, so a caller can watch a deleted service end.
    SERVICE_STATUS_PROCESS s = svc::EffectiveStatus(h->name);
    // Copied bytewise because a BYTE buffer need not be aligned for the struct.
    std::memcpy(buffer, &s, sizeof s);
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status)
{
    SERVICE_STATUS_PROCESS s{};
    if (!status) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Goes through the extended query to share its checks; the handle therefore needs
    // SERVICE_QUERY_STATUS here as well.
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&s), sizeof s, nullptr)) {
        return FALSE;
    }
    FillStatus(s, status);
    return TRUE;
}

// Changes only what the caller names: SERVICE_NO_CHANGE leaves a number alone and a null pointer
// leaves a string alone. An empty string is a value of its own: it clears the dependencies,
// selects LocalSystem as the account and is refused as a program path.
BOOL ChangeServiceConfig(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         const char* binaryPathName, const char* loadOrderGroup, DWORD* tagId,
                         const char* dependencies, const char* serviceStartName, const char* password,
                         const char* displayName)
{
    ScHandle* h = ServiceHandle(service, SERVICE_CHANGE_CONFIG);
    if (!h) {
        return FALSE;
    }
    if ((serviceType != SERVICE_NO_CHANGE && serviceType != SERVICE_WIN32_OWN_PROCESS) ||
        (startType != SERVICE_NO_CHANGE && !ValidStartType(startType)) ||
        (errorControl != SERVICE_NO_CHANGE && !ValidErrorControl(errorControl)) ||
        (binaryPathName && !*binaryPathName) || (displayName && std::strlen(displayName) > 256)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    LONG rc = svc::ServiceExists(h->name);
    if (rc != ERROR_SUCCESS) {
        return Fail(static_cast<DWORD>(rc));
    }
    if (svc::MarkedForDelete(h->name)) {
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    {
        // As in CreateService, the first failed write skips the remaining ones and the commit.
        RegBatch batch(svc::kServicesKey);
        HKEY key = nullptr;
        rc = svc::OpenServiceKey(h->name, KEY_ALL_ACCESS, &key);
        if (rc == ERROR_SUCCESS) {
            if (serviceType != SERVICE_NO_CHANGE) rc = svc::WriteDword(key, "Type", serviceType);
            if (rc == ERROR_SUCCESS && startType != SERVICE_NO_CHANGE) rc = svc::WriteDword(key, "Start", startType);
            if (rc == ERROR_SUCCESS && errorControl != SERVICE_NO_CHANGE)
                rc = svc::WriteDword(key, "ErrorControl", errorControl);
            if (rc == ERROR_SUCCESS && binaryPathName)
                rc = svc::WriteString(key, "ImagePath", REG_EXPAND_SZ, binaryPathName);
            if (rc == ERROR_SUCCESS && loadOrderGroup) rc = svc::WriteString(key, "Group", REG_SZ, loadOrderGroup);
            if (rc == ERROR_SUCCESS && dependencies) rc = WriteDependencies(key, dependencies);
            if (rc == ERROR_SUCCESS && serviceStartName)
                rc = svc::WriteString(key, "ObjectName", REG_SZ, *serviceStartName ? serviceStartName : "LocalSystem");
            if (rc == ERROR_SUCCESS && displayName) rc = svc::WriteString(key, "DisplayName", REG_SZ, displayName);
            RegCloseKey(key);
        }
        if (rc == ERROR_SUCCESS) {
            rc = batch.Commit();
        }
    }
    if (rc != ERROR_SUCCESS) {
        return Fail(static_cast<DWORD>(rc));
    }
    if (tagId) {
        *tagId = 0;
    }
    (void)password;   // never stored
    return TRUE;
}

BOOL QueryServiceConfigInfo(SC_HANDLE service, ServiceConfigInfo* config)
{
    ScHandle* h = ServiceHandle(service, SERVICE_QUERY_CONFIG);
    if (!h) {
        return FALSE;
    }
    if (!config) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    HKEY key = nullptr;
    LONG rc = svc::OpenServiceKey(h->name, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        return Fail(rc == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : static_cast<DWORD>(rc));
    }
    // Collected in a local copy, so the caller's struct stays untouched if the key turns out not
    // to be a service.
    ServiceConfigInfo c;
    c.name = h->name;
    DWORD flag = 0;
    bool isService = svc::ReadDword(key, "Type", &c.serviceType);
    svc::ReadDword(key, "Start", &c.startType);
    svc::ReadDword(key, "ErrorControl", &c.errorControl);
    svc::ReadString(key, "ImagePath", &c.imagePath);
    svc::ReadString(key, "DisplayName", &c.displayName);
    svc::ReadString(key, "ObjectName", &c.objectName);
    // Reported rather than refused, so a caller can see that a service is waiting for its
    // deletion.
    c.markedForDelete = svc::ReadDword(key, svc::kDeleteFlag, &flag) && flag != 0;
    RegCloseKey(key);
    if (!isService) {
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    *config = c;
    return TRUE;
}

BOOL EnumServiceNames(SC_HANDLE manager, std::vector<std::string>* names)
{
    if (!manager || !manager->manager) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!(manager->access & SC_MANAGER_ENUMERATE_SERVICE)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (!names) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::string> keys;
    LONG rc = svc::ListServiceKeys(&keys);
    if (rc != ERROR_SUCCESS) {
        return Fail(static_cast<DWORD>(rc));
    }
    // Cleared only once the listing has succeeded; an earlier failure leaves the caller's list as
    // it was.
    names->clear();
    for (const std::string& k : keys) {
        // Skips subkeys that don't pass as services, and those deleted since the listing.
        if (svc::ServiceExists(k) != ERROR_SUCCESS) {
            continue;
        }
        // Reaping is tried only by callers who can write the hive; for others a service awaiting
        // removal stays in the list.
        if (svc::CanWriteSystemHive() && svc::ReapIfDeleted(k)) {
            continue;
        }
        names->push_back(k);
    }
    return TRUE;
}

// Frees the handle only. The service keeps running, and the pointer must not be used again.
BOOL CloseServiceHandle(SC_HANDLE handle)
{
    if (!handle) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    delete handle;
    return TRUE;
}
