// The banner of the accept loop's start and the system printout that takes
// the place of the completion port (none exists on this platform).
#include "access/server/server.h"

#include "access/server/io.h"
#include "common/dates/rfc822date.h"
#include "platform/base/handle.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Stands for the port: never waited on, never closed.
KernelObject g_completionPort;

// Skips to the next digit first, so strtol never meets a sign, and moves the caller's pointer
// behind the number so calls can follow one another. "5.15.0-91" gives 5, 15 and 0 in three calls.
// At the end of the text strtol converts nothing and the result is 0.
long NumberAt(const char*& text)
{
    while (*text && (*text < '0' || *text > '9')) {
        ++text;
    }
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    text = end;
    return value;
}

} // namespace

void PrintBanner()
{
    const AccessServerProgram& program = CurrentProgram();
    SYSTEMTIME time;
    char date[kRfc822DateSize];
    FormatRfc822Date(&time, date);
    ServerTrace("%s %s  %s\n", program.displayName, program.version, date);
}

HANDLE CreateCompletionPort()
{
    addrinfo hints{};
    hints.ai_family = ServerSettings().AddressFamily ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* result = nullptr;
    std::string port = std::to_string(ServerSettings().PortNo);
    if (::getaddrinfo(nullptr, port.c_str(), &hints, &result) != 0 || !result) {
        ServerTrace("getaddrinfo failed with error\n");
        return nullptr;
    }
    int sock = ::socket(result->ai_family, result->ai_socktype | SOCK_CLOEXEC, result->ai_protocol);
    ::freeaddrinfo(result);
    if (sock < 0) {
        return nullptr;
    }
    ::close(sock);

    utsname system{};
    ::uname(&system);
    const char* release = system.release;
    long major = NumberAt(release);
    long minor = NumberAt(release);
    long build = NumberAt(release);
    ServerTrace("windows %ld.%ld Build %ld (%s)\n", major, minor, build, system.version);
    std::string machine = system.machine;
    const char* architecture =
        (machine == "x86_64" || machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
            ? "Intel"
            : "Unknown";
    ServerTrace("%s %ld processor in the system.\n", architecture, sysconf(_SC_NPROCESSORS_ONLN));
    return ToHandle(&g_completionPort);
}
