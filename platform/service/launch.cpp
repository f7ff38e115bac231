// Launch of a service process. Everything (paths, argv, environment,
// descriptors) is prepared before the fork: between fork and exec only
// async-signal-safe calls run, so no lock of the caller (SQLite's included)
// is ever touched in the child.
#include "platform/service/launch.h"

#include "platform/base/lasterror.h"
#include "platform/base/root.h"
#include "platform/service/consolefile.h"
#include "platform/service/svcstate.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace svc {
namespace {

// Messages of the pipe: 'P' + pid from the middle process, 'E' + errno from
// a failed exec or fork.
struct PipeMessage {
    char kind;
    int value;
};

void WriteMessage(int fd, char kind, int value)
{
    PipeMessage m{kind, value};
    while (write(fd, &m, sizeof m) < 0 && errno == EINTR) {
    }
}

std::string EnvOr(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? v : (fallback ? fallback : "");
}

[[noreturn]] void RunServiceChild(int reportFd, int inFd, int outFd, int maxFd, const char* path,
                                  char* const* argv, char* const* envp)
{
    // Dispositions and mask of the caller must not leak into the service:
    // an ignored SIGPIPE or a blocked SIGTERM survives exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir("/") != 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(outFd, 2) < 0) {
        WriteMessage(reportFd, 'E', errno);
        _exit(127);
    }
    // Descriptors a caller inherited without close-on-exec stay behind too.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < maxFd; ++fd) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    execve(path, argv, envp);
    WriteMessage(reportFd, 'E', errno);
    _exit(127);
}

} // namespace

DWORD LaunchServiceProcess(const std::string& name, const std::string& imagePath, DWORD* pid)
{
    *pid = 0;
    if (imagePath.empty() || imagePath.front() != '/') {
        return ERROR_FILE_NOT_FOUND;
    }
    std::error_code ec;
    std::filesystem::path logDir = ZovPath("var/log/zov");
    std::filesystem::create_directories(logDir, ec);
    std::string console = ConsoleFilePath(name);

    std::string root = ZovRoot().empty() ? "/" : ZovRoot();
    std::vector<std::string> env = {
        "PATH=" + EnvOr("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"),
        "LANG=" + EnvOr("LANG", "C.UTF-8"),
        "ZOV_ROOT=" + root,
        "ZOV_SERVICE=" + name,
    };
    if (const char* tz = std::getenv("TZ")) {
        env.push_back(std::string("TZ=") + tz);
    }
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string path = imagePath;
    std::vector<char*> argv = {path.data(), nullptr};

    int outFd = open(console.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (outFd < 0) {
        return WinErrorFromErrno(errno);
    }
    int inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (inFd < 0) {
        DWORD err = WinErrorFromErrno(errno);
        close(outFd);
        return err;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        DWORD err = WinErrorFromErrno(errno);
        close(outFd);
        close(inFd);
        return err;
    }

    struct rlimit files {};
    int maxFd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? static_cast<int>(files.rlim_cur)
                                                                               : 65536;
    pid_t middle = fork();
    if (middle == 0) {
        close(fds[0]);
        setsid();
        pid_t service = fork();
        if (service == 0) {
            RunServiceChild(fds[1], inFd, outFd, maxFd, path.c_str(), argv.data(), envp.data());
        }
        if (service < 0) {
            WriteMessage(fds[1], 'E', errno);
            _exit(1);
        }
        WriteMessage(fds[1], 'P', static_cast<int>(service));
        _exit(0);
    }
    int forkErr = errno;
    close(fds[1]);
    close(outFd);
    close(inFd);
    if (middle < 0) {
        close(fds[0]);
        return WinErrorFromErrno(forkErr);
    }

    // Reads until every writer is gone: the middle process after its report,
    // the service at its exec (close-on-exec) or after its error report.
    DWORD result = ERROR_SUCCESS;
    DWORD servicePid = 0;
    bool gotPid = false;
    for (;;) {
        PipeMessage m{};
        ssize_t n = read(fds[0], &m, sizeof m);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != static_cast<ssize_t>(sizeof m)) {
            break;
        }
        if (m.kind == 'P') {
            servicePid = static_cast<DWORD>(m.value);
            gotPid = true;
        } else if (m.kind == 'E') {
            result = m.value == 0 ? ERROR_INVALID_FUNCTION : WinErrorFromErrno(m.value);
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (result == ERROR_SUCCESS && !gotPid) {
        result = ERROR_INVALID_FUNCTION;
    }
    if (result == ERROR_SUCCESS) {
        *pid = servicePid;
    }
    return result;
}

} // namespace svc
