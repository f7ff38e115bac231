// The sessions a stop ends: a session blocked in a receive or in a pause
// is woken, the stop returns once every clean-up has run, and a session
// that never ends holds the stop only up to its bound.
#include "access/server/sessions.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A greeted connection over a socket pair; the peer end stays open, so only
// the stop can end the receive.
struct FakeSession {
    FakeSession()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client = static_cast<CLIENT_CONTEXT*>(std::calloc(1, sizeof(CLIENT_CONTEXT)));
        client->Socket = fds[0];
        peer = fds[1];
    }
    ~FakeSession()
    {
        ::close(peer);
        std::free(client);
    }
    CLIENT_CONTEXT* client;
    int peer;
};

TEST(Sessions, StopWakesReceivesAndPausesAndWaitsForTheCleanUp)
{
    FakeSession reading;
    FakeSession pausing;
    std::atomic<bool> cleanedUp{false};
    std::atomic<bool> pauseCut{false};
    RegisterSession(reading.client);
    RegisterSession(pausing.client);
    std::thread reader([&] {
        char c;
        EXPECT_EQ(::recv(reading.client->Socket, &c, 1, 0), 0); // shut down by the stop
        ::close(TakeSessionSocket(reading.client));
        cleanedUp = true;
        UnregisterSession(reading.client);
    });
    std::thread pauser([&] {
        pauseCut = !PauseSession(600s);
        ::close(TakeSessionSocket(pausing.client));
        UnregisterSession(pausing.client);
    });
    EXPECT_TRUE(EndSessions(120s));
    EXPECT_TRUE(cleanedUp);
    EXPECT_TRUE(pauseCut);
    EXPECT_EQ(reading.client->Socket, 0);
    reader.join();
    pauser.join();
}

TEST(Sessions, AStuckSessionHoldsTheStopOnlyToItsBound)
{
    FakeSession stuck;
    RegisterSession(stuck.client);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(EndSessions(200ms));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 200ms);
    ::close(TakeSessionSocket(stuck.client));
    UnregisterSession(stuck.client);
    // With no session left the stop does not wait.
    EXPECT_TRUE(EndSessions(0ms));
    // A pause outside a stop lasts its length.
    begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(PauseSession(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 50ms);
}

} // namespace
