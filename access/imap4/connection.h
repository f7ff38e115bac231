// The IMAP4 program's session record of a connection: the framework's part
// first, then the session the handlers work on, the send buffer and the
// command the reader assembled.
#pragma once
#include <string>

#include "access/imap4/session.h"
#include "access/server/client.h"

// The send buffer holds at most this many characters before it is sent.
constexpr size_t kImap4SendBufferSize = 8191;

struct IMAP4_CONNECTION : SERVER_SESSION {
    IMAP4_SESSION Session;
    // Replies waiting to be sent, and the part of them a trace shows.
    std::string SendBuffer;
    std::string SendTrace;
    // The command the reader assembled: its lines without their line ends,
    // each literal inline as "{n}" CR LF and its octets.
    std::string Command;
    // LOGOUT ran: the close must not reset the connection, or the tagged
    // reply still in flight could be lost.
    bool bLoggedOut = false;
};

IMAP4_CONNECTION* Imap4Connection(CLIENT_CONTEXT* client);
IMAP4_CONNECTION* Imap4Connection(IMAP4_SESSION* session);

// Sends what waits in the send buffer; 1 sent (or nothing to send), 0 failed.
int SendImap4Buffer(IMAP4_SESSION* session);
