// The sessions a stop ends: every greeted connection stays registered until
// its clean-up (commit after QUIT, the maildrop freed, the lock removed)
// has run, so that a stop can shut the connections down and wait for the
// locks to go before the process ends.
#pragma once
#include "access/server/client.h"

#include <chrono>

// From the greeting on. A session registered after the stop began has its
// connection shut down at once.
void RegisterSession(CLIENT_CONTEXT* client);
// Takes the connection out of the stop's reach and returns it for the
// caller to close (0 when it is closed already).
SOCKET TakeSessionSocket(CLIENT_CONTEXT* client);
// The session's clean-up is done. Unregistered records are allowed.
void UnregisterSession(CLIENT_CONTEXT* client);

// The stop: shuts down every registered connection (a blocked receive or
// send returns at once), ends every pause, and waits at most `limit` for
// the sessions to end. True when none is left.
bool EndSessions(std::chrono::milliseconds limit);

// A pause of a session's own thread, holding nothing; false when a stop
// cut it short.
bool PauseSession(std::chrono::milliseconds length);
