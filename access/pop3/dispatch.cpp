// The POP3 dispatcher: the command word picks its handler from the table,
// the handler leaves the reply, the dispatcher sends it.
#include <strings.h>

#include <cstring>

#include "access/pop3/engine.h"
#include "access/pop3/pop3.h"
#include "access/server/buffers.h"
#include "access/server/io.h"

namespace {

struct Command {
    const char* word;
    int (*handler)(CLIENT_CONTEXT*);
};

// In the order the words are compared.
constexpr Command kCommands[] = {
    {"USER", Pop3CmdUser}, {"PASS", Pop3CmdPass}, {"APOP", Pop3CmdApop}, {"STAT", Pop3CmdStat},
    {"LIST", Pop3CmdList}, {"RETR", Pop3CmdRetr}, {"DELE", Pop3CmdDele}, {"NOOP", Pop3CmdNoop},
    {"LAST", Pop3CmdLast}, {"RSET", Pop3CmdRset}, {"TOP", Pop3CmdTop},   {"UIDL", Pop3CmdUidl},
    {"QUIT", Pop3CmdQuit},
};

int (*FindHandler(const char* command))(CLIENT_CONTEXT*)
{
    size_t wordLength = std::strcspn(command, " ");
    if (wordLength == 0) {
        return Pop3CmdUnknown; // an empty line, or one that begins with a blank
    }
    for (const Command& c : kCommands) {
        if (std::strlen(c.word) == wordLength && strncasecmp(command, c.word, wordLength) == 0) {
            return c.handler;
        }
    }
    return Pop3CmdUnknown;
}

} // namespace

int DispatchPop3Command(CLIENT_CONTEXT* client, const char* line, size_t length)
{
    EnsureEngineReady();
    POP3_SESSION& s = client->Pop3();
    // The command text ends at the line end or at a NUL byte.
    size_t n = 0;
    while (n < length && n < kCommandSize - 1 && line[n] != '\r' && line[n] != '\n' && line[n] != '\0') {
        ++n;
    }
    SetSessionCommand(&s, line, n);
    s.pszReply = s.szReply;
    s.szReply[0] = '\0';

    int (*handler)(CLIENT_CONTEXT*) = FindHandler(s.szCommand);
    handler(client);
    if (s.pszReply && s.pszReply[0]) {
        SendReply(client, 1);
    }
    return handler == Pop3CmdQuit ? 0 : 1;
}
