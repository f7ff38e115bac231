// Lock, status record and start lock of a service (see svcstate.h).
#include "platform/service/svcstate.h"

#include "platform/base/lasterror.h"
#include "platform/base/root.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace svc {

std::string StateDir() { return ZovPath("run/zov/svc"); }

bool EnsureStateDir()
{
    std::error_code ec;
    std::filesystem::create_directories(StateDir(), ec);
    // The error code is tested and not the result, because create_directories also returns false
    // when the directory already exists.
    if (ec) {
        SetLastError(WinErrorFromErrno(ec.value()));
        return false;
    }
    return true;
}

std::string LockPath(std::string_view name) { return StateDir() + "/" + FoldUpper(name) + ".lock"; }
std::string StatusPath(std::string_view name) { return StateDir() + "/" + FoldUpper(name) + ".status"; }
std::string StartLockPath(std::string_view name) { return StateDir() + "/" + FoldUpper(name) + ".start"; }

namespace {
constexpr const char* kMagic = "zov-service-status";

std::string ReadSmallFile(const std::string& path)
{
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    char buf[512];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The size is tested before appending, so full reads end at 4608 bytes: 4096 still passes
        // and one more block of 512 is added.
        if (n <= 0 || out.size() > 4096) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

bool ReadStatusRecord(std::string_view name, StatusRecord* record)
{
    std::string text = ReadSmallFile(StatusPath(name));
    char magic[32] = {};
    unsigned pid = 0, type = 0, state = 0, controls = 0, win32 = 0, specific = 0, check = 0, hint = 0;
    std::uint64_t seq = 0;
    // The width 31 leaves room for the null in magic.
    int n = std::sscanf(text.c_str(), "%31s %u %" SCNu64 " %u %u %u %u %u %u %u", magic, &pid, &seq, &type,
                        &state, &controls, &win32, &specific, &check, &hint);
    // A line cut after the pid gives n = 2 and is refused. The caller's record is changed only
    // after these checks.
    if (n != 10 || std::string_view(magic) != kMagic || state < SERVICE_STOPPED || state > SERVICE_PAUSED) {
        return false;
    }
    record->pid = pid;
    record->seq = seq;
    record->status = SERVICE_STATUS{type, state, controls, win32, specific, check, hint};
    return true;
}

bool WriteStatusRecord(std::string_view name, const StatusRecord& record)
{
    const SERVICE_STATUS& s = record.status;
    // The longest line has 128 characters: 18 for the magic, 20 for seq, 80 for eight 32-bit
    // numbers, nine spaces and the newline.
    char line[256];
    std::snprintf(line, sizeof line, "%s %u %" PRIu64 " %u %u %u %u %u %u %u\n", kMagic, record.pid, record.seq,
                  s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode,
                  s.dwServiceSpecificExitCode, s.dwCheckPoint, s.dwWaitHint);
    std::string path = StatusPath(name);
    // The temporary file lies in the same directory because rename replaces atomically only within
    // one file system; the pid keeps two processes from sharing it.
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    bool ok = WriteAll(fd, line);
    // Saved at once, since close may change errno.
    int err = errno;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        err = ok ? errno : err;
        unlink(tmp.c_str());
        SetLastError(WinErrorFromErrno(err));
        return false;
    }
    return true;
}

void RemoveStatusRecord(std::string_view name) { unlink(StatusPath(name).c_str()); }

bool LockHeld(std::string_view name)
{
    int fd = open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock fl {};
    // Asks as if for a write lock on the whole file (length 0 reaches to its end), which conflicts
    // with whatever lock another descriptor holds. The kernel sets l_type to F_UNLCK when nothing
    // stands in the way.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    close(fd);
    return held;
}

int AcquireServiceLock(std::string_view name, int retryMs)
{
    if (!EnsureStateDir()) {
        return -1;
    }
    int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return -1;
    }
    for (int waited = 0;; waited += 10) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // The lock belongs to this open of the file, so a second open conflicts even within the
        // same process.
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
            return fd;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            SetLastError(WinErrorFromErrno(errno));
            break;
        }
        // Tested after the attempt: retryMs 0 gives one try, and 50 gives six tries with five
        // sleeps between them.
        if (waited >= retryMs) {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            break;
        }
        SleepMs(10);
    }
    close(fd);
    return -1;
}

SERVICE_STATUS_PROCESS EffectiveStatus(std::string_view name)
{
    SERVICE_STATUS_PROCESS out{};
    out.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    StatusRecord rec;
    // The record before the lock: a service publishes its last record before
    // its lock goes, so a record read first and an unheld lock seen after it
    // never make a running service read as stopped; the record is read again
    // for the final one.
    bool have = ReadStatusRecord(name, &rec);
    if (LockHeld(name)) {
        if (have) {
            const SERVICE_STATUS& s = rec.status;
            out = SERVICE_STATUS_PROCESS{s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted,
                                         s.dwWin32ExitCode, s.dwServiceSpecificExitCode, s.dwCheckPoint,
                                         s.dwWaitHint, rec.pid, 0};
        } else {
            out.dwCurrentState = SERVICE_START_PENDING;
        }
        return out;
    }
    have = ReadStatusRecord(name, &rec);
    out.dwCurrentState = SERVICE_STOPPED;
    if (have) {
        out.dwServiceType = rec.status.dwServiceType;
        if (rec.status.dwCurrentState == SERVICE_STOPPED) {
            out.dwWin32ExitCode = rec.status.dwWin32ExitCode;
            out.dwServiceSpecificExitCode = rec.status.dwServiceSpecificExitCode;
        } else {
            // For example, a last record of RUNNING without the lock gives STOPPED with this code;
            // dwProcessId stays 0 from the initialisation.
            out.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
        }
    }
    return out;
}

// A constructor returns nothing, so callers must check Held() and, when it is false, read Error().
StartLock::StartLock(std::string_view name, int timeoutMs)
{
    if (!EnsureStateDir()) {
        error_ = GetLastError();
        return;
    }
    int fd = open(StartLockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = WinErrorFromErrno(errno);
        return;
    }
    for (int waited = 0;; waited += 10) {
        // The flock belongs to the open file, so two StartLock objects in one process exclude each
        // other too.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = WinErrorFromErrno(errno);
            break;
        }
        if (waited >= timeoutMs) {
            error_ = ERROR_SERVICE_DATABASE_LOCKED;
            break;
        }
        SleepMs(10);
    }
    close(fd);
}

StartLock::~StartLock()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool ProcessAlive(DWORD pid)
{
    if (pid == 0) {
        return false;
    }
    std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) {
        return false;
    }
    // The program name stands in parentheses and may itself contain ")" or spaces, so the last one
    // is searched: in "42 (a) b) S 1" the state two places on is S.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) {
        return false;
    }
    char state = stat[paren + 2];
    return state != 'Z' && state != 'X';
}

void SleepMs(int ms)
{
    struct timespec ts {};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // An interrupted nanosleep stores the remaining time in ts, so the loop sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace svc
