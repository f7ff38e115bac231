// The registry of open sessions that a stop shuts down and waits for.
#include "access/server/sessions.h"

#include "access/server/io.h"
#include "access/server/server.h"

#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace {

// Guards the set, g_ending and the handover of client->Socket. Shutdowns run under it too, so a
// socket can't be taken and closed between the test and the call.
std::mutex g_mutex;
std::condition_variable g_ended;    // a session left the registry
std::condition_variable g_stopping; // the stop began: pauses end
std::unordered_set<CLIENT_CONTEXT*> g_sessions;
bool g_ending = false; // under g_mutex: EndSessions has run

} // namespace

void RegisterSession(CLIENT_CONTEXT* client)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sessions.insert(client);
    // Checked under the lock that EndSessions holds for its sweep: a session is either in the set
    // by then or sees the stop here.
    if ((g_ending || bServiceStop) && client->Socket) {
        ::shutdown(client->Socket, SHUT_RDWR);
    }
}

SOCKET TakeSessionSocket(CLIENT_CONTEXT* client)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    SOCKET sock = client->Socket;
    // The zero tells EndSessions to skip this connection and gives a second caller 0.
    client->Socket = 0;
    return sock;
}

void UnregisterSession(CLIENT_CONTEXT* client)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // erase returns 0 for a record that was never registered, so that causes no wake-up.
    if (g_sessions.erase(client) != 0 && g_ending) {
        g_ended.notify_all();
    }
}

bool EndSessions(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_ending = true;
    if (!g_sessions.empty()) {
        ServerTrace("Closing %u session(s).\n", static_cast<unsigned>(g_sessions.size()));
    }
    for (CLIENT_CONTEXT* client : g_sessions) {
        if (client->Socket) {
            ::shutdown(client->Socket, SHUT_RDWR);
        }
    }
    g_stopping.notify_all();
    // The wait releases g_mutex, which lets ending sessions unregister. An empty registry returns
    // true at once.
    bool done = g_ended.wait_for(lock, limit, [] { return g_sessions.empty(); });
    if (!done) {
        ServerTrace("%u session(s) still open at stop.\n", static_cast<unsigned>(g_sessions.size()));
    }
    g_ending = false;
    return done;
}

bool PauseSession(std::chrono::milliseconds length)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // The condition is tested before sleeping, so a pause begun during a stop returns false
    // immediately.
    return !g_stopping.wait_for(lock, length, [] { return g_ending || bServiceStop.load(); });
}
