// NOOP, RSET, QUIT and the unknown command.
#include "access/pop3/engine.h"
#include "access/pop3/pop3.h"
#include "access/server/io.h"

// Handles the commands that concern the session as a whole. NOOP and RSET need the transaction
// state, while QUIT is accepted in any state and commits deletions only from the transaction state
// on. An unknown command is refused without changing the state.
int Pop3CmdNoop(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState < kStateTransaction) {
        return RefuseInState(s, true);
    }
    SetReply(s, "+OK\r\n");
    return Logged(s, kLogAccepted);
}

int Pop3CmdRset(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState < kStateTransaction) {
        return RefuseInState(s, true);
    }
    ClearMarks(s.pDirectory);
    SetReply(s, "+OK\r\n");
    return Logged(s, kLogAccepted);
}

// The update happens before the reply, so the reply tells whether the
// marked messages are gone.
int Pop3CmdQuit(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    SetReplyf(s, "+OK %s POP3 server signing off (mailbox empty)\r\n", s.szHostName);
    if (s.nState >= kStateTransaction) {
        s.nState = kStateUpdate;
        if (MAIL_DIRECTORY* dir = s.pDirectory) {
            // Taken before the commit and the free, after which dir must not be read. With 5
            // messages and 2 marked, this is 3.
            uint32_t left = dir->nLiveMessages;
            int removed = CommitMailDirectory(client, dir);
            FreeMailDirectory(client, dir); // releases the lock
            // Cleared so that Pop3SessionEnd, which sees the quit state, does not commit and free
            // the same directory again.
            s.pDirectory = nullptr;
            if (!removed) {
                SetReply(s, "-ERR some deleted messages not removed\r\n");
            } else if (left != 0) {
                SetReplyf(s, "+OK %s POP3 server signing off (%u messages left)\r\n", s.szHostName, left);
            }
        }
    }
    s.nState = kStateQuit;
    return Logged(s, kLogQuit);
}

int Pop3CmdUnknown(CLIENT_CONTEXT* client) { return RefuseInState(client->Pop3(), true); }
