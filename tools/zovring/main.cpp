// zovring [PIPE]: connects once to \\.\pipe\PIPE (default "ZOV SMTPDLV")
// and closes, which rings the delivery agent's doorbell. Used by tests and
// by receivers written as scripts. Exit 0 connected, 1 failed, 2 usage.
#include "platform/base/errortext.h"
#include "platform/base/lasterror.h"
#include "platform/ipc/ipc.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kDefaultPipe[] = "ZOV SMTPDLV";
constexpr char kPrefix[] = "\\\\.\\pipe\\";
constexpr DWORD kBusyWaitMs = 5000;

int Usage(const char* why)
{
    std::fprintf(stderr, "zovring: %s\nusage: zovring [PIPE]   (default \"%s\")\n", why, kDefaultPipe);
    return 2;
}

std::string MessageOf(DWORD code)
{
    const char* text = SystemMessageText(code);
    std::string s = text ? text : "Unknown error.\r\n";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        return Usage("too many arguments");
    }
    std::string pipe = argc == 2 ? argv[1] : kDefaultPipe;
    if (pipe == "-h" || pipe == "--help") {
        std::printf("usage: zovring [PIPE]   (default \"%s\")\n", kDefaultPipe);
        return 0;
    }
    if (pipe.empty()) {
        return Usage("empty pipe name");
    }
    if (pipe[0] == '-') {
        return Usage(("unknown option " + pipe).c_str());
    }
    // Both "NAME" and "\\.\pipe\NAME" are accepted.
    std::string full = pipe.rfind(kPrefix, 0) == 0 ? pipe : kPrefix + pipe;
    if (CallNamedPipeConnect(full.c_str(), kBusyWaitMs)) {
        return 0;
    }
    DWORD code = GetLastError();
    std::fprintf(stderr, "zovring: cannot connect to %s: error %u: %s\n", full.c_str(), code, MessageOf(code).c_str());
    return code == ERROR_INVALID_NAME ? 2 : 1;
}
