// ServiceStart and ServiceStop of an access server: the settings, the
// directories, the single-instance pipe, the short wait before the accept
// loop, and the stop with its wake connections to the own listeners.
#include "access/server/server.h"

#include "access/server/io.h"
#include "access/server/sessions.h"
#include "common/servicehost/servicehost.h"
#include "common/servicehost/stopsignal.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"
#include "platform/ipc/ipc.h"
#include "common/regvalue/regvalue.h"

#include <malloc.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

std::atomic<BOOL> bServiceStop{FALSE};

namespace {

constexpr DWORD kStartWaitHint = 3000;
constexpr const char* kErrorFormat = "%s error: %d";

// None until AccessServerMain sets one: a default record would link into
// the other server as well, and its version text with it.
const AccessServerProgram* g_program = nullptr;
// The loaded values ServiceStop uses, published for the control thread.
std::atomic<DWORD> g_loadedFamily{0};
std::atomic<DWORD> g_loadedListenMode{0};

// The stop event, and a stop asked for before it exists.
StopSignal g_stop;

// The first ListenIP entry holding `mark` ("." IPv4, ":" IPv6), split at
// its first blank; false when none.
bool FirstEntry(const char* list, char mark, std::string* node, std::string* service)
{
    for (const char* entry = list; *entry; entry += std::strlen(entry) + 1) {
        if (!std::strchr(entry, mark)) {
            continue;
        }
        std::string text = entry;
        size_t blank = text.find(' ');
        *node = text.substr(0, blank);
        *service = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        return true;
    }
    return false;
}

// The wake connections of a stop; their sockets stay open until the
// process ends. Returns false once the routine would end early.
bool WakeIPv4(DWORD family, DWORD listenMode, const char* listenIP, DWORD port)
{
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        ServerTrace("socket() failed Error.\n");
        return family != 0;
    }
    std::string name = OwnHostName();
    DWORD targetPort = port;
    if (listenMode) {
        std::string service;
        if (!FirstEntry(listenIP, '.', &name, &service)) {
            ::close(sock);
            return true;
        }
        if (!service.empty()) {
            targetPort = static_cast<DWORD>(std::strtoul(service.c_str(), nullptr, 10));
        }
    }
    sockaddr_in address{};
    if (!ResolveServerAddress(&address, name.c_str(), targetPort)) {
        ::close(sock);
        return family != 0;
    }
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        ServerTrace("sock connect failed Error.\n");
        return family != 0;
    }
    return true;
}

bool WakeIPv6(DWORD listenMode, const char* listenIP, DWORD port)
{
    std::string node;
    std::string service = std::to_string(port);
    if (listenMode) {
        std::string entryService;
        if (!FirstEntry(listenIP, ':', &node, &entryService)) {
            return true;
        }
        if (!entryService.empty()) {
            service = entryService;
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (node.empty() ? 0 : AI_NUMERICHOST);
    addrinfo* result = nullptr;
    if (::getaddrinfo(node.empty() ? nullptr : node.c_str(), service.c_str(), &hints, &result) != 0 || !result) {
        ServerTrace("getaddrinfo failed with error\n");
        return false;
    }
    int sock = ::socket(result->ai_family, result->ai_socktype | SOCK_CLOEXEC, result->ai_protocol);
    bool ok = sock >= 0 && ::connect(sock, result->ai_addr, result->ai_addrlen) == 0;
    ::freeaddrinfo(result);
    if (!ok) {
        if (sock >= 0) {
            ::close(sock);
        }
        ServerTrace("sock connect failed Error.\n");
        return false;
    }
    return true;
}

} // namespace

void SetAccessServerProgram(const AccessServerProgram* program) { g_program = program; }
const AccessServerProgram& CurrentProgram() { return *g_program; }

void ServiceStart(DWORD, char**)
{
    const AccessServerProgram& program = CurrentProgram();
    nAcceptCount = 0;
    program.loadSettings(program);
    const ACCESS_SERVER_SETTINGS& settings = ServerSettings();
    g_loadedFamily = settings.AddressFamily;
    g_loadedListenMode = settings.ListenMode;
    program.createDirectories();
    program.printSettings();

    HANDLE stopEvent = nullptr;
    HANDLE pipeEvent = nullptr;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    bool ready = ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint) &&
                 (stopEvent = g_stop.Create()) != nullptr &&
                 ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint) &&
                 (pipeEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr)) != nullptr &&
                 ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint) &&
                 ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, kStartWaitHint);
    if (ready) {
        pipe = CreateNamedPipe(program.pipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 0, 1000, &attributes);
        if (pipe == INVALID_HANDLE_VALUE) {
            ReportEventLog("The named pipe could not be made.", kErrorFormat, EVENTLOG_ERROR_TYPE);
            ready = false;
        }
    }
    if (ready && ReportServiceStatus(SERVICE_RUNNING, NO_ERROR, 0)) {
        ReportEventLog(program.displayName, program.version, EVENTLOG_SUCCESS);
        ResetEvent(pipeEvent);
        while (!bServiceStop) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = pipeEvent;
            bool leave = false;
            bool run = false;
            if (!ConnectNamedPipe(pipe, &overlapped)) {
                DWORD error = GetLastError();
                if (error == ERROR_IO_PENDING) {
                    HANDLE handles[2] = {stopEvent, pipeEvent};
                    DWORD wait = WaitForMultipleObjects(2, handles, FALSE, 1000);
                    if (wait == WAIT_OBJECT_0) {
                        leave = true;
                    } else {
                        run = true;
                    }
                } else {
                    run = true; // a client already came: the wait is over
                }
            } else {
                run = true;
            }
            if (run && !bServiceStop) {
                PrintBanner();
                StartAcceptClients();
                ServerTrace("(error) accept clients.\n");
                leave = true;
            }
            DisconnectNamedPipe(pipe);
            if (leave) {
                break;
            }
        }
    }
    // The sessions end before the process does, so that each removes its
    // lock (marks are committed by QUIT only); bounded within the wait the
    // stop reports.
    EndSessions(std::chrono::milliseconds(program.stopWaitHint / 2));
    if (pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(pipe);
    }
    if (pipeEvent) {
        CloseHandle(pipeEvent);
    }
    g_stop.Close();
}

int StartAcceptClients()
{
    HANDLE port = CreateCompletionPort();
    if (!port) {
        ServerTrace("it failed.\n");
    }
    return AcceptClients(port, g_stop.WaitDescriptor());
}

void ServiceStop()
{
    ServerTrace("Service Stoped.\n");
    g_stop.Request();
    bServiceStop = TRUE;

    // The stored values, not the loaded ones.
    const AccessServerProgram& program = CurrentProgram();
    const std::string own = program.ownKey;
    const std::string ownParameters = own + "\\Parameters";
    char listenIP[kListenIPSize + 2] = {};
    DWORD count = RegReadString(own.c_str(), "ListenIP", "", listenIP, kListenIPSize);
    if (count >= kListenIPSize) {
        std::memset(listenIP, 0, sizeof listenIP);
    } else {
        std::memset(listenIP + count, 0, sizeof listenIP - count);
    }
    DWORD port = RegReadDwordLegacy(program.legacyKey, ownParameters.c_str(), "PortNo", program.defaultPort);
    DWORD listenMode = g_loadedListenMode;
    DWORD family = g_loadedFamily;

    if (family == 0 || family == 2) {
        if (!WakeIPv4(family, listenMode, listenIP, port)) {
            return;
        }
    }
    if (family == 1 || family == 2) {
        if (!WakeIPv6(listenMode, listenIP, port)) {
            return;
        }
    }
    ServerTrace("sock connected.\n");
}

int AccessServerMain(int argc, char** argv, const AccessServerProgram& program)
{
    // A fixed threshold keeps every large block (a listing, the masked
    // trace of a long line) in its own mapping, so freed blocks go back to
    // the system at once instead of staying in one of the threads' heaps;
    // the default threshold would grow after the first large free.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    // Without a pad a thread's heap starts small, so that a large block
    // goes to a mapping as well, and a freed top is given back at once:
    // each of the many heaps would otherwise keep its pad resident.
    mallopt(M_TOP_PAD, 0);
    SetAccessServerProgram(&program);
    static char serviceName[64];
    std::snprintf(serviceName, sizeof serviceName, "%s", program.serviceName);
    ServiceProgram host{serviceName, program.displayName, program.version, program.stopWaitHint,
                        ServiceStart, ServiceStop, nullptr};
    return ServiceProgramMain(argc, argv, host);
}
