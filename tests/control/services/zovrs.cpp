// A stand-in for the SMTP receiver service ZOVRS, which is not part of the
// suite: a service program on the common host that listens on the
// receiver's PortNo (the legacy key first) of 127.0.0.1 and answers every
// connection with "ZOVRS", so the control panel's tests can register,
// start, stop and remove all four services. StartDelay (ms, ZOVRS
// Parameters) keeps it pending while it starts.
#include "common/regvalue/regvalue.h"
#include "common/servicehost/servicehost.h"
#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

std::atomic<BOOL> bServiceStop{FALSE};

namespace {

char szServiceName[] = "ZOVRS";
const char szDisplayName[] = "ZOV SMTP Receiver";
const char szVersion[] = "(0.01)";
constexpr DWORD dwStopWaitHint = 5000;
constexpr const char* kLegacyParameters = "SYSTEM\\CurrentControlSet\\Services\\SMTPRCV\\Parameters";
constexpr const char* kParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVRS\\Parameters";
constexpr DWORD kStepMs = 200;

// The stop request wakes the accept loop through this pipe.
int g_wake[2] = {-1, -1};

void ServiceStop()
{
    bServiceStop = TRUE;
    if (g_wake[1] >= 0) {
        char c = 0;
        (void)!write(g_wake[1], &c, 1);
    }
}

int Listen(DWORD port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void ServiceStart(DWORD, char**)
{
    DWORD startDelay = RegReadDword(kParameters, "StartDelay", 0);
    for (DWORD waited = 0; waited < startDelay && !bServiceStop; waited += kStepMs) {
        ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStepMs, startDelay - waited)));
    }
    DWORD port = RegReadDwordLegacy(kLegacyParameters, kParameters, "PortNo", 25);
    int fd = Listen(port);
    if (fd < 0 || pipe2(g_wake, O_CLOEXEC) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        ReportEventLog("ServiceStart failed.", "%s error: %d", EVENTLOG_ERROR_TYPE);
        return;
    }
    if (!ReportServiceStatus(SERVICE_RUNNING, NO_ERROR, 0)) {
        return;
    }
    while (!bServiceStop) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                static const char kAnswer[] = "ZOVRS\r\n";
                (void)!send(c, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
                close(c);
            }
        }
    }
    close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    ServiceProgram program{szServiceName, szDisplayName, szVersion, dwStopWaitHint, ServiceStart, ServiceStop};
    return ServiceProgramMain(argc, argv, program);
}
