// One connection's thread: the program's greeting, the receive/dispatch
// loop, and CloseClient, which releases what the session held, frees the
// record and gives back its place under AcceptLimit.
#include "access/server/server.h"

#include "access/server/buffers.h"
#include "access/server/io.h"
#include "access/server/sessions.h"
#include "platform/files/files.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

CommandDispatcher g_dispatcher = nullptr;
SessionEndHook g_sessionEnd = nullptr;

// The stamp's number: never repeats and never goes back, whatever the
// clock's resolution or a wrap.
std::atomic<std::uint64_t> g_lastStampNumber{0};

void FreeClient(CLIENT_CONTEXT* client)
{
    FreeClientContext(client);
    ReleaseAcceptCount();
}

void CloseUngreeted(CLIENT_CONTEXT* client)
{
    SOCKET sock = TakeSessionSocket(client);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    UnregisterSession(client);
    FreeClient(client);
}

} // namespace

void SetCommandDispatcher(CommandDispatcher dispatcher) { g_dispatcher = dispatcher; }
void SetSessionEndHook(SessionEndHook hook) { g_sessionEnd = hook; }

// Draws a number above all earlier ones without a lock. With 1000 as the last number, a clock
// value of 1000 or 990 gives 1001, and 1005 gives 1005. When another thread stores first, the
// failed exchange reloads `last` and the choice is made again.
void MakeStamp(const char* hostName, char* out)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    std::uint64_t candidate = FileTimeToUint64(now);
    std::uint64_t last = g_lastStampNumber.load();
    std::uint64_t next;
    do {
        next = candidate > last ? candidate : last + 1;
    } while (!g_lastStampNumber.compare_exchange_weak(last, next));
    char head[64];
    int n = std::snprintf(head, sizeof head, "<%lu.%llu@", static_cast<unsigned long>(::getpid()),
                          static_cast<unsigned long long>(next));
    // The host name is cut so that the closing ">" always fits.
    int room = static_cast<int>(kStampSize) - n - 2;
    // With a head of 30 characters room is 224, so 30 + 224 + 1 for ">" makes 255 and the NUL
    // fills the 256 bytes.
    std::snprintf(out, kStampSize, "%s%.*s>", head, room > 0 ? room : 0, hostName);
}

void* ClientThread(void* context)
{
    auto* client = static_cast<CLIENT_CONTEXT*>(context);
    SERVER_SESSION& s = client->Session();
    const AccessServerProgram& program = CurrentProgram();
    std::string greeting = program.greeting(client);
    if (!SetConnectionOptions(client->Socket)) {
        CloseUngreeted(client);
        return nullptr;
    }
    // The accept loop has counted the connection against AcceptLimit.
    // SendBytes logs a failed send itself.
    if (!SendBytes(client, greeting.data(), greeting.size(), 1)) {
        CloseUngreeted(client);
        return nullptr;
    }
    if (DWORD timeout = ServerSettings().Timeout) {
        s.nAuthDeadline = SessionClockMs() + static_cast<std::int64_t>(timeout) * 1000;
    }
    ServerTrace("[%08x] START[%08x]\n", client->nClientId, static_cast<unsigned>(client->Socket));
    for (;;) {
        int received = program.readCommand ? program.readCommand(client) : ReceiveLine(client, 1);
        if (!received) {
            break;
        }
        if (g_dispatcher && g_dispatcher(client, s.RecvBuffer, s.nRecvLength) == 0) {
            break;
        }
    }
    CloseClient(client, 0);
    return nullptr;
}

void CloseClient(CLIENT_CONTEXT* client, int noLinger)
{
    SERVER_SESSION& s = client->Session();
    const AccessServerProgram& program = CurrentProgram();
    ServerTrace("[%08x]CloseClient Started\n", client->nClientId);
    if (client->Socket) {
        ServerTrace("[%08x] lpClientContext->Socket = %08x\n", client->nClientId,
                    static_cast<unsigned>(client->Socket));
        if (!noLinger && (!program.resetAtClose || program.resetAtClose(client))) {
            linger l{1, 0};
            ::setsockopt(client->Socket, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        SOCKET sock = TakeSessionSocket(client);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        WriteReceiveLog(client->nClientId, "closesocket():SOCKET.C");
    }
    if (program.closeSession) {
        program.closeSession(client);
    }
    s.RecvBuffer = s.RecvInline;
    s.RecvInline[0] = '\0';
    s.nRecvLength = 0;
    s.nRestLength = 0;
    if (g_sessionEnd) {
        g_sessionEnd(client);
    }
    // Only now may a stop count the session as ended: its lock is gone.
    UnregisterSession(client);
    FreeClient(client);
}
