// RETR, TOP and DELE: the messages themselves, and the deletion marks.
#include <cstdio>

#include "access/maildrop/transfer.h"
#include "access/pop3/engine.h"
#include "access/pop3/pop3.h"
#include "access/server/io.h"

namespace {

// Serves message contents and sets deletion marks. RETR and TOP check their arguments, open the
// message and hand it to Transfer, which streams it through SendToClient, the callback that
// returns 0 on success and the socket error's result otherwise. DELE just marks the message;
// removal waits for the commit at the end of the session.
int SendToClient(void* peer, const char* data, size_t size)
{
    auto* client = static_cast<CLIENT_CONTEXT*>(peer);
    if (SendBytes(client, data, size, 0)) {
        return 0;
    }
    return PrintWsaError();
}

// Sends the first line and the opened message; nothing else follows. A
// message that did not open is refused instead.
int Transfer(CLIENT_CONTEXT* client, HANDLE file, uint32_t n, const char* firstLine)
{
    POP3_SESSION& s = client->Pop3();
    if (!file) {
        SetReply(s, kReplyGeneralFailure);
        return Logged(s, kLogRefused);
    }
    // Set before sending, so a transfer that breaks off still counts for LAST, and so does a TOP.
    if (n > s.pDirectory->nHighestRetrieved) {
        s.pDirectory->nHighestRetrieved = n;
    }
    SetReply(s, firstLine);
    s.pszFirstLine = s.szReply;
    Logged(s, kLogAccepted);
    TransFile(client, &file, s.pszFirstLine, SendToClient, client);
    s.pszFirstLine = nullptr;
    s.pszReply = nullptr; // all sent
    return 1;
}

} // namespace

int Pop3CmdRetr(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState < kStateTransaction) {
        return RefuseInState(s, true);
    }
    uint32_t n = 0;
    if (!TakeMessageNumber(s, &n)) {
        return Logged(s, kLogRefused);
    }
    // Client numbers start at 1 and Messages at 0, hence n - 1. pDirectory is not null here,
    // because TakeMessageNumber fails without one.
    HANDLE file = OpenMailMessage(client, static_cast<int>(n - 1), s.pDirectory);
    char first[64];
    std::snprintf(first, sizeof first, "+OK %llu octets\r\n",
                  static_cast<unsigned long long>(s.pDirectory->Messages[n - 1].octets));
    return Transfer(client, file, n, first);
}

int Pop3CmdTop(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState < kStateTransaction) {
        return RefuseInState(s, true);
    }
    uint32_t n = 0;
    uint64_t lines = 0;
    // "TOP 2" gives 0 lines and "TOP 2 -1" gives kAllLines.
    if (!TakeTopArguments(s, &n, &lines)) {
        return Logged(s, kLogRefused);
    }
    HANDLE file = OpenMailHeader(client, static_cast<int>(n - 1), lines, s.pDirectory);
    return Transfer(client, file, n, "+OK\r\n");
}

int Pop3CmdDele(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState < kStateTransaction) {
        return RefuseInState(s, true);
    }
    uint32_t n = 0;
    if (!TakeMessageNumber(s, &n)) {
        return Logged(s, kLogRefused);
    }
    MarkDeleted(s.pDirectory, n);
    SetReply(s, "+OK\r\n");
    return Logged(s, kLogAccepted);
}
