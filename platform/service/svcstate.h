// Run-time state of services, shared by the manager calls and the
// dispatcher: the lock a running service holds (run/zov/svc/<NAME>.lock),
// its published status record (<NAME>.status) and the start lock that
// serialises starts and deletions of one service (<NAME>.start). File names
// use the service name folded to upper case, as service names compare
// without case.
#pragma once
#include "platform/base/asciicase.h"
#include "platform/service/service.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace svc {

std::string StateDir();
// Creates run/zov/svc with its missing levels; FALSE with the error set.
bool EnsureStateDir();
std::string LockPath(std::string_view name);
std::string StatusPath(std::string_view name);
std::string StartLockPath(std::string_view name);

// What a service last published.
struct StatusRecord {
    SERVICE_STATUS status{};
    DWORD pid = 0;
    std::uint64_t seq = 0;   // grows with every publication of one run
};

bool ReadStatusRecord(std::string_view name, StatusRecord* record);
// Written to a temporary name and renamed, so readers never see half a record.
bool WriteStatusRecord(std::string_view name, const StatusRecord& record);
void RemoveStatusRecord(std::string_view name);

// Whether some process holds the service lock. Uses F_OFD_GETLK, which takes
// nothing, so a probe never makes a starting service's lock fail.
bool LockHeld(std::string_view name);
// Takes the service lock for the life of the returned descriptor (-1 on
// failure with the last error set: 1056 when held by another process).
// Retries for `retryMs` while the lock is busy.
int AcquireServiceLock(std::string_view name, int retryMs);

// The status as the manager reports it: the record while the lock is held
// (START_PENDING before the first record); without the lock STOPPED, with
// ERROR_PROCESS_ABORTED when the process ended without reporting STOPPED.
SERVICE_STATUS_PROCESS EffectiveStatus(std::string_view name);

// Exclusive while alive; waits up to `timeoutMs` for other starters.
class StartLock {
public:
    StartLock(std::string_view name, int timeoutMs);
    ~StartLock();
    bool Held() const { return fd_ >= 0; }
    DWORD Error() const { return error_; }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_ = -1;
    DWORD error_ = 0;
};

// True while the process exists and is not a zombie.
bool ProcessAlive(DWORD pid);
void SleepMs(int ms);

} // namespace svc
